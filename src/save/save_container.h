// The container of save files: "BOW", a kind byte, a format version and the
// serializer's data, zlib-compressed from version 1002 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/memory.h"

namespace velmora {

class CSaveContainer {
public:
    enum : char { KIND_SLOT = 'S', KIND_GLOBAL = 'G', KIND_SYSTEM = 'X' };
    enum : uint32_t { VERSION_CURRENT = 1002 };

    // What a file holds once its header has been checked.
    struct SContent {
        char kind = 0;
        uint32_t version = 0;
        int layout = 0;  // the serializer layout of data
        CMemory data;
    };

    // The bytes of a version 1002 file of that kind holding data (level 9).
    // Returns true on failure (zlib failing).
    static bool Encode(char kind, const CMemory& data, std::vector<uint8_t>& file);

    // Checks the header and unpacks the data. Returns true when the file is to
    // be ignored: too short, not "BOW", a version outside 1000-1099, or a
    // compressed stream that does not inflate to exactly the recorded length.
    static bool Decode(const uint8_t* file, size_t size, SContent& content);
};

}  // namespace velmora
