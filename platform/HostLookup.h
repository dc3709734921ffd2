#pragma once
// The one way both links turn a host text into an IPv4 address. Dotted text needs no
// lookup; a name goes to the resolver on a worker thread, and the caller stops waiting
// for it at the deadline. A name server that does not answer would otherwise hold the
// caller for the resolver's own retries (ten seconds and more), outside the bound that
// every connection attempt keeps.
//
// A lookup given up at its deadline goes on in the background until the resolver ends
// it and then frees what it used; at most MaxPendingLookups do so at once, and a
// lookup beyond them fails at once.

#include <netinet/in.h>

#include <chrono>

using HostDeadline = std::chrono::steady_clock::time_point;

// Resolves name to its first IPv4 address; true on success. Runs on a worker thread.
using HostResolver = bool (*)(const char* name, in_addr* address);

inline constexpr int MaxPendingLookups = 8;

// The C library's resolver (getaddrinfo, IPv4 only).
bool SystemResolver(const char* name, in_addr* address);

// How dotted text is read. Whole: the whole text is the address, as getaddrinfo reads
// it (the robot link's reading: "127.0.0.1 x" is a name, and resolves to nothing).
// UpToBlank: as inet_addr reads it, up to the first blank (the camera's reading).
// Either way the C library's short forms (127.1, 0x7f.1) are addresses.
enum class DottedText { Whole, UpToBlank };

// The address of host, dotted IPv4 text or a name (first IPv4 address). False when the
// text is empty, does not resolve, or the resolver has not answered by the deadline;
// the last error is then WSAEINVAL, ETIMEDOUT for a deadline that passed, or EAGAIN
// when MaxPendingLookups are still under way; LookupFailureOf (ConnectFailure.h) says
// which failure that was.
bool LookUpHost(const char* host, in_addr* address, HostDeadline deadline, HostResolver resolve = SystemResolver,
                DottedText dotted = DottedText::Whole);
