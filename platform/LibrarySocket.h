#pragma once
// A TCP connection that a library opened and reads: found among the process's
// sockets, its acknowledgements made prompt, and what waits on it peeked at.
//
// Prompt acknowledgements: a camera server
// that sends small writes with Nagle's algorithm on holds each one until the last is
// acknowledged; a receiver that has lately sent something itself (an RTCP report, a
// keep-alive) delays its acknowledgement by up to 40 ms, and the picture waits that
// long. TCP_QUICKACK, asked again after each read (the kernel drops it on its own),
// makes every acknowledgement go at once.

#include <vector>

// The descriptors of the TCP sockets this process holds now, in increasing order.
std::vector<int> OpenTcpSockets();

// Of the sockets in `after` that are not in `before` (both in increasing order), the
// one connected to a peer's `port`; -1 unless there is exactly one.
int NewSocketToPort(const std::vector<int>& before, const std::vector<int>& after, int port);

// The next acknowledgements on `socket` go at once. Nothing for -1.
void AckAtOnce(int socket);

// The first bytes (up to `most`) that came in on `socket` and wait to be read, copied
// into `into` and left there for the library; their count, 0 when none wait (or for -1).
int PeekWaiting(int socket, unsigned char* into, int most);
