// The executor's own tags, registered as one table when the engine is made.
// The variable and file tags are defined apart (var_tag.cpp) and listed in
// the same table.
#pragma once

#include "script/module_descriptor.h"

namespace velmora {

// The executor's table, taken when the engine is made.
CModuleDescriptor ExecutorTags(CVelmora& engine);

void VarTag(const TTagCall<CVelmora>& c);
void FileTag(const TTagCall<CVelmora>& c);
void MacroAdd(const TTagCall<CVelmora>& c);
void MacroDel(const TTagCall<CVelmora>& c);
void OpenBrowser(const TTagCall<CVelmora>& c);
// setonpush, setonautomodein and the other handlers of engine events, with
// their delon tags (event_handler_tags.cpp).
TTagTable<CVelmora> EventHandlerTags();
// The var tag's system operations (var_tag.cpp).
TTagTable<CVelmora> VarOperations();

}  // namespace velmora
