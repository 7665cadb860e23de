// The executor's own tags, registered as one table when the engine is made.
// The variable and file tags are defined apart (var_tag.cpp) and listed in
// the same table.
#pragma once

#include "script/tag_call.h"

namespace velmora {

void RegisterExecutorTags(CVelmora& engine);

void VarTag(const TTagCall<CVelmora>& c);
void FileTag(const TTagCall<CVelmora>& c);
void MacroAdd(const TTagCall<CVelmora>& c);
void MacroDel(const TTagCall<CVelmora>& c);
void OpenBrowser(const TTagCall<CVelmora>& c);
// setonpush, setonautomodein and the other handlers of engine events, with
// their delon tags (event_handler_tags.cpp).
TTagTable<CVelmora> EventHandlerTags();

}  // namespace velmora
