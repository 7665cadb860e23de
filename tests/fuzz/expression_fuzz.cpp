// Evaluates the input as an expression against a store with a few variables,
// directly and as a '$' attribute, in each charset.
#include <cstdint>
#include <string>

#include "core/charset.h"
#include "script/velmora_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int charset : {CHARSET_UTF8, CHARSET_SJIS}) {
        CVelmoraVariables vars;
        vars.SetCharset(charset);
        vars.SetInt("f.a", 1);
        vars.SetString("f.s", "0x10");
        vars.SetString("f.p", "f.a+1");
        vars.PushScope();
        vars.GetTopScope()->SetString("a", "-");
        CVariant result;
        if (!vars.Evaluate(text, result)) result.ToString();
        vars.Expand("$$" + text);
    }
    return 0;
}
