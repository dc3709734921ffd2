// The bounded host lookup shared by both links: dotted text without the resolver, names
// through it, and a resolver that does not answer in time.
#include "platform/CSocket.h"
#include "platform/HostLookup.h"
#include "platform/Sockets.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SilentNameServerFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <ostream>
#include <cstdio>
#include <mutex>
#include <string>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> resolverCalls{0};

bool NamesTestHost(const char* name, in_addr* address) {
    ++resolverCalls;
    if (std::string(name) != "robot.test")
        return false;
    address->s_addr = htonl(0x7F000005);
    return true;
}

// A resolver that answers only when the test lets it.
std::mutex gate;
std::condition_variable gateOpened;
bool gateOpen = false;

bool AnswersWhenLetGo(const char* name, in_addr* address) {
    std::unique_lock guard(gate);
    gateOpened.wait(guard, [] { return gateOpen; });
    return NamesTestHost(name, address);
}

void SetGate(bool open) {
    {
        const std::lock_guard guard(gate);
        gateOpen = open;
    }
    gateOpened.notify_all();
}

std::string Dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

TEST(HostLookup, AnswersDottedTextAndNamesAndRefusesTheRest) {
    const struct Row {
        const char* host;
        bool found;
        const char* address;  // when found
        bool asksResolver;
    } rows[] = {
        {"127.0.0.1", true, "127.0.0.1", false},
        {"127.1", true, "127.0.0.1", false},
        {"255.255.255.255", true, "255.255.255.255", false},
        {"robot.test", true, "127.0.0.5", true},
        {"camera.test", false, nullptr, true},
        {"", false, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        resolverCalls = 0;
        in_addr address{};
        const bool found = LookUpHost(row.host, &address, Clock::now() + 1s, NamesTestHost);
        EXPECT_EQ(found, row.found);
        if (row.found)
            EXPECT_EQ(Dotted(address), row.address);
        else
            EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
        EXPECT_EQ(resolverCalls.load(), row.asksResolver ? 1 : 0);
    }
}

// A resolver as the C library's over a hosts file that names only robot.test:
// getaddrinfo reads numeric text itself, when nothing follows the address.
bool HostsFileResolver(const char* name, in_addr* address) {
    if (std::strpbrk(name, " \t\n\v\f\r") == nullptr && ::inet_aton(name, address) != 0)
        return true;
    return NamesTestHost(name, address);
}

// Each link takes a host text as it did before its lookup was bounded: the robot as
// getaddrinfo read it, the camera as inet_addr and then the resolver did. On the left,
// what each of those gave on this C library (glibc 2.36); no for refused.
struct HostTextRow {
    const char* text;
    const char* robotWas;
    const char* cameraWas;
};

// The row's text, spelled for a test's name: letters and digits kept, '.' as '_', and
// any other byte as _xHH.
std::string NameOf(const char* text) {
    static const char digits[] = "0123456789abcdef";
    std::string name;
    for (const unsigned char c : std::string(text)) {
        if (std::isalnum(c))
            name += static_cast<char>(c);
        else if (c == '.')
            name += '_';
        else
            name += std::string("_x") + digits[c >> 4] + digits[c & 15];
    }
    return name.empty() ? "empty" : name;
}

void PrintTo(const HostTextRow& row, std::ostream* out) {
    *out << '"';
    for (const char* c = row.text; *c != '\0'; ++c)
        *out << (*c == '\t' ? "\\t" : *c == '\n' ? "\\n" : std::string(1, *c));
    *out << '"';
}

const char* const no = nullptr;
const HostTextRow hostTextRows[] = {
    {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {"127.0.0.1 x", no, "127.0.0.1"},
    {"127.0.0.1 ", no, "127.0.0.1"},
    {"127.0.0.1\tx", no, "127.0.0.1"},
    {"127.0.0.1\nx", no, "127.0.0.1"},
    {"127.0.0.1 127.0.0.2", no, "127.0.0.1"},
    {" 127.0.0.1", no, no},
    {"127.0.0.1x", no, no},
    {"127.0.0.1.", no, no},
    {"127.0.0.256", no, no},
    {"1.2.3.4.5", no, no},
    {"127.1", "127.0.0.1", "127.0.0.1"},
    {"0x7f.1", "127.0.0.1", "127.0.0.1"},
    {"0x7f000001", "127.0.0.1", "127.0.0.1"},
    {"017.0.0.1", "15.0.0.1", "15.0.0.1"},
    {"0", "0.0.0.0", "0.0.0.0"},
    {"4294967295", "255.255.255.255", "255.255.255.255"},
    {"255.255.255.255", "255.255.255.255", "255.255.255.255"},
    {"255.255.255.255 x", no, no},
    {"robot.test", "127.0.0.5", "127.0.0.5"},
    {"robot.test x", no, no},
    {"", no, no},
};

class HostText : public testing::TestWithParam<HostTextRow> {
protected:
    static std::string Taken(const char* text, DottedText reading) {
        in_addr address{};
        return LookUpHost(text, &address, Clock::now() + 1s, HostsFileResolver, reading) ? Dotted(address) : "no";
    }
};

TEST_P(HostText, EachLinkTakesItAsBefore) {
    const HostTextRow& row = GetParam();
    EXPECT_EQ(Taken(row.text, DottedText::Whole), row.robotWas ? row.robotWas : "no") << "the robot's reading";
    EXPECT_EQ(Taken(row.text, DottedText::UpToBlank), row.cameraWas ? row.cameraWas : "no") << "the camera's reading";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostText, testing::ValuesIn(hostTextRows),
                         [](const testing::TestParamInfo<HostTextRow>& info) { return NameOf(info.param.text); });

TEST(HostLookup, ResolverThatDoesNotAnswerIsLeftAtTheDeadline) {
    SetGate(false);
    constexpr auto bound = 200ms;
    const auto start = Clock::now();
    in_addr address{};
    EXPECT_FALSE(LookUpHost("robot.test", &address, start + bound, AnswersWhenLetGo));
    const auto took = Clock::now() - start;
    EXPECT_EQ(WSAGetLastError(), ETIMEDOUT);
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + 1s);
    SetGate(true);  // the lookup left behind ends and frees what it used
}

TEST(HostLookup, LookupsLeftBehindAreBounded) {
    SetGate(false);
    in_addr address{};
    for (int i = 0; i < MaxPendingLookups; ++i)
        EXPECT_FALSE(LookUpHost("robot.test", &address, Clock::now() + 1ms, AnswersWhenLetGo));
    const auto start = Clock::now();
    EXPECT_FALSE(LookUpHost("robot.test", &address, start + 5s, AnswersWhenLetGo));
    EXPECT_EQ(WSAGetLastError(), EAGAIN);
    EXPECT_LT(Clock::now() - start, 1s) << "a lookup beyond the limit must fail at once";
    SetGate(true);

    // Once those have ended, lookups go through again.
    EXPECT_TRUE(WaitUntil(Clock::now() + 5s,
                          [&] { return LookUpHost("robot.test", &address, Clock::now() + 1s, AnswersWhenLetGo); }));
}

// The real resolver against a name server on loopback that never answers: the whole
// connection attempt, its lookup included, ends within the connect bound.
TEST(HostLookup, SilentNameServerCountsInsideTheConnectBound) {
    ChildProcess child([] {
        SilentNameServer nameServer;
        if (const std::string why = nameServer.Enter(); !why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return NoPrivateNameServer;
        }
        CSocket socket;
        if (!socket.Create())
            return 1;
        const auto start = Clock::now();
        const BOOL connected = socket.Connect(u"trundel-robot.test", 15000);
        const int error = WSAGetLastError();
        const auto took = Clock::now() - start;
        std::fprintf(stderr, "connect by name took %lld ms\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        if (connected || error != ETIMEDOUT || socket.LastConnectFailure() != ConnectFailure::TimedOut)
            return 2;
        if (took < ConnectBound || took > ConnectBound + 500ms)
            return 3;
        return nameServer.Asked() ? 0 : 4;  // the lookup really went to the name server
    });
    const auto outcome = child.Wait(20s);
    if (outcome.exited && outcome.code == NoPrivateNameServer)
        GTEST_SKIP() << "no private mount namespace or name server port here (see the line above)";
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << (outcome.timedOut ? ", timed out" : "");
    EXPECT_EQ(outcome.code, 0) << "2: not a time-out, 3: outside the bound, 4: the name server was not asked";
}
