// Reads the input as a compiled script, then checks that writing and reading
// the result again gives the same script.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/compiled_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CParsedScript script = ReadCompiledScript(bytes);
    CParsedScript again = ReadCompiledScript(WriteCompiledScript(script));
    if (again.tags != script.tags) std::abort();
    // Labels past the end cannot come from a reader; all others survive.
    if (again.labels != script.labels) std::abort();
    return 0;
}
