// What the executor and the debug server ask of the scripting host (Lua):
// functions that calllua and handler tags name, the filter that may drop a
// tag before it runs, and the chunks the debug server is sent.
#pragma once

#include <string>

namespace velmora {

class CScriptBlock;

class IScriptHost {
public:
    virtual ~IScriptHost() = default;
    // Calls a function with the tag's attributes; true on failure with the
    // message in error.
    virtual bool CallFunction(const std::string& function, const CScriptBlock& tag, std::string& error) = 0;
    // True to drop the tag; error is set when the filter failed.
    virtual bool FilterTag(const CScriptBlock& tag, std::string& error) = 0;
    // Runs chunk and, when it ran and function is not empty, calls that
    // function with the engine object and an empty table. Returns the result
    // text: what the script set as the response, or the error.
    virtual std::string RunRequest(const std::string& chunk, const std::string& function) = 0;
};

}  // namespace velmora
