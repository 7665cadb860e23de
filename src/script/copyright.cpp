// The licence notices published to scripts as s.copyright: the engine's own
// and those of the libraries it links.
#include "script/velmora.h"

namespace velmora {

// Returns one fixed text: the engine's notice, a blank line, then one line per linked library
// giving its licence.
std::string CVelmora::Copyright() {
    // Adjacent string literals are joined into one at compile time; each notice, the last
    // included, ends with a newline.
    return "Velmora engine. Copyright (c) the Velmora developers.\n"
           "\n"
           "Simple DirectMedia Layer (SDL2). Copyright (C) 1997-2023 Sam Lantinga. zlib licence.\n"
           "zlib. Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler. zlib licence.\n"
           "libpng. Copyright (c) 1995-2023 The PNG Reference Library Authors. PNG Reference Library licence.\n"
           "libjpeg-turbo. Copyright (C) 2009-2022 D. R. Commander; portions copyright (C) 1991-2020 Thomas G. Lane,"
           " Guido Vollbeding. This software is based in part on the work of the Independent JPEG Group."
           " IJG and BSD licences.\n"
           "Boost C++ Libraries. Boost Software License 1.0.\n"
           "uchardet. Mozilla Public License 1.1 / GPL 2.0 / LGPL 2.1.\n"
           "GNU C Library (iconv). LGPL 2.1.\n"
           "Lua 5.1. Copyright (C) 1994-2012 Lua.org, PUC-Rio. MIT licence.\n"
           "LuaSocket. Copyright (C) 1999-2013 Diego Nehab. MIT licence.\n";
}

}  // namespace velmora
