// The handlers of the message module's tags, defined by concern in
// message_tags.cpp, layout_tags.cpp, text_tween_tags.cpp,
// link_glyph_tags.cpp and backlog_tags.cpp, and listed in one table.
#pragma once

#include "script/module_descriptor.h"

namespace velmora {

class CMessageState;
using TMessageCall = TTagCall<CMessageState>;

namespace message_tags {

void Chgmsg(const TMessageCall& c);
void EndChgmsg(const TMessageCall& c);
void Print(const TMessageCall& c);
void Ruby(const TMessageCall& c);
void EndRuby(const TMessageCall& c);
void Rt(const TMessageCall& c);
void Rp(const TMessageCall& c);
void Fontdefault(const TMessageCall& c);
void Fontinit(const TMessageCall& c);
void Font(const TMessageCall& c);
void EndFont(const TMessageCall& c);

void Prohibit(const TMessageCall& c);
void Indent(const TMessageCall& c);
void Wordparts(const TMessageCall& c);

void Scetween(const TMessageCall& c);
void Scein(const TMessageCall& c);
void Sceout(const TMessageCall& c);

void Link(const TMessageCall& c);
void EndLink(const TMessageCall& c);
void Linkenable(const TMessageCall& c);
void Linkdisable(const TMessageCall& c);
void Glyph(const TMessageCall& c);

void Backloglayer(const TMessageCall& c);
void Writebacklog(const TMessageCall& c);
void Backlog(const TMessageCall& c);

}  // namespace message_tags

// The var queries about message layers, the backlog and fonts (message_queries.cpp).
TTagTable<CMessageState> MessageQueries();

}  // namespace velmora
