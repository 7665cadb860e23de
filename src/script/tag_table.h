// The tags the executor knows: every module's descriptor, the tags and var
// operations by name, the parts of tags that other modules add, and the
// macro files. The descriptors stay as the modules declared them, for the
// tag reference and lint.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/module_descriptor.h"

namespace velmora {

class CTagTable {
public:
    // Takes a module's descriptor. A tag or var operation that an earlier
    // module registered is taken over by this one; its names are added to
    // clashes so that the engine can say so.
    void Add(CModuleDescriptor descriptor, std::vector<std::string>& clashes);

    const STagEntry* FindTag(std::string_view name) const;
    const STagEntry* FindVarOperation(std::string_view name) const;
    // The extensions of a tag, in the order their modules came; null when none.
    const std::vector<const STagEntry*>* Extensions(std::string_view tag) const;
    const std::deque<CModuleDescriptor>& Descriptors() const { return m_descriptors; }

    // The scripts searched for a macro, the last added first.
    const std::vector<std::string>& MacroFiles() const { return m_macroFiles; }
    void ResetMacroFiles() { m_macroFiles = {"macro.iet"}; }
    void AddMacroFile(const std::string& file);
    void RemoveMacroFile(const std::string& file);
    void SetMacroFiles(std::vector<std::string> files) { m_macroFiles = std::move(files); }

private:
    using TIndex = std::unordered_map<std::string_view, const STagEntry*>;

    std::deque<CModuleDescriptor> m_descriptors;
    TIndex m_tags;
    TIndex m_varOperations;
    std::unordered_map<std::string_view, std::vector<const STagEntry*>> m_extensions;
    std::vector<std::string> m_macroFiles = {"macro.iet"};
};

}  // namespace velmora
