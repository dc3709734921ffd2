// Measures the period of the robot link over loopback: a RobotDrive connects to a local
// recording robot, and the times at which its messages arrive give the periods.
// Prints the median period and the 99th-percentile deviation from SendPause, and
// exits with 1 when either misses its goal (median within 1 %, p99 under 5 ms).
//   measure_robot_period [messages]   (at least 200; 210 by default, about 25 s)
#include "robot/RobotDrive.h"
#include "tests/support/RecordingRobot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double percent) {
    const std::size_t rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double Median(const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const long wanted = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 210;
    if (wanted < 200) {
        std::fprintf(stderr, "measure_robot_period: at least 200 messages, please\n");
        return 2;
    }
    const std::size_t messages = static_cast<std::size_t>(wanted);

    RecordingRobot robot;
    if (!robot.Listen()) {
        std::fprintf(stderr, "measure_robot_period: cannot listen on 127.0.0.1\n");
        return 2;
    }
    RobotDrive drive;
    drive.SetHost(u"127.0.0.1");
    drive.SetPort(robot.Port());
    if (drive.Connect() != 1) {
        std::fprintf(stderr, "measure_robot_period: cannot connect to the local robot\n");
        return 2;
    }
    std::printf("measuring %zu messages on 127.0.0.1:%d (about %.0f s)\n", messages, robot.Port(),
                messages * RobotDrive::SendPause.count() / 1000.0);
    std::fflush(stdout);
    const auto patience = RobotDrive::SendPause * messages * 2 + std::chrono::seconds(10);
    const bool complete =
        robot.WaitForMessages(0, messages, std::chrono::duration_cast<std::chrono::milliseconds>(patience));
    drive.Disconnect();
    if (!complete) {
        std::fprintf(stderr, "measure_robot_period: only %zu messages arrived\n", robot.Messages(0).size());
        return 2;
    }

    const std::vector<RecordingRobot::Message> arrived = robot.Messages(0);
    const double pause = static_cast<double>(RobotDrive::SendPause.count());
    std::vector<double> periods;
    std::vector<double> deviations;
    for (std::size_t i = 1; i < messages; ++i) {
        const double ms = std::chrono::duration<double, std::milli>(arrived[i].at - arrived[i - 1].at).count();
        periods.push_back(ms);
        deviations.push_back(std::fabs(ms - pause));
    }
    std::sort(periods.begin(), periods.end());
    std::sort(deviations.begin(), deviations.end());
    const double median = Median(periods);
    const double p99 = Percentile(deviations, 99.0);

    std::printf("periods:        %zu\n", periods.size());
    std::printf("median period:  %.3f ms (goal %.1f ms +/- 1 %%)\n", median, pause);
    std::printf("p99 deviation:  %.3f ms (goal under 5 ms)\n", p99);
    std::printf("min / max:      %.3f / %.3f ms\n", periods.front(), periods.back());
    const bool met = std::fabs(median - pause) <= pause / 100.0 && p99 < 5.0;
    std::printf("%s\n", met ? "goal met" : "goal missed");
    return met ? 0 : 1;
}
