#pragma once

#include <string>

#include <CEGUI/String.h>

namespace CEGUI {
class Window;
}

// The one place where the game's byte strings meet CEGUI's code points.
//
// Texts from the data files (level names, descriptions, campaign names) are
// Windows-1252; names typed in the GUI come back, and are stored, as UTF-8.
// Stored names come from a file that anyone may edit, so a broken UTF-8
// sequence is taken byte by byte instead of being handed to CEGUI's decoder,
// which reads past the end of a truncated one.

CEGUI::String guiTextFromWindows1252(const std::string& text);
CEGUI::String guiTextFromUtf8(const std::string& text);
std::string utf8FromGuiText(const CEGUI::String& text);

// Shows the text as it is: CEGUI would otherwise read "[colour='...']" and
// the like in it as markup, and a stray "[" can make it throw.
void setPlainText(CEGUI::Window* window, const CEGUI::String& text);
