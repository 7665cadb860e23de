// Reads the input as the saved form of the backlog: pages, their tags and
// their font entries.
#include "core/serializer.h"
#include "text/backlog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::CSerializer reader(velmora::CMemory(data, size), velmora::CSerializer::LAYOUT_0);
    if (reader.Failed()) return 0;
    velmora::CBackLog backlog(nullptr, nullptr, nullptr, nullptr);
    if (backlog.Sync(reader)) return 0;
    // What was read must be usable: every page's blocks and fonts.
    size_t total = 0;
    for (size_t i = 0; i < backlog.PageCount(); ++i)
        total += backlog.Page(i).blocks.size() + backlog.Page(i).fonts.size();
    return total == size_t(-1);
}
