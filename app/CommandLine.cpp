/*
 * Turns the program's arguments into an exit code, or into -1 when the console should start.
 * Handle settles on the first argument it meets, with a lone "--" as the one way to pass through
 * without an answer or an error. Answers are built as whole strings by Usage or Version and leave
 * through Answer, which turns a failed write into exit code 1; refusals leave through
 * WrongArgument. No state is kept between calls.
 */
#include "app/CommandLine.h"

#include "app/LinkSettings.h"
#include "platform/RegistryFile.h"
#include "res/Version.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Always gives 2, so that Handle can report and return in one statement.
int WrongArgument(std::FILE* err, const char* what, const char* argument) {
    std::fprintf(err, "trundelgui: %s '%s'\nTry 'trundelgui --help' for more information.\n", what, argument);
    return 2;
}

int Answer(const std::string& text, std::FILE* out, std::FILE* err) {
    // Cleared first, because a stream can fail without setting errno; a value left by an earlier
    // call would then be printed as the cause.
    errno = 0;
    // The result is not looked at here: a failed write sets the stream's error flag, which stays
    // set until ferror reads it below, even if the flush itself succeeds.
    std::fputs(text.c_str(), out);
    // A full disk or a closed pipe must not look like a good answer to a script.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "trundelgui: cannot write: %s\n", errno != 0 ? std::strerror(errno) : "write error");
        return 1;
    }
    return 0;
}

}  // namespace

int CommandLine::Handle(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Starts after the program's name, so a call without arguments skips the loop and gives -1.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return Answer(Usage(RegistryFile::DefaultPath()), out, err);
        if (argument == "--version")
            return Answer(Version(), out, err);
        // "trundelgui --" starts the console, but "trundelgui -- --help" gives 2: after "--" even
        // an option's name counts as a plain argument.
        if (argument == "--") {
            if (i + 1 < argc)
                return WrongArgument(err, "unexpected argument", argv[i + 1]);
            break;
        }
        // The size test sends a lone "-" to the last case as a plain argument, and keeps an empty
        // one from being indexed.
        if (argument.size() > 1 && argument[0] == '-')
            return WrongArgument(err, "unknown option", argv[i]);
        return WrongArgument(err, "unexpected argument", argv[i]);
    }
    return -1;
}

std::string CommandLine::Version() { return std::string("trundelgui ") + TrundelVersion + "\n"; }

std::string CommandLine::Usage(const std::string& settingsPath) {
    // Both forms are indented and end their own line, since the text is spliced between two fixed
    // lines of the help.
    const std::string where = settingsPath.empty() ? "    (none: no home folder is known, so nothing is kept)\n"
                                                   : "    " + settingsPath + "\n";
    return "Usage: trundelgui [OPTION]\n"
           "A console that drives a wheeled robot and shows its network camera's picture.\n"
           "\n"
           "Hold the mouse button on the window and the robot drives: the further the\n"
           "pointer from the point (120, 120), the faster; above it forward, below it\n"
           "backward, to the sides it turns. \"ComON\" connects to the robot, \"ComOFF\"\n"
           "disconnects; \"DCS900\" starts the camera picture, \"q\" stops it.\n"
           "\n"
           "Pointing it at a robot and a camera:\n"
           "  Press \"p\": the \"Set Robot\" dialog shows the camera's IP and Port above and\n"
           "  the robot's below; OK keeps them for the next connection. Or edit the\n"
           "  settings file\n" +
           where +
           "  (XDG_CONFIG_HOME moves it to $XDG_CONFIG_HOME/trundel/registry.reg), which is\n"
           "  read at each \"ComON\", \"DCS900\" and \"p\", in this form (the defaults):\n" +
           DefaultSettingsFile("    ") +
           "  IP and RobotIP are IPv4 addresses or host names; PORT and RobotPORT are TCP\n"
           "  ports in hexadecimal (" +
           std::to_string(CameraPortDefault) + " and " + std::to_string(RobotPortDefault) +
           " here). A missing value is taken from the\n"
           "  defaults and written back. The camera is asked for /VIDEO.CGI over HTTP/1.0.\n"
           "  IP may instead be an MJPEG camera's URL, http://host[:port][/path][?query]\n"
           "  (for example http://192.168.0.20:8080/?action=stream); see trundelgui(1).\n"
           "  To try the console without hardware, run trundel-demo (installed with the\n"
           "  package), or run trundel-sim --robot-port 0 --camera-port 0 and enter\n"
           "  127.0.0.1 and the two ports it prints.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}
