/*
 * Reuses one buffer, replacing it only for a larger request.
 */
#include "camera/RgbArea.h"

#include <new>

unsigned char* RgbArea::Reserve(std::size_t wanted) {
    if (wanted > maxBytes)
        return nullptr;
    if (wanted > bytes) {
        memory.reset();
        // Zeroed before allocating, so a failure leaves size and memory agreeing.
        bytes = 0;
        memory.reset(new (std::nothrow) unsigned char[wanted]);
        if (!memory)
            return nullptr;
        bytes = wanted;
    }
    return memory.get();
}
