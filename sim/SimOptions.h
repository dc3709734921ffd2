#pragma once
// The simulator's command line. Parsing checks every value, the bind address above
// all: only a loopback address is taken, so the simulator is never open to a network.

#include "sim/FaultPlan.h"

#include <string>
#include <vector>

class SimOptions {
public:
    std::string bindAddress = "127.0.0.1";
    int robotPort = 15000;
    int cameraPort = 8080;
    double fps = 10.0;
    int quality = 75;
    std::string csvPath;
    FaultPlan faults;
    bool help = false;
    bool version = false;

    // Parses the arguments after the program name. Returns 1, or 0 with a message
    // in error. "--name value" and "--name=value" are both taken.
    int Parse(const std::vector<std::string>& args, std::string* error);

    static std::string Usage();
};
