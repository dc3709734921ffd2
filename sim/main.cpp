// trundel-sim: wires the options, the world, the robot and the camera together,
// prints the ports in use, and waits for SIGTERM, SIGHUP, SIGINT or SIGQUIT to shut
// everything down; it then ends by that signal, so that its parent sees how it ended.

#include "sim/CameraServer.h"
#include "sim/CsvLog.h"
#include "sim/RobotServer.h"
#include "sim/SharedRobot.h"
#include "sim/SimOptions.h"
#include "sim/World.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "trundel-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    if (!options.Parse(std::vector<std::string>(argv + 1, argv + argc), &error))
        return Fail(error);
    if (options.help) {
        std::fputs(SimOptions::Usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("trundel-sim " TRUNDEL_VERSION);
        return 0;
    }

    // Every thread started from here on inherits this mask, so the signals stay
    // pending until the main thread takes them with sigwait.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGHUP);
    sigaddset(&endSignals, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    // Sends use MSG_NOSIGNAL already; this guards any other write to a closed peer.
    std::signal(SIGPIPE, SIG_IGN);

    CsvLog log;
    if (!options.csvPath.empty() && !log.Open(options.csvPath, &error))
        return Fail("--csv " + error);

    const World world;
    SharedRobot robot(world);
    RobotServer robotServer(robot, log.IsOpen() ? &log : nullptr, stderr);
    CameraSettings camera;
    camera.fps = options.fps;
    camera.quality = options.quality;
    camera.faults = options.faults;
    CameraServer cameraServer(world, robot, camera, stderr);

    if (!robotServer.Start(options.bindAddress, options.robotPort, &error))
        return Fail("robot: " + error);
    if (!cameraServer.Start(options.bindAddress, options.cameraPort, &error))
        return Fail("camera: " + error);

    std::printf("robot-port=%d camera-port=%d\n", robotServer.Port(), cameraServer.Port());
    std::fflush(stdout);
    std::fprintf(stderr,
                 "trundel-sim: robot on %s:%d, camera on %s:%d (http://%s:%d/VIDEO.CGI; for other MJPEG clients "
                 "/stream and /snapshot.jpg)\n",
                 options.bindAddress.c_str(), robotServer.Port(), options.bindAddress.c_str(), cameraServer.Port(),
                 options.bindAddress.c_str(), cameraServer.Port());

    int received = 0;
    sigwait(&endSignals, &received);
    // A second signal while the servers stop ends the program at once, by its default
    // action: the other threads still block them, so it comes to this one.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &endSignals, nullptr);

    cameraServer.Stop();
    robotServer.Stop();
    const Pose pose = robot.PoseAt(robot.Now());
    std::fprintf(stderr,
                 "trundel-sim: %s; robot took %ld messages (%ld invalid) on %ld connections, ended at (%.2f, %.2f); "
                 "camera sent %ld frames to %ld clients\n",
                 strsignal(received), robotServer.Messages(), robotServer.InvalidMessages(), robotServer.Connections(),
                 pose.x, pose.y, cameraServer.FramesSent(), cameraServer.ClientsServed());
    std::fflush(nullptr);
    std::raise(received);
    return 128 + received;  // not reached: each of them ends the program
}
