#pragma once
// Real RTSP servers for the tests, on 127.0.0.1: GStreamer's gst-rtsp-server (through
// tests/support/tools/rtsp-server.py, a pipeline of the test's choosing) and VLC's RTSP
// output (which sends RTP over UDP only). Each runs as a child process with its output
// in a log file, is ready once its port takes a connection, and is ended when the
// object goes (SIGTERM, then SIGKILL).

#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TRUNDEL_SOURCE_DIR
#error "TRUNDEL_SOURCE_DIR names the tree, where the server script is"
#endif

namespace rtsp {

using namespace std::chrono_literals;

// The server needs Debian's Python (its gi module), not one a user put first on PATH.
constexpr char Python[] = "/usr/bin/python3";
inline std::string ServerScript() { return TRUNDEL_SOURCE_DIR "/tests/support/tools/rtsp-server.py"; }

inline bool GstServerInstalled() {
    const std::string check = std::string(Python) +
                              " -c 'import gi; gi.require_version(\"GstRtspServer\", \"1.0\");"
                              " from gi.repository import GstRtspServer' > /dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}
inline bool ElementInstalled(const std::string& element) {
    return std::system(("gst-inspect-1.0 --exists " + element + " > /dev/null 2>&1").c_str()) == 0;
}
inline bool VlcInstalled() { return std::system("command -v cvlc > /dev/null 2>&1") == 0; }

// A port of 127.0.0.1 that was free a moment ago; another program may take it first.
inline int FreePort() {
    const int s = BindLoopback();
    const int port = BoundPort(s);
    ::close(s);
    return port;
}

inline bool PortTakesConnections(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in address = LoopbackAddress(port);
    const bool taken = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return taken;
}

class Server {
public:
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { Kill(); }

    int Port() const { return port; }
    std::string Url(const std::string& userInfo = "", const std::string& path = "/cam") const {
        return "rtsp://" + userInfo + "127.0.0.1:" + std::to_string(port) + path;
    }
    // Listening within the time; false when it ended or never listened.
    bool Ready(std::chrono::milliseconds within = 10s) {
        return WaitUntil(std::chrono::steady_clock::now() + within,
                         [&] { return !Running() || PortTakesConnections(port); }) &&
               Running();
    }
    bool Running() {
        if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = -1;
            return false;
        }
        return true;
    }
    void Kill() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        if (!WaitUntil(std::chrono::steady_clock::now() + 3s, [&] { return ::waitpid(pid, nullptr, WNOHANG) != 0; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    // GStreamer's server for the pipeline (its payloader named pay0) at the port (0:
    // one that is free now), with Basic authentication when a user is given.
    static Server Gst(const std::string& pipeline, const std::string& log, int port = 0, const std::string& user = "",
                      const std::string& password = "", bool shared = false) {
        std::vector<std::string> args = {Python, ServerScript(), "--pipeline", pipeline};
        if (!user.empty()) {
            args.insert(args.end(), {"--user", user, "--password", password});
        }
        if (shared)
            args.emplace_back("--shared");
        return Server(args, log, port, false);
    }
    // VLC streaming the file (looped) from its RTSP output, as an unprivileged user: VLC
    // will not run as root.
    static Server Vlc(const std::string& file, const std::string& log, int port = 0) {
        return Server({"cvlc", "-q", "--no-audio", "--loop", file, "--sout", "#rtp{sdp=rtsp://127.0.0.1:PORT/cam}"},
                      log, port, true);
    }

    Server(Server&& other) noexcept : pid(other.pid), port(other.port) { other.pid = -1; }

private:
    Server(std::vector<std::string> args, const std::string& log, int wanted, bool unprivileged)
        : port(wanted != 0 ? wanted : FreePort()) {
        for (std::string& arg : args) {
            const std::size_t at = arg.find("PORT");
            if (at != std::string::npos)
                arg.replace(at, 4, std::to_string(port));
        }
        if (args[0] == Python)
            args.insert(args.end(), {"--port", std::to_string(port)});
        std::fflush(nullptr);
        pid = ::fork();
        if (pid != 0)
            return;
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        if (unprivileged && ::getuid() == 0) {
            ::setenv("HOME", "/tmp", 1);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        }
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    pid_t pid = -1;
    int port = 0;
};

}  // namespace rtsp
