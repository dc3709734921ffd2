#pragma once
// The console's command line. The console needs no options; it answers --help and
// --version as Linux programs do and refuses anything else, so that a mistyped option
// is never silently ignored. Nothing here touches the window system, so the answers
// need no display.

#include <cstdio>
#include <string>

class CommandLine {
public:
    // Reads the arguments after the program's name, in order, as GNU programs do: the
    // first of --help (-h) and --version answers on out, a wrong argument before it
    // is reported on err. "--" ends the options; the console takes no other argument.
    // Returns -1 to start the console, or the exit code: 0 after an answer, 1 when the
    // answer could not be written, 2 for a wrong argument.
    static int Handle(int argc, char** argv, std::FILE* out, std::FILE* err);

    // The --help text; settingsPath is where the settings file lives (empty when no
    // home folder is known).
    static std::string Usage(const std::string& settingsPath);

    // The --version text.
    static std::string Version();
};
