// Checks and unpacks the input as a save file, then reads its data.
#include <string>

#include "core/serializer.h"
#include "save/save_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::CSaveContainer::SContent content;
    if (velmora::CSaveContainer::Decode(data, size, content)) return 0;
    velmora::CSerializer reader(content.data, content.layout);
    for (uint32_t key = 1; key <= 80; ++key) {
        std::string text;
        reader.ReadStringField(key, text);
    }
    return 0;
}
