#include "camera/PartCutter.h"

#include <algorithm>
#include <cstring>

namespace {

// Room for the boundary, its two dashes on each side, a CR and some padding.
constexpr std::size_t BoundaryLineSlack = 2 + 2 + 1 + 32;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t'; }

// The decimal value of a Content-Length header line, or -1 when the line is not one
// (the name in any case) or its value is not a plain number.
std::int64_t ContentLength(const unsigned char* text, std::size_t length) {
    static constexpr char name[] = "content-length:";
    constexpr std::size_t nameLength = sizeof name - 1;
    if (length < nameLength)
        return -1;
    for (std::size_t i = 0; i < nameLength; ++i) {
        unsigned char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(name[i]))
            return -1;
    }
    std::size_t i = nameLength;
    while (i < length && IsSpace(text[i]))
        ++i;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (value > (std::int64_t{1} << 40))
            return -1;  // far beyond any part kept; a value that would overflow is no length
        value = value * 10 + (text[i] - '0');
    }
    while (i < length && IsSpace(text[i]))
        ++i;
    return digits > 0 && i == length ? value : -1;
}

}  // namespace

bool PartCutter::Reset(std::string_view newBoundary) {
    usable = !newBoundary.empty() && newBoundary.size() <= MaxBoundaryBytes;
    boundary.assign(newBoundary.data(), usable ? newBoundary.size() : 0);
    maxBoundaryLine = boundary.size() + BoundaryLineSlack;
    part.clear();
    pending.clear();
    replaying = false;
    StartSeek(false);
    return usable;
}

void PartCutter::Feed(const unsigned char* bytes, std::size_t count) {
    if (!usable)
        return;
    std::size_t used = 0;
    while (used < count) {
        used += Step(bytes + used, count - used);
        if (pending.empty())
            continue;
        // Each replayed byte came from the live input once, and nothing found in a
        // replay is replayed again, so the work stays linear in the input.
        std::vector<unsigned char> replay;
        replay.swap(pending);
        replaying = true;
        std::size_t replayed = 0;
        while (replayed < replay.size())
            replayed += Step(replay.data() + replayed, replay.size() - replayed);
        replaying = false;
    }
}

std::size_t PartCutter::Step(const unsigned char* bytes, std::size_t count) {
    switch (state) {
    case State::Seek: return SeekLine(bytes, count);
    case State::Headers: return HeaderLine(bytes, count);
    case State::Body: return BodyBytes(bytes, count);
    case State::AfterBody: return AfterBodyBytes(bytes, count);
    case State::BodyToBoundary: return BodyToBoundaryBytes(bytes, count);
    }
    return count;
}

bool PartCutter::IsBoundaryLine(const unsigned char* text, std::size_t length) const {
    while (length > 0 && (text[length - 1] == '\r' || IsSpace(text[length - 1])))
        --length;
    const auto is = [&](std::size_t n) {
        if (n == boundary.size() && std::memcmp(text, boundary.data(), n) == 0)
            return true;
        return n == boundary.size() + 2 && text[0] == '-' && text[1] == '-' &&
               std::memcmp(text + 2, boundary.data(), boundary.size()) == 0;
    };
    if (is(length))
        return true;
    // The closing delimiter: the same with "--" behind it.
    return length >= 2 && text[length - 1] == '-' && text[length - 2] == '-' && is(length - 2);
}

void PartCutter::StartSeek(bool tooLong) {
    state = State::Seek;
    line.clear();
    lineTooLong = tooLong;
}

std::size_t PartCutter::SeekLine(const unsigned char* bytes, std::size_t count) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(bytes, '\n', count));
    const std::size_t taken = end != nullptr ? static_cast<std::size_t>(end - bytes) : count;
    if (!lineTooLong) {
        if (line.size() + taken > maxBoundaryLine)
            lineTooLong = true;  // not a boundary line, whatever follows
        else
            line.insert(line.end(), bytes, bytes + taken);
    }
    if (end == nullptr)
        return count;
    const bool found = !lineTooLong && IsBoundaryLine(line.data(), line.size());
    line.clear();
    lineTooLong = false;
    if (found)
        StartHeaders();
    return taken + 1;
}

std::size_t PartCutter::HeaderLine(const unsigned char* bytes, std::size_t count) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(bytes, '\n', count));
    const std::size_t taken = end != nullptr ? static_cast<std::size_t>(end - bytes) : count;
    headerBytes += taken + (end != nullptr ? 1 : 0);
    if (headerBytes > MaxPartHeaderBytes) {
        // No end of the headers in sight: not a part this cutter can read.
        ++partsDropped;
        StartSeek(true);
        return taken;
    }
    line.insert(line.end(), bytes, bytes + taken);
    if (end == nullptr)
        return count;

    std::size_t length = line.size();
    if (length > 0 && line[length - 1] == '\r')
        --length;
    if (length == 0) {
        line.clear();
        StartBody();
    } else if (IsBoundaryLine(line.data(), length)) {
        // A part of no headers and no body: the next one starts here.
        line.clear();
        headerBytes = 0;
        contentLength = -1;
    } else {
        // A length of 0 says nothing, and one beyond any part kept is a lie: either
        // way the part is cut at the next boundary, as one without a length.
        const std::int64_t value = ContentLength(line.data(), length);
        if (value > 0 && static_cast<std::uint64_t>(value) <= MaxPartBytes)
            contentLength = value;
        line.clear();
    }
    return taken + 1;
}

void PartCutter::StartBody() {
    part.clear();
    line.clear();
    partHandedOut = false;
    afterLineFrom = 0;
    bodyFromReplay = replaying;
    if (contentLength < 0) {
        lineStart = 0;
        state = State::BodyToBoundary;
        return;
    }
    bodyRemaining = static_cast<std::size_t>(contentLength);
    part.reserve(bodyRemaining + 2);
    state = State::Body;
}

std::size_t PartCutter::BodyBytes(const unsigned char* bytes, std::size_t count) {
    const std::size_t taken = std::min(count, bodyRemaining);
    part.insert(part.end(), bytes, bytes + taken);
    bodyRemaining -= taken;
    if (bodyRemaining > 0)
        return taken;
    state = State::AfterBody;
    // A body that is a whole JPEG by its own markers is shown now, not a picture later
    // when the next part's boundary arrives; the boundary is still checked, to keep in
    // step with the stream.
    const std::size_t n = part.size();
    if (n >= 4 && part[0] == 0xFF && part[1] == 0xD8 && part[n - 2] == 0xFF && part[n - 1] == 0xD9) {
        FinishPart(n);
        partHandedOut = true;
    }
    return taken;
}

std::size_t PartCutter::AfterBodyBytes(const unsigned char* bytes, std::size_t) {
    // Byte by byte: only a few empty lines and one boundary line are read here, and every
    // byte is kept in `line` in case the length proves false and they are replayed.
    const unsigned char c = bytes[0];
    line.push_back(c);
    const std::size_t lineLength = line.size() - afterLineFrom;
    if (c != '\n') {
        if (lineLength > maxBoundaryLine)
            LengthProvedFalse();
        return 1;
    }
    const unsigned char* text = line.data() + afterLineFrom;
    const std::size_t length = lineLength - 1;
    if (length == 0 || (length == 1 && text[0] == '\r')) {
        // Line ends between the body and the boundary, a few at most.
        afterLineFrom = line.size();
        if (line.size() > maxBoundaryLine)
            LengthProvedFalse();
        return 1;
    }
    if (IsBoundaryLine(text, length)) {
        if (!partHandedOut)
            FinishPart(part.size());
        StartHeaders();
        return 1;
    }
    LengthProvedFalse();
    return 1;
}

void PartCutter::StartHeaders() {
    state = State::Headers;
    line.clear();
    headerBytes = 0;
    contentLength = -1;
}

void PartCutter::LengthProvedFalse() {
    // A part already handed out was whole; only the bytes after it were not as expected.
    if (!partHandedOut)
        ++partsDropped;
    std::vector<unsigned char> after;
    after.swap(line);
    const std::size_t unfinishedFrom = afterLineFrom;

    if (!partHandedOut && !bodyFromReplay && !replaying) {
        // A length too long swallowed the next boundary: start again after the first
        // boundary line inside the claimed bytes, with the bytes read after them.
        std::size_t start = 0;
        while (start < part.size()) {
            const auto* found =
                static_cast<const unsigned char*>(std::memchr(part.data() + start, '\n', part.size() - start));
            if (found == nullptr)
                break;
            const std::size_t end = static_cast<std::size_t>(found - part.data());
            if (end - start <= maxBoundaryLine && IsBoundaryLine(part.data() + start, end - start)) {
                pending.assign(part.begin() + static_cast<std::ptrdiff_t>(end + 1), part.end());
                pending.insert(pending.end(), after.begin(), after.end());
                part.clear();
                StartHeaders();
                return;
            }
            start = end + 1;
        }
    }
    part.clear();
    // Seek goes on with the line after the body where it stopped: ended (nothing to
    // keep), or too long to be a boundary line.
    const bool ended = !after.empty() && after.back() == '\n';
    StartSeek(!ended && after.size() - unfinishedFrom > maxBoundaryLine);
    if (!ended && !lineTooLong)
        line.assign(after.begin() + static_cast<std::ptrdiff_t>(unfinishedFrom), after.end());
}

std::size_t PartCutter::BodyToBoundaryBytes(const unsigned char* bytes, std::size_t count) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(bytes, '\n', count));
    const std::size_t taken = end != nullptr ? static_cast<std::size_t>(end - bytes) + 1 : count;
    if (part.size() + taken > MaxPartBytes + maxBoundaryLine + 2) {
        // Too large to keep: skipped whole, up to the next boundary line. The line under
        // way may be the start of that boundary line.
        ++partsDropped;
        const bool tooLong = part.size() - lineStart > maxBoundaryLine;
        std::vector<unsigned char> kept;
        if (!tooLong)
            kept.assign(part.begin() + static_cast<std::ptrdiff_t>(lineStart), part.end());
        part.clear();
        StartSeek(tooLong);
        line.swap(kept);
        return 0;
    }
    part.insert(part.end(), bytes, bytes + taken);
    if (end == nullptr)
        return taken;
    const std::size_t lineEnd = part.size() - 1;  // the LF
    const std::size_t length = lineEnd - lineStart;
    if (length <= maxBoundaryLine && IsBoundaryLine(part.data() + lineStart, length)) {
        // The line end before the boundary line belongs to the delimiter, not the body.
        std::size_t bodyBytes = lineStart;
        if (bodyBytes > 0 && part[bodyBytes - 1] == '\n')
            --bodyBytes;
        if (bodyBytes > 0 && part[bodyBytes - 1] == '\r')
            --bodyBytes;
        FinishPart(bodyBytes);
        StartHeaders();
        return taken;
    }
    lineStart = part.size();
    return taken;
}

void PartCutter::FinishPart(std::size_t bodyBytes) {
    const bool jpeg = bodyBytes >= 2 && part[0] == 0xFF && part[1] == 0xD8;
    if (!jpeg || bodyBytes > MaxPartBytes) {
        ++partsDropped;
        part.clear();
        return;
    }
    part.resize(bodyBytes + 2);
    ++partsCut;
    sink.PartCut(part.data(), bodyBytes);
    part.clear();
}
