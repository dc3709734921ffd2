#pragma once
// The RGB area of the HTTP road: it grows to the size of the largest picture decoded
// so far, up to a ceiling, and keeps that memory for the next picture, so a steady
// stream allocates nothing per picture. A picture beyond the ceiling is refused.

#include <cstddef>
#include <memory>

class RgbArea {
public:
    // A 4096 x 4096 colour picture.
    static constexpr std::size_t MaxBytes = std::size_t{4096} * 4096 * 3;

    explicit RgbArea(std::size_t maxBytes = MaxBytes) : maxBytes(maxBytes) {}

    // Room for `bytes`: the area itself, grown when it must be (its contents are then
    // lost); nullptr beyond the ceiling or when no memory is left.
    unsigned char* Reserve(std::size_t bytes);

    unsigned char* Data() const { return memory.get(); }
    std::size_t Bytes() const { return bytes; }

private:
    const std::size_t maxBytes;
    std::unique_ptr<unsigned char[]> memory;
    std::size_t bytes = 0;
};
