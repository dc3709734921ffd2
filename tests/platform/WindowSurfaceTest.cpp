#include "platform/WindowSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include <atomic>
#include <thread>
#include <vector>

namespace {

void Fill(WindowSurface& surface, int x, int y, int w, int h, std::uint32_t colour) {
    surface.Draw(x, y, w, h, [&](std::uint32_t* pixels, int width, int height) {
        for (int row = std::max(y, 0); row < std::min(y + h, height); ++row)
            for (int col = std::max(x, 0); col < std::min(x + w, width); ++col)
                pixels[row * width + col] = colour;
    });
}

TEST(WindowSurface, RemembersWhatWasDrawnAndAsksForRepaint) {
    WindowSurface surface(10, 8);
    std::vector<std::array<int, 4>> requests;
    surface.Attach([&](int x, int y, int w, int h) { requests.push_back({x, y, w, h}); });

    Fill(surface, 2, 1, 3, 2, 0xFFFF0000u);
    Fill(surface, 8, 6, 5, 5, 0xFF00FF00u);    // clipped at the right and bottom
    Fill(surface, 20, 20, 3, 3, 0xFF0000FFu);  // wholly outside: nothing
    Fill(surface, 1, 1, 0, 4, 0xFF0000FFu);    // empty: nothing

    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::array<int, 4>{2, 1, 3, 2}));
    EXPECT_EQ(requests[1], (std::array<int, 4>{8, 6, 2, 2}));
    surface.Read([](const std::uint32_t* pixels, int width, int height, int dx, int dy, int dw, int dh) {
        EXPECT_EQ(width, 10);
        EXPECT_EQ(height, 8);
        EXPECT_EQ(pixels[1 * width + 2], 0xFFFF0000u);
        EXPECT_EQ(pixels[7 * width + 9], 0xFF00FF00u);
        EXPECT_EQ(pixels[0], 0xFF000000u);
        EXPECT_EQ((std::array<int, 4>{dx, dy, dw, dh}), (std::array<int, 4>{2, 1, 8, 7}));
    });
}

TEST(WindowSurface, DrawingAfterDetachStillWorksButAsksNothing) {
    WindowSurface surface(4, 4);
    int requests = 0;
    surface.Attach([&](int, int, int, int) { ++requests; });
    surface.Detach();
    Fill(surface, 0, 0, 4, 4, 0xFF123456u);
    EXPECT_EQ(requests, 0);
    surface.Read([](const std::uint32_t* pixels, int, int, int, int, int, int) { EXPECT_EQ(pixels[5], 0xFF123456u); });
}

TEST(WindowSurface, DetachWaitsForARequestUnderWay) {
    WindowSurface surface(4, 4);
    std::atomic<bool> inRequest{false}, detached{false}, requestSawDetach{false};
    surface.Attach([&](int, int, int, int) {
        inRequest = true;
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        requestSawDetach = detached.load();
    });
    std::thread drawer([&] { Fill(surface, 0, 0, 1, 1, 0xFFFFFFFFu); });
    for (int i = 0; i < 2000 && !inRequest; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inRequest);
    surface.Detach();
    detached = true;
    drawer.join();
    EXPECT_FALSE(requestSawDetach);
}

}  // namespace

namespace {

// An outlet of two plain buffers that notes every put and may refuse them; Reuse checks
// that no buffer is drawn into while it is the one last put.
struct RecordingOutlet : SurfaceOutlet {
    RecordingOutlet(int w, int h) : words(static_cast<std::size_t>(w) * h) {
        for (auto& buffer : buffers)
            buffer.assign(words, 0xDEADBEEFu);
    }
    std::uint32_t* Buffer(int which) override { return buffers[static_cast<std::size_t>(which)].data(); }
    void Reuse(int which) override { reusedWhileShown += which == lastPut ? 1 : 0; }
    bool Put(int which, int x, int y, int w, int h) override {
        if (!open)
            return false;
        puts.push_back({which, x, y, w, h});
        lastPut = which;
        return true;
    }
    std::size_t words;
    std::array<std::vector<std::uint32_t>, 2> buffers;
    std::atomic<bool> open{true};
    std::vector<std::array<int, 5>> puts;
    int lastPut = -1;
    int reusedWhileShown = 0;
};

std::vector<std::uint32_t> Pixels(const WindowSurface& surface) {
    std::vector<std::uint32_t> copy;
    surface.Read([&](const std::uint32_t* pixels, int width, int height, int, int, int, int) {
        copy.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    });
    return copy;
}

}  // namespace

// Draws go to the buffers in turn and are put by the outlet, not asked of the window;
// each buffer is brought up to what the other shows, a block the outlet refuses is
// asked for, and the pixels come back when the outlet goes.
TEST(SurfaceOutlet, BuffersInTurnKeepThePicture) {
    WindowSurface surface(6, 4);
    int requests = 0;
    surface.Attach([&](int, int, int, int) { ++requests; });
    Fill(surface, 0, 0, 6, 4, 0xFF111111u);
    auto owned = std::make_unique<RecordingOutlet>(6, 4);
    RecordingOutlet& outlet = *owned;
    surface.SetOutlet(std::move(owned));
    EXPECT_EQ(Pixels(surface), std::vector<std::uint32_t>(24, 0xFF111111u));
    requests = 0;

    Fill(surface, 0, 0, 2, 2, 0xFF220000u);
    Fill(surface, 4, 2, 2, 2, 0xFF003300u);  // the other buffer lacks the first block
    Fill(surface, 4, 2, 2, 2, 0xFF000044u);
    ASSERT_EQ(outlet.puts.size(), 3u);
    EXPECT_EQ(outlet.puts[0], (std::array<int, 5>{1, 0, 0, 2, 2}));
    EXPECT_EQ(outlet.puts[1], (std::array<int, 5>{0, 4, 2, 2, 2}));
    EXPECT_EQ(outlet.puts[2], (std::array<int, 5>{1, 4, 2, 2, 2}));
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(outlet.reusedWhileShown, 0);
    std::vector<std::uint32_t> expected(24, 0xFF111111u);
    for (int i : {0, 1, 6, 7})
        expected[static_cast<std::size_t>(i)] = 0xFF220000u;
    for (int i : {16, 17, 22, 23})
        expected[static_cast<std::size_t>(i)] = 0xFF000044u;
    EXPECT_EQ(Pixels(surface), expected);
    EXPECT_EQ(outlet.buffers[1], expected);  // the buffer put last holds the whole picture

    outlet.open = false;
    Fill(surface, 0, 0, 1, 1, 0xFF555555u);
    EXPECT_EQ(requests, 1);
    expected[0] = 0xFF555555u;
    surface.SetOutlet(nullptr);
    EXPECT_EQ(Pixels(surface), expected);
}

// Frames from two threads in turn while the window's thread reads: the picture read is
// always one whole frame (the thread sanitizer watches the buffers' hand-over).
TEST(SurfaceOutlet, ReadsSeeWholeFramesWhileThreadsDraw) {
    WindowSurface surface(16, 8);
    surface.SetOutlet(std::make_unique<RecordingOutlet>(16, 8));
    std::atomic<bool> stop{false};
    std::vector<std::thread> drawers;
    for (std::uint32_t colour : {0xFF0000FFu, 0xFF00FF00u})
        drawers.emplace_back([&, colour] {
            for (int i = 0; i < 300 && !stop; ++i)
                Fill(surface, 0, 0, 16, 8, colour);
        });
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        const std::vector<std::uint32_t> pixels = Pixels(surface);
        torn += std::count(pixels.begin(), pixels.end(), pixels[0]) != static_cast<long>(pixels.size()) ? 1 : 0;
    }
    stop = true;
    for (auto& drawer : drawers)
        drawer.join();
    EXPECT_EQ(torn, 0);
    surface.SetOutlet(nullptr);
}
