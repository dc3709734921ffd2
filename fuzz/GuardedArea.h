#pragma once
// A fixed area whose last byte sits right before a page that may not be touched, so a
// read or write one byte past its end faults at once, even from code that ASan does
// not instrument (libjpeg comes from the system). Made once per fuzz target and reused
// for every input.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

class GuardedArea {
public:
    explicit GuardedArea(std::size_t bytes) : size(bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t pages = (bytes + page - 1) / page;
        mappedBytes = (pages + 1) * page;
        void* mapped = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED || ::mprotect(static_cast<char*>(mapped) + pages * page, page, PROT_NONE) != 0) {
            std::perror("GuardedArea");
            std::abort();
        }
        base = static_cast<unsigned char*>(mapped);
        start = base + pages * page - bytes;
    }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;
    ~GuardedArea() { ::munmap(base, mappedBytes); }

    unsigned char* Data() const { return start; }
    std::size_t Size() const { return size; }
    unsigned char* End() const { return start + size; }

private:
    std::size_t size;
    std::size_t mappedBytes = 0;
    unsigned char* base = nullptr;
    unsigned char* start = nullptr;
};
