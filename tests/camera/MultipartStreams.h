#pragma once
// Multipart camera streams of the forms that MJPEG servers write, made of small JPEGs
// made here, each row with the pictures that must be cut from it in order. The part
// cutter's tests feed them directly; the HTTP road's tests serve them.

#include "tests/support/JpegFixture.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace multipart {

// Three different 64 x 48 colour JPEGs.
inline const std::vector<std::string>& Pictures() {
    static const std::vector<std::string> pictures = [] {
        std::vector<std::string> made;
        for (int seed = 0; seed < 3; ++seed) {
            JpegOptions options;
            options.width = 64;
            options.height = 48;
            options.quality = 70;
            options.samples.resize(64 * 48 * 3);
            for (std::size_t i = 0; i < options.samples.size(); ++i)
                options.samples[i] =
                    static_cast<unsigned char>((i * (seed + 3) + static_cast<std::size_t>(seed) * 70) & 0xFF);
            const std::vector<unsigned char> jpeg = MakeJpeg(options);
            made.emplace_back(jpeg.begin(), jpeg.end());
        }
        return made;
    }();
    return pictures;
}

struct PartForm {
    std::string delimiter = "--frame";
    std::string eol = "\r\n";
    // -1: no Content-Length; else the length written is the body's plus this.
    long lengthError = 0;
    bool withLength = true;
    std::string type = "image/jpeg";
};

inline std::string Part(const std::string& body, const PartForm& form = {}) {
    std::string part = form.delimiter + form.eol + "Content-Type: " + form.type + form.eol;
    if (form.withLength)
        part += "Content-Length: " + std::to_string(static_cast<long>(body.size()) + form.lengthError) + form.eol;
    return part + form.eol + body + form.eol;
}

// The part with this text as its length, whatever its body's.
inline std::string WithLength(const std::string& part, const std::string& length) {
    const std::size_t from = part.find("Content-Length: ") + 16;
    return part.substr(0, from) + length + part.substr(part.find_first_of("\r\n", from));
}

struct StreamRow {
    const char* name;
    std::string contentType;
    std::string stream;
    // Indices into Pictures() of the pictures cut, in order.
    std::vector<int> cut;
};

inline void PrintTo(const StreamRow& row, std::ostream* out) { *out << row.name; }

inline std::vector<StreamRow> StreamRows() {
    const auto& p = Pictures();
    const std::string quoted = "multipart/x-mixed-replace; boundary=\"frame\"";
    const std::string bare = "multipart/x-mixed-replace;boundary=frame";
    const auto three = [&](const PartForm& form) { return Part(p[0], form) + Part(p[1], form) + Part(p[2], form); };

    PartForm noDashes;
    noDashes.delimiter = "frame";
    PartForm lf;
    lf.eol = "\n";
    PartForm noLength;
    noLength.withLength = false;
    PartForm noLengthLf = noLength;
    noLengthLf.eol = "\n";
    PartForm tooShort;
    tooShort.lengthError = -100;
    PartForm tooLong;
    tooLong.lengthError = 100;
    // One byte short leaves the end-of-image's last byte where the boundary must be.
    PartForm oneShort;
    oneShort.lengthError = -1;
    const auto zero = [](const std::string& body) { return WithLength(Part(body), "0"); };
    PartForm text;
    text.type = "text/plain";
    PartForm ffmpeg;
    ffmpeg.delimiter = "--ffmpeg";

    std::string huge(std::size_t{9} << 20, '\0');
    huge[0] = static_cast<char>(0xFF);
    huge[1] = static_cast<char>(0xD8);

    return {
        {"QuotedBoundary", quoted, three({}), {0, 1, 2}},
        {"BareBoundary", bare, three({}), {0, 1, 2}},
        {"WithoutLeadingDashes", bare, three(noDashes), {0, 1, 2}},
        {"DashesInTheParameter", "multipart/x-mixed-replace;boundary=--frame", three(noDashes) + three({}), {0, 1, 2}},
        {"BareLineFeeds", quoted, three(lf), {0, 1, 2}},
        // Without a length, a part ends only when the next boundary arrives.
        {"NoContentLength", quoted, three(noLength) + "--frame\r\n", {0, 1, 2}},
        {"NoContentLengthBareLineFeeds", quoted, three(noLengthLf) + "--frame\n", {0, 1, 2}},
        {"PreambleAndClosingDelimiter", quoted, "a preamble\r\n\r\n" + three({}) + "--frame--\r\n", {0, 1, 2}},
        {"LengthTooShort", quoted, Part(p[0]) + Part(p[1], tooShort) + Part(p[2]), {0, 2}},
        {"LengthTooLong", quoted, Part(p[0]) + Part(p[1], tooLong) + Part(p[2]) + Part(p[0]), {0, 2, 0}},
        {"LengthOneByteShort", quoted, Part(p[0]) + Part(p[1], oneShort) + Part(p[2]), {0, 2}},
        // A length beyond any part kept is no length: the part ends at its boundary.
        {"LengthOver8MiBIsALie",
         quoted,
         WithLength(Part(p[0]), "9000000") + Part(p[1]) + WithLength(Part(p[2]), "1000000000000") + "--frame\r\n",
         {0, 1, 2}},
        {"LengthZeroIsNoLength", quoted, zero(p[0]) + zero(p[1]) + zero(p[2]) + "--frame\r\n", {0, 1, 2}},
        {"PartOver8MiB", quoted, Part(p[0]) + Part(huge) + Part(p[1]), {0, 1}},
        {"PartOver8MiBWithoutLength", quoted, Part(p[0]) + Part(huge, noLength) + Part(p[1]), {0, 1}},
        {"PartThatIsNotAJpeg", quoted, Part(p[0]) + Part("hello", text) + Part(p[1]), {0, 1}},
        {"FfmpegStyle", "multipart/x-mixed-replace;boundary=ffmpeg", Part(p[2], ffmpeg) + Part(p[1], ffmpeg), {2, 1}},
    };
}

}  // namespace multipart
