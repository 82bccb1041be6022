#pragma once

#include <string>

#include "GUI.h"
#include "GuiText.h"

#include <CEGUI/CEGUI.h>

// What the GUI tests ask of a window named by its path, without failing on
// a window that is not there.
namespace test {

// Its text as UTF-8; a note in place of the text when there is no window.
inline std::string windowText(const std::string& window)
{
    CEGUI::Window* w = GUI::getWindow(window);
    return w ? utf8FromGuiText(w->getText()) : "<no window " + window + ">";
}

inline bool isWindowVisible(const std::string& window)
{
    CEGUI::Window* w = GUI::getWindow(window);
    return w && w->isEffectiveVisible();
}

inline bool isWindowEnabled(const std::string& window)
{
    CEGUI::Window* w = GUI::getWindow(window);
    return w && !w->isEffectiveDisabled();
}

} // namespace test
