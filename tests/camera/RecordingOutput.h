#pragma once
// A frame output for the camera client's tests: records the bytes each decode is
// given and the size each show is asked for, and lets a test wait for them. By
// default it decodes nothing and reports a 320 x 240 picture; with passThrough it
// also runs the real decoder and display.

#include "camera/FrameDecoder.h"
#include "camera/FrameOutput.h"
#include "camera/RgbArea.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class RecordingOutput : public FrameOutput {
public:
    struct Decoded {
        std::string bytes;
        std::size_t capacity;
        int result;
    };
    struct Shown {
        HDC dc;
        std::int32_t width, height;
        std::size_t areaBytes;
        bool scaled = false;  // the HTTP road's whole picture scaled into the block
    };

    explicit RecordingOutput(bool passThrough = false) : passThrough(passThrough) {}

    int Decode(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, unsigned char* jpegData,
               std::int32_t jpegLength, std::size_t capacity) override {
        // Copied first: the real decoder may write an end-of-image marker over the data.
        std::string bytes(reinterpret_cast<const char*>(jpegData), static_cast<std::size_t>(jpegLength));
        int result = 1;
        if (passThrough) {
            result = FrameOutput::Decode(rgbFrame, width, height, jpegData, jpegLength, capacity);
        } else {
            *width = 320;
            *height = 240;
        }
        std::lock_guard guard(lock);
        decoded.push_back({std::move(bytes), capacity, result});
        return result;
    }

    // The whole picture's decode (while a listener wants its rows), recorded as Decode is.
    int DecodeWhole(unsigned char* rgbFrame, std::int32_t* width, std::int32_t* height, std::int32_t* components,
                    unsigned char* jpegData, std::int32_t jpegLength, std::size_t capacity) override {
        std::string bytes(reinterpret_cast<const char*>(jpegData), static_cast<std::size_t>(jpegLength));
        int result = 1;
        if (passThrough) {
            result = FrameOutput::DecodeWhole(rgbFrame, width, height, components, jpegData, jpegLength, capacity);
        } else {
            *width = 320;
            *height = 240;
            *components = 3;
        }
        std::lock_guard guard(lock);
        decoded.push_back({std::move(bytes), capacity, result});
        return result;
    }

    void Show(HDC dc, const unsigned char* rgbFrame, std::int32_t width, std::int32_t height,
              std::size_t areaBytes) override {
        if (passThrough)
            FrameOutput::Show(dc, rgbFrame, width, height, areaBytes);
        {
            std::lock_guard guard(lock);
            shown.push_back({dc, width, height, areaBytes});
        }
        changed.notify_all();
    }

    int DecodeSized(RgbArea& area, ScaledPicture* picture, unsigned char* jpegData, std::int32_t jpegLength) override {
        std::string bytes(reinterpret_cast<const char*>(jpegData), static_cast<std::size_t>(jpegLength));
        int result = 1;
        if (passThrough) {
            result = FrameOutput::DecodeSized(area, picture, jpegData, jpegLength);
        } else {
            picture->width = picture->fullWidth = 320;
            picture->height = picture->fullHeight = 240;
            picture->components = 3;
            result = area.Reserve(320 * 240 * 3) != nullptr ? 1 : 0;
        }
        std::lock_guard guard(lock);
        decoded.push_back({std::move(bytes), RgbArea::MaxBytes, result});
        return result;
    }

    // Records the picture's own size, whatever size it was decoded at.
    void ShowScaled(HDC dc, const unsigned char* frame, const ScaledPicture& picture, std::size_t areaBytes) override {
        if (passThrough)
            FrameOutput::ShowScaled(dc, frame, picture, areaBytes);
        {
            std::lock_guard guard(lock);
            shown.push_back({dc, picture.fullWidth, picture.fullHeight, areaBytes, true});
        }
        changed.notify_all();
    }

    // Waits until `count` frames have been decoded and shown; false at the deadline.
    bool WaitShown(std::size_t count, int timeoutMs = 5000) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return shown.size() >= count; });
    }

    std::vector<Decoded> DecodedFrames() const {
        std::lock_guard guard(lock);
        return decoded;
    }
    std::vector<Shown> ShownFrames() const {
        std::lock_guard guard(lock);
        return shown;
    }

private:
    const bool passThrough;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Decoded> decoded;
    std::vector<Shown> shown;
};
