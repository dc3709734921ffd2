// The bounded host lookup shared by both links: dotted text without the resolver, names
// through it, and a resolver that does not answer in time.
#include "platform/CSocket.h"
#include "platform/HostLookup.h"
#include "platform/Sockets.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SilentNameServerFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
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
        const char* address;   // when found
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
    bool found = false;
    for (int tries = 0; tries < 200 && !found; ++tries) {
        found = LookUpHost("robot.test", &address, Clock::now() + 1s, AnswersWhenLetGo);
        if (!found)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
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
