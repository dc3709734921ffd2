// What showing one camera frame costs: decoding it with DecodeJpegFromMemory and copying
// it onto a window's surface with ShowFrame, against libjpeg alone decoding the same
// frame with the same parameters into a buffer. The frame is a camera-like 320 x 240
// picture, compressed at run time to about 15 KB. After the runs the ratio of the two
// medians is printed; the goal is at most 1.15.
//
// Both decodes write into the same frame area and read the same JPEG block: libjpeg
// copies rows with memcpy, whose speed depends on where source and destination lie, so
// two separate buffers alone can differ by several per cent. Without arguments the
// benchmarks run 12 times each, in random order, so that a drifting machine load is
// spread over all of them.

#include "camera/DibSurface.h"
#include "camera/FrameDecoder.h"
#include "platform/Gdi.h"
#include "platform/WindowSurface.h"
#include "tests/support/JpegFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t targetBytes = 15000;

struct Frame {
    std::vector<unsigned char> jpeg;
    int quality = 0;
};

// The quality whose file lands nearest the camera's usual size.
Frame& CameraFrame() {
    static Frame frame = [] {
        JpegOptions options;
        options.samples = CameraScene(320, 240);
        Frame best;
        const auto distance = [](std::size_t size) {
            return size > targetBytes ? size - targetBytes : targetBytes - size;
        };
        for (int quality = 20; quality <= 95; ++quality) {
            options.quality = quality;
            std::vector<unsigned char> jpeg = MakeJpeg(options);
            if (best.jpeg.empty() || distance(jpeg.size()) < distance(best.jpeg.size()))
                best = {std::move(jpeg), quality};
        }
        return best;
    }();
    return frame;
}

// The camera client's frame area.
alignas(64) unsigned char rgbFrame[RgbFrameCapacity];

// The console's window: its 240 x 277 client area, with a repaint request that only
// counts (a queued call costs the drawing thread little more).
struct ConsoleWindow {
    ConsoleWindow() {
        surface->Attach([this](int, int, int, int) { ++repaints; });
        dc = CreateWindowDC(surface);
    }
    ~ConsoleWindow() { surface->Detach(); }
    std::shared_ptr<WindowSurface> surface = std::make_shared<WindowSurface>(240, 277);
    HDC dc = nullptr;
    long repaints = 0;
};

std::int32_t Decode() {
    std::vector<unsigned char>& jpeg = CameraFrame().jpeg;
    std::int32_t width = 0, height = 0;
    if (DecodeJpegFromMemory(rgbFrame, &width, &height, jpeg.data(), static_cast<std::int32_t>(jpeg.size())) != 1)
        return 0;
    return width * 1000 + height;
}

void BM_BareLibjpegDecode(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = CameraFrame().jpeg;
    for (auto _ : state) {
        BareLibjpegDecode(jpeg.data(), jpeg.size(), rgbFrame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareLibjpegDecode);

void BM_DecodeAndShowFrame(benchmark::State& state) {
    ConsoleWindow window;
    for (auto _ : state) {
        if (Decode() != 320240)
            state.SkipWithError("the frame did not decode");
        ShowFrame(window.dc, rgbFrame, 320, 240);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeAndShowFrame);

// The two halves on their own, to see where the difference goes.
void BM_DecodeJpegFromMemory(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Decode());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeJpegFromMemory);

void BM_ShowFrame(benchmark::State& state) {
    Decode();
    ConsoleWindow window;
    for (auto _ : state) {
        ShowFrame(window.dc, rgbFrame, 320, 240);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShowFrame);

// Prints as usual and keeps each benchmark's median time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=12";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1)
        args.insert(args.end(), {repetitions, interleaving, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    const Frame& frame = CameraFrame();
    benchmark::AddCustomContext("camera frame", "320 x 240, " + std::to_string(frame.jpeg.size()) +
                                                    " bytes at quality " + std::to_string(frame.quality));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto bare = reporter.median.find("BM_BareLibjpegDecode");
    const auto shown = reporter.median.find("BM_DecodeAndShowFrame");
    if (bare != reporter.median.end() && shown != reporter.median.end() && bare->second > 0)
        std::printf("decode and show / bare decode (medians): %.3f (goal: at most 1.15)\n",
                    shown->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
