#pragma once

#include <string>
#include <string_view>

#include "core/game_config.h"

namespace velmora {

// Paths inside the engine use '\' separators and the engine charset; the
// operating system here wants '/' and UTF-8. Separators are found with the
// lead-byte rule, so a Shift_JIS trail byte 0x5C stays part of its character.
// Paths the system gave (the game, save and archive paths) are already in the
// system's form and never pass through here: the engine charset cannot hold
// every name a folder may have.
std::string ToNativePath(std::string_view enginePath, int charset);

// Turns every '/' into '\' (lead-byte aware), the engine's normal form.
std::string NormalizeSeparators(std::string_view path, int charset);

// Where a path that a script gives for writing lands, as a system path.
// Relative paths start at base; the result must lie inside folder (base and
// folder are system paths). Separators of either kind, "." and ".." are
// resolved first, so that no spelling leaves the folder: a drive letter, and
// an absolute path or a ".." that ends outside the folder (or at the folder
// itself), is refused with true. The check is lexical: links inside the folder
// are the player's own.
bool JailedNativePath(std::string_view enginePath, int charset, const std::string& base,
                      const std::string& folder, std::string& nativePath);

// Where scripts start relative paths they write to.
enum class EWriteBase { SAVE_FOLDER, GAME_FOLDER };

// JailedNativePath into the game's save folder, relative paths starting at
// the save folder or at the game folder.
bool SaveFolderPath(const SGameConfig& config, std::string_view enginePath, int charset, EWriteBase base,
                    std::string& nativePath);

// What a tag logs after its message when SaveFolderPath refused a path:
// "(path: why)", in the engine charset; reading says the file was to be
// read, not written.
std::string OutsideSaveFolderNote(std::string_view enginePath, int charset, bool reading = false);

}  // namespace velmora
