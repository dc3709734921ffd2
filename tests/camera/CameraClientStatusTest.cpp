// What the camera client records for the status line, against loopback cameras that
// refuse, stop sending, or close the stream.
#include "camera/CameraClient.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/ScriptedCamera.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = StreamStatus::Clock;
using Phase = StreamStatus::Phase;

// Each call reads the status at its own moment, so two calls can differ; a check of several fields
// at one moment must keep one Reading.
StreamStatus::Reading ReadNow(const CameraClient& client) { return client.Status().Read(Clock::now()); }

// Waits until the reading satisfies the condition, or the patience runs out.
template <class Condition>
bool WaitForReading(const CameraClient& client, std::chrono::milliseconds patience, Condition condition) {
    // The status is read anew with a fresh time on every poll, so a condition that comes true
    // merely because time passes, as a stall does, is seen.
    return WaitUntil(Clock::now() + patience, [&] { return condition(ReadNow(client)); });
}

class CameraClientStatus : public testing::Test {
protected:
    CameraClientStatus() {
        client->SetFrameOutput(&output);
        client->SetHost(u"127.0.0.1");
        client->SetPort(server.Port());
    }

    // The server and the output are declared before the client and so outlive it: members are
    // destroyed in reverse order, and the client's thread uses both until it ends.
    ScriptedCamera server;
    RecordingOutput output;
    std::unique_ptr<CameraClient> client = std::make_unique<CameraClient>();
};

TEST_F(CameraClientStatus, RefusedUntilStopThenOff) {
    EXPECT_EQ(ReadNow(*client).phase, Phase::Off);
    client->SetPort(RefusingPort());
    // Start gives 0 for the refusal, but the phase stays Refused, not Off, until Stop is called.
    ASSERT_EQ(client->Start(), 0);
    EXPECT_EQ(ReadNow(*client).phase, Phase::Refused);
    EXPECT_EQ(ReadNow(*client).failure, ConnectFailure::Refused);
    // The thread's failing receives do not make a refused camera look ended.
    std::this_thread::sleep_for(5 * CameraClient::FailedReceivePause);
    EXPECT_EQ(ReadNow(*client).phase, Phase::Refused);
    client->Stop();
    EXPECT_EQ(ReadNow(*client).phase, Phase::Off);
}

TEST_F(CameraClientStatus, CameraThatStopsSendingIsStalledWithinThreeSeconds) {
    // Without the closing flag the connection stays open after the frame, so the silence reads as
    // a stall and not as an ended stream.
    server.AddScript({CameraFrameChunks(std::string(300, 'a'))});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    // Recorded just after the picture is shown.
    EXPECT_TRUE(WaitForReading(*client, 2s, [](const StreamStatus::Reading& r) { return r.picturesPerSecond > 0; }));
    const Clock::time_point lastShown = Clock::now();
    const StreamStatus::Reading streaming = ReadNow(*client);
    EXPECT_EQ(streaming.phase, Phase::Streaming);
    EXPECT_FALSE(streaming.stalled);

    // The patience is longer than the three seconds allowed, so a stall that comes late is still
    // seen and fails on the time below. A stall is a flag beside the phase, which stays Streaming.
    EXPECT_TRUE(WaitForReading(*client, 5s, [](const StreamStatus::Reading& r) { return r.stalled; }));
    EXPECT_LT(Clock::now() - lastShown, 3s);
    EXPECT_EQ(ReadNow(*client).phase, Phase::Streaming);
    client->Stop();
    EXPECT_EQ(ReadNow(*client).phase, Phase::Off);
}

TEST_F(CameraClientStatus, CameraThatClosesTheStreamIsEnded) {
    server.AddScript({CameraFrameChunks(std::string(300, 'a')), true});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(output.WaitShown(1));
    EXPECT_TRUE(WaitForReading(*client, 2s, [](const StreamStatus::Reading& r) { return r.phase == Phase::Ended; }));
    client->Stop();
    EXPECT_EQ(ReadNow(*client).phase, Phase::Off);
}

}  // namespace
