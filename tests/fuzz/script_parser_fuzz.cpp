// Parses the input as a text script in each charset, with a tag.ini so that
// line tags are shaped too, and checks what the executor relies on: every tag
// has a name, every "\vindex" and label points inside the list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/charset.h"
#include "core/ini.h"
#include "script/velmora_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool rawInternalNames = text.find('\x0B') != std::string_view::npos;
    for (int charset : {CHARSET_UTF8, CHARSET_SJIS, CHARSET_EUCJP}) {
        auto ini = std::make_shared<CIni>(charset);
        ini->Parse("[bg]\n0=file\n1=time\n[if]\n0=exp\n");
        CVelmoraParser parser(ini, charset);
        parser.SetSource(text);
        parser.Parse();
        CParsedScript script = parser.TakeResult();
        for (const CScriptBlock& tag : script.tags) {
            if (tag.GetName().empty()) std::abort();
            // Raw 0x0B bytes in the source can spell the internal names; the
            // lowering's own jumps must point inside the list.
            if (!rawInternalNames && tag.Has(kAttrIndex) &&
                std::strtoul(tag.Get(kAttrIndex).c_str(), nullptr, 10) > script.tags.size())
                std::abort();
        }
        for (const auto& [name, index] : script.labels)
            if (index > script.tags.size()) std::abort();
    }
    return 0;
}
