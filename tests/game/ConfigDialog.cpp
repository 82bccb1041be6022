// The configuration dialog's runner where it cannot open: its messages, its
// results, and nothing of its engine or GUI left behind. (The dialog as a
// player uses it is tested end to end.)
#include <cstdlib>
#include <string>

#include <CEGUI/CEGUI.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "ConfigDialog.h"
#include "ParameterMap.h"
#include "RenderTest.h"
#include "TestSupport.h"

namespace {

ParameterMap windowedSettings()
{
    ParameterMap settings = test::renderOptions();
    settings.set<bool>("Video.Windowed", true);
    return settings;
}

// Runs the dialog and returns what it printed.
std::string run(ParameterMap& settings, int& result)
{
    testing::internal::CaptureStdout();
    result = runConfigDialog(settings, windowedSettings());
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(ConfigDialog, WithoutADisplayItsEngineFails)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    ParameterMap settings = windowedSettings();
    int result = -1;
    const std::string printed = run(settings, result);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);

    EXPECT_EQ(result, configEngineFailed);
    EXPECT_NE(printed.find("Fehler beim Initialisieren der Engine\n"), std::string::npos) << printed;
    EXPECT_EQ(settings, windowedSettings()) << "no fallback without any display";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST(ConfigDialog, WithoutItsLookTheGuiFailsAndNothingIsLeft)
{
    if (!test::haveDisplay()) GTEST_SKIP() << "no display";
    // The working folder has no data\gui\: the look cannot be loaded. Twice,
    // so that the second run finds no engine and no CEGUI of the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ParameterMap settings = windowedSettings();
        int result = -1;
        const std::string printed = run(settings, result);
        EXPECT_EQ(result, configGuiFailed);
        EXPECT_NE(printed.find("Fehler bei der Initialisierung der GUI-Komponente\n"), std::string::npos)
            << printed;
        EXPECT_EQ(CEGUI::System::getSingletonPtr(), nullptr);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    }
}
