#include "platform/WindowSurface.h"

#include <gtest/gtest.h>

#include <array>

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
    Fill(surface, 8, 6, 5, 5, 0xFF00FF00u);  // clipped at the right and bottom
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
