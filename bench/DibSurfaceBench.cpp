// The RGB-to-DIB conversion of one camera frame (DibSurface::DibSetFromRgb: a fresh
// bottom-up 24-bit DIB section, filled upright and blue-green-red, as the display does
// for every frame), against copying the same 230400 bytes with memcpy: the least that
// moving a frame's bytes once can cost on this machine.
#include "camera/DibSurface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 240;
constexpr std::size_t FrameBytes = std::size_t{Width} * Height * 3;

std::vector<unsigned char> Picture() {
    std::vector<unsigned char> rgb(FrameBytes);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7 + i / 960);
    return rgb;
}

void RgbToDib(benchmark::State& state) {
    const std::vector<unsigned char> rgb = Picture();
    DibSurface dib;
    for (auto _ : state) {
        dib.DibSetFromRgb(rgb.data(), Width, Height);
        benchmark::DoNotOptimize(dib.pixels);
        benchmark::ClobberMemory();
    }
    if (dib.pixels == nullptr)
        state.SkipWithError("no DIB section was made");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FrameBytes));
}
BENCHMARK(RgbToDib);

void CopyFrame(benchmark::State& state) {
    const std::vector<unsigned char> rgb = Picture();
    std::vector<unsigned char> copy(FrameBytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), rgb.data(), FrameBytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FrameBytes));
}
BENCHMARK(CopyFrame);

}  // namespace
