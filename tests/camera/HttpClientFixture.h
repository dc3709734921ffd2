#pragma once
// A camera client whose decoded pictures a test reads back (RecordingOutput passes them
// on to the real decoder as well), pointed at a URL, with waits on its status.

#include "camera/CameraClient.h"
#include "tests/camera/RecordingOutput.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A URL's text as the console hands it over (ASCII only).
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class HttpClientFixture : public testing::Test {
protected:
    using Clock = StreamStatus::Clock;

    HttpClientFixture() { client->SetFrameOutput(&output); }

    void PointAt(const std::string& url) { client->SetHost(Wide(url).c_str()); }
    StreamStatus::Reading ReadNow() const { return client->Status().Read(Clock::now()); }
    template <class Condition>
    bool WaitFor(std::chrono::milliseconds patience, Condition condition) const {
        return WaitUntil(Clock::now() + patience, [&] { return condition(ReadNow()); });
    }
    bool WaitPhase(StreamStatus::Phase phase, std::chrono::milliseconds patience = std::chrono::seconds(5)) const {
        return WaitFor(patience, [&](const StreamStatus::Reading& r) { return r.phase == phase; });
    }
    std::vector<std::string> DecodedBytes() const {
        std::vector<std::string> bytes;
        for (const auto& frame : output.DecodedFrames())
            bytes.push_back(frame.bytes);
        return bytes;
    }

    RecordingOutput output{true};
    std::unique_ptr<CameraClient> client = std::make_unique<CameraClient>();
};
