/*
 * Keeps every module's descriptor and indexes its tags, var operations and tag extensions by name,
 * beside the list of macro scripts. Add stores the descriptor first and then indexes the entries
 * of the stored copy, so the indexes point into m_descriptors. Lookups give null for unknown
 * names.
 */
#include "script/tag_table.h"

#include <algorithm>

namespace velmora {

namespace {

const char* const kTypeNames[] = {"text", "integer", "number", "flag",  "colour",
                                  "list", "file",    "label",  "layer", "variable"};

}  // namespace

// Indexes by the enum's value, so kTypeNames must list the names in the order of EAttributeType's
// members.
const char* AttributeTypeName(EAttributeType type) {
    return kTypeNames[static_cast<size_t>(type)];
}

const SAttributeSpec* STagEntry::Attribute(std::string_view attribute) const {
    for (const SAttributeSpec& spec : attributes)
        if (attribute == spec.name) return &spec;
    return nullptr;
}

// insert_or_assign reports false when the name was already there and overwrites it, so the later
// module wins and the name goes into clashes. Extensions never clash; they are appended per tag.
// Appending to a deque leaves earlier descriptors in place, which the stored pointers and
// string_view keys of earlier modules rely on.
void CTagTable::Add(CModuleDescriptor descriptor, std::vector<std::string>& clashes) {
    const CModuleDescriptor& stored = m_descriptors.emplace_back(std::move(descriptor));
    for (const STagEntry& entry : stored.TagEntries())
        if (!m_tags.insert_or_assign(entry.name, &entry).second) clashes.push_back(entry.name);
    for (const STagEntry& entry : stored.VarOperationEntries())
        if (!m_varOperations.insert_or_assign(entry.name, &entry).second)
            clashes.push_back(std::string("var system=") + entry.name);
    for (const STagEntry& entry : stored.ExtensionEntries()) m_extensions[entry.name].push_back(&entry);
}

const STagEntry* CTagTable::FindTag(std::string_view name) const {
    auto it = m_tags.find(name);
    return it == m_tags.end() ? nullptr : it->second;
}

const STagEntry* CTagTable::FindVarOperation(std::string_view name) const {
    auto it = m_varOperations.find(name);
    return it == m_varOperations.end() ? nullptr : it->second;
}

const std::vector<const STagEntry*>* CTagTable::Extensions(std::string_view tag) const {
    auto it = m_extensions.find(tag);
    return it == m_extensions.end() ? nullptr : &it->second;
}

void CTagTable::AddMacroFile(const std::string& file) {
    if (std::find(m_macroFiles.begin(), m_macroFiles.end(), file) == m_macroFiles.end())
        m_macroFiles.push_back(file);
}

void CTagTable::RemoveMacroFile(const std::string& file) {
    auto it = std::find(m_macroFiles.begin(), m_macroFiles.end(), file);
    if (it != m_macroFiles.end()) m_macroFiles.erase(it);
}

}  // namespace velmora
