/*
 * Turns the argument list into the public option members and holds the help text. Parse walks the
 * words once, left to right: flags first, then the table of whole-number options, then the three
 * that need their own checks. Both number parsers write their target only after the whole text has
 * passed, so a refused value leaves the default or earlier setting in place. The first bad word
 * ends the walk with a message, while options taken before it stay set. A repeated option simply
 * overwrites, so the last one counts.
 */
#include "sim/SimOptions.h"

#include "sim/SocketIo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Takes a whole decimal number within low and high, both included. The empty text is refused first
// because strtol would read it as 0 with end at the terminator, which would pass where low is 0.
int ParseInteger(const std::string& text, long low, long high, int* value) {
    if (text.empty())
        return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // A non-zero *end means trailing text: "80x" stops at the x and is refused. The range is
    // checked on the long, before the narrowing to int.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return 0;
    *value = int(parsed);
    return 1;
}

int ParseRate(const std::string& text, double* value) {
    if (text.empty())
        return 0;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // The finite check is what stops "nan", since both comparisons with it are false. The range is
    // above 0 up to and including 60, so 0.5 and 60 pass while 0 and 60.5 do not.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0.0 || parsed > 60.0)
        return 0;
    *value = parsed;
    return 1;
}

}  // namespace

// A help or version flag does not end the parse, so "--help --bogus" still returns 0 with an
// error. A caller should look at the flags only after a return of 1.
int SimOptions::Parse(const std::vector<std::string>& args, std::string* error) {
    struct IntegerOption {
        const char* name;
        int* target;
        long low, high;
        const char* what;
    };
    // Each row points into this object, so a match writes straight to the member. A new
    // whole-number option needs only a row here and a line in Usage.
    const IntegerOption integers[] = {
        {"--robot-port", &robotPort, 0, 65535, "a port from 0 to 65535"},
        {"--camera-port", &cameraPort, 0, 65535, "a port from 0 to 65535"},
        {"--quality", &quality, 1, 100, "a JPEG quality from 1 to 100"},
        {"--drop-after", &faults.dropAfter, 0, 1000000000, "a frame count (0 is off)"},
        {"--garbage-every", &faults.garbageEvery, 0, 1000000000, "a frame count (0 is off)"},
        {"--oversize-every", &faults.oversizeEvery, 0, 1000000000, "a frame count (0 is off)"},
        {"--truncate-every", &faults.truncateEvery, 0, 1000000000, "a frame count (0 is off)"},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        if (name == "--version") {
            version = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Splits at the first '=' only, so "--csv=a=b" gives the name "--csv" and the value "a=b".
        // The value is copied out before resize cuts it off the name.
        if (const std::size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
        // Supplies the value from after the '=' or else from the next word, moving i on so that
        // the loop does not read that word as an option. It takes the next word whatever it looks
        // like: "--csv --fps" names a file "--fps". Returns 0 when no word is left.
        const auto takeValue = [&]() {
            if (hasValue)
                return 1;
            if (i + 1 >= args.size())
                return 0;
            value = args[++i];
            hasValue = true;
            return 1;
        };
        bool known = false;
        for (const IntegerOption& option : integers) {
            if (name != option.name)
                continue;
            known = true;
            // hasValue tells the two failures apart in the message: "--quality 0" falls below the
            // low of 1 and ends in not "0", while a last word "--quality" has no value to quote.
            if (!takeValue() || !ParseInteger(value, option.low, option.high, option.target)) {
                *error = name + " needs " + option.what + (hasValue ? ", not \"" + value + "\"" : "");
                return 0;
            }
        }
        if (known)
            continue;
        if (name == "--fps") {
            if (!takeValue() || !ParseRate(value, &fps)) {
                *error = "--fps needs a frame rate above 0 and at most 60" +
                         (hasValue ? ", not \"" + value + "\"" : std::string());
                return 0;
            }
        } else if (name == "--csv") {
            // An empty name is refused because an empty csvPath is how main knows that no log was
            // asked for.
            if (!takeValue() || value.empty()) {
                *error = "--csv needs a file name";
                return 0;
            }
            csvPath = value;
        } else if (name == "--bind") {
            if (!takeValue()) {
                *error = "--bind needs an address";
                return 0;
            }
            // Checked before bindAddress is set, so the member holds either its default or an
            // address that passed. Host names such as "localhost" fail here too.
            if (!SocketIo::IsLoopbackAddress(value)) {
                *error =
                    "--bind " + value + ": refused; only a numeric loopback address (127.0.0.0/8 or ::1) may be bound";
                return 0;
            }
            bindAddress = value;
        } else {
            *error = "unknown option \"" + args[i] + "\" (see --help)";
            return 0;
        }
    }
    return 1;
}

// Repeats by hand the defaults from the class and the limits from Parse, so a change to either
// needs the same change here.
std::string SimOptions::Usage() {
    return "Usage: trundel-sim [OPTION]...\n"
           "A robot and a camera on loopback for the trundel console.\n"
           "\n"
           "The robot takes 2-byte wheel messages on a TCP port and drives a\n"
           "differential-drive robot around a small room; it stops when no message\n"
           "has come for half a second. The camera answers GET /VIDEO.CGI with a\n"
           "stream of 320x240 JPEG pictures of the robot's view; GET /stream with the\n"
           "same pictures as a multipart/x-mixed-replace stream and GET /snapshot.jpg\n"
           "with one picture, for any MJPEG client (ffplay, a browser, trundelgui with\n"
           "an http:// camera address).\n"
           "Once both listen, one line \"robot-port=N camera-port=N\" goes to stdout.\n"
           "\n"
           "  --bind ADDR           address to listen on (default 127.0.0.1); only\n"
           "                        127.0.0.0/8 or ::1 is accepted\n"
           "  --robot-port N        robot port (default 15000; 0 picks a free port)\n"
           "  --camera-port N       camera port (default 8080; 0 picks a free port)\n"
           "  --fps RATE            camera pictures a second (default 10, at most 60)\n"
           "  --quality Q           JPEG quality 1-100 (default 75; lowered for a\n"
           "                        picture that would not fit the console's 30000 bytes)\n"
           "  --csv FILE            log every robot message with its arrival time\n"
           "\n"
           "Fault modes for tests, each counted per camera client (0, the default, is off):\n"
           "  --drop-after N        close the connection after N frames\n"
           "  --garbage-every N     send a chunk of noise before every Nth frame\n"
           "  --oversize-every N    make every Nth frame 40000 bytes, too large for the console\n"
           "  --truncate-every N    cut every Nth frame's JPEG to half its length\n"
           "\n"
           "  -h, --help            show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "SIGINT or SIGTERM ends it cleanly.\n";
}
