// The pen steering model's update: the work each pen event does on the console's thread.
#include "robot/RobotDrive.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Positions over the whole console window, the dead zone and both limits included.
std::vector<PenPosition> WindowPositions() {
    std::vector<PenPosition> positions;
    for (int y = 0; y < 277; y += 7)
        for (int x = 0; x < 242; x += 7)
            positions.push_back({x, y});
    return positions;
}

void SteeringUpdate(benchmark::State& state) {
    const std::vector<PenPosition> positions = WindowPositions();
    RobotDrive drive;
    std::size_t next = 0;
    for (auto _ : state) {
        const PenPosition& at = positions[next];
        drive.UpdateSteering(at.x, at.y);
        benchmark::DoNotOptimize(drive.FirstCommand());
        benchmark::DoNotOptimize(drive.SecondCommand());
        next = next + 1 == positions.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SteeringUpdate);

// A pen stroke as the console sees it: down, moves, up, with the read-outs' pair.
void PenStroke(benchmark::State& state) {
    const std::vector<PenPosition> positions = WindowPositions();
    RobotDrive drive;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(drive.PenDown(positions[next].x, positions[next].y));
        for (int move = 1; move <= 8; ++move) {
            const PenPosition& at = positions[(next + move) % positions.size()];
            benchmark::DoNotOptimize(drive.PenMove(at.x, at.y));
        }
        benchmark::DoNotOptimize(drive.PenUp(0, 0));
        next = (next + 9) % positions.size();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(PenStroke);

}  // namespace
