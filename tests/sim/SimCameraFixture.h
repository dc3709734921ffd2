#pragma once
// The simulator's camera on a port the system picks, for the tests of both of its
// answers (the console's stream and the HTTP addresses): a still world, a robot in it,
// the server, and a client's request sent to it.

#include "sim/CameraServer.h"
#include "sim/FaultPlan.h"
#include "sim/SharedRobot.h"
#include "sim/World.h"

#include "StreamReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

class SimCameraFixture : public testing::Test {
protected:
    // Fast frames keep the tests short; the framing does not depend on the rate.
    void StartCamera(FaultPlan faults = {}, double fps = 50.0) {
        CameraSettings settings;
        settings.fps = fps;
        settings.faults = faults;
        server = std::make_unique<CameraServer>(world, robot, settings, nullptr);
        std::string error;
        ASSERT_EQ(server->Start("127.0.0.1", 0, &error), 1) << error;
        ASSERT_GT(server->Port(), 0);
    }
    void Request(TestClient& client, std::string_view request = ConsoleRequestBlock()) {
        ASSERT_EQ(client.Connect(server->Port()), 1);
        ASSERT_EQ(client.Send(request), 1);
    }

    World world;
    SharedRobot robot{world};
    std::unique_ptr<CameraServer> server;
};
