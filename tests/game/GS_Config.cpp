// The configuration dialog on the committed layout, clicked as a player
// does: the settings shown, the sound controls that follow each other, and
// what OK, Quit and Default leave in the settings and in "engine.cfg".
#include "GuiTesting.h"

#include <filesystem>

#include "ConfigDialog.h"
#include "GS_Config.h"
#include "Serializer.h"
#include "XMLSerializationStream.h"

namespace {

ParameterMap engineSettings(unsigned int width, unsigned int height, bool windowed, bool vsync, bool mip,
                            bool noSound, bool hardware, unsigned int quality)
{
    ParameterMap map;
    map.set<unsigned int>("Video.Width", width);
    map.set<unsigned int>("Video.Height", height);
    map.set<bool>("Video.Windowed", windowed);
    map.set<bool>("Video.VSync", vsync);
    map.set<bool>("Video.UseMIPMapping", mip);
    map.set<bool>("Audio.NoSound", noSound);
    map.set<bool>("Audio.UseHardware", hardware);
    map.set<unsigned int>("Audio.Software3DQuality", quality);
    return map;
}

// As start-up builds them.
ParameterMap defaults()
{
    return engineSettings(1024, 768, false, false, true, false, false, 1);
}

ParameterMap readEngineCfg()
{
    XMLSerializationStream in("engine.cfg");
    ParameterMap read;
    EXPECT_EQ(in.getError(), 0);
    EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(in, read), 0);
    return read;
}

class ConfigTest : public test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The test clicks faster than a player: two clicks on one box are
        // two clicks, not a double click. (A timeout of 0 would make every
        // click after the first a multi-click.)
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        context.setMouseButtonMultiClickTimeout(1e-6f);
    }

    void TearDown() override
    {
        state.reset();
        GuiTest::TearDown();
    }

    // The dialog on these settings, as its engine activates it.
    void open(const ParameterMap& edited)
    {
        settings = edited;
        state = std::make_unique<GS_Config>(*gui, *engine, settings, defaults());
        state->onEnter(ParameterMap());
        state->onActivate();
    }

    static CEGUI::ToggleButton& toggle(const std::string& name)
    {
        auto* button = dynamic_cast<CEGUI::ToggleButton*>(GUI::getWindow(name));
        EXPECT_NE(button, nullptr) << name;
        return *button;
    }

    static bool selected(const std::string& name) { return toggle(name).isSelected(); }
    static bool enabled(const std::string& name) { return !GUI::getWindow(name)->isDisabled(); }

    static CEGUI::Slider& quality()
    {
        return *dynamic_cast<CEGUI::Slider*>(GUI::getWindow("Config/Software3DSoundQuality"));
    }

    static std::string qualityLabel()
    {
        return GUI::getWindow("Config/Software3DSoundQualityValue")->getText().c_str();
    }

    ParameterMap settings;
    std::unique_ptr<GS_Config> state;
};

} // namespace

TEST_F(ConfigTest, TheLayoutHasEveryWindowTheDialogUses)
{
    open(defaults());
    for (const char* name :
         {"Config", "Config/R800x600", "Config/R1024x768", "Config/R1280x1024", "Config/Windowed",
          "Config/VSync", "Config/UseMIPMapping", "Config/NoSound", "Config/HardwareSound",
          "Config/Software3DSoundQuality", "Config/Software3DSoundQualityValue", "Config/SaveError", "Config/OK", "Config/Quit",
          "Config/Default"})
        EXPECT_NE(GUI::getWindow(name), nullptr) << name;
    EXPECT_TRUE(GUI::getWindow("Config")->isEffectiveVisible());
    EXPECT_EQ(log->errors(""), 0);
}

TEST_F(ConfigTest, ShowsTheSettings)
{
    open(engineSettings(1280, 1024, true, true, false, false, true, 2));
    EXPECT_FALSE(selected("Config/R800x600"));
    EXPECT_FALSE(selected("Config/R1024x768"));
    EXPECT_TRUE(selected("Config/R1280x1024"));
    EXPECT_TRUE(selected("Config/Windowed"));
    EXPECT_TRUE(selected("Config/VSync"));
    EXPECT_FALSE(selected("Config/UseMIPMapping"));
    EXPECT_FALSE(selected("Config/NoSound"));
    EXPECT_TRUE(selected("Config/HardwareSound"));
    EXPECT_FLOAT_EQ(quality().getCurrentValue(), 2.0f);
    EXPECT_EQ(qualityLabel(), "2");
    // hardware sound has no software quality to choose
    EXPECT_FALSE(enabled("Config/Software3DSoundQuality"));
    EXPECT_FALSE(enabled("Config/Software3DSoundQualityValue"));
    EXPECT_TRUE(enabled("Config/HardwareSound"));
}

TEST_F(ConfigTest, TheFirstStartShowsTheDefaults)
{
    open(defaults());
    EXPECT_TRUE(selected("Config/R1024x768"));
    EXPECT_FALSE(selected("Config/Windowed"));
    EXPECT_TRUE(selected("Config/UseMIPMapping"));
    EXPECT_EQ(qualityLabel(), "1") << "a slider that did not move still has its label";
    EXPECT_TRUE(enabled("Config/Software3DSoundQuality"));
}

TEST_F(ConfigTest, TheSoundControlsFollowNoSoundAndHardwareSound)
{
    struct Case
    {
        bool noSound, hardware;
        bool hardwareEnabled, qualityEnabled;
    };
    const Case cases[] = {
        {false, false, true, true},
        {false, true, true, false},
        {true, false, false, false},
        {true, true, false, false},
    };
    open(defaults());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "no sound " << c.noSound << ", hardware " << c.hardware);
        // Clicked as a player does, where a box is enabled; the hardware box
        // under "no sound" can only have been checked before.
        if (selected("Config/HardwareSound") != c.hardware) {
            if (selected("Config/NoSound")) click("Config/NoSound");
            click("Config/HardwareSound");
        }
        if (selected("Config/NoSound") != c.noSound) click("Config/NoSound");
        ASSERT_EQ(selected("Config/NoSound"), c.noSound);
        ASSERT_EQ(selected("Config/HardwareSound"), c.hardware);
        EXPECT_EQ(enabled("Config/HardwareSound"), c.hardwareEnabled);
        EXPECT_EQ(enabled("Config/Software3DSoundQuality"), c.qualityEnabled);
        EXPECT_EQ(enabled("Config/Software3DSoundQualityValue"), c.qualityEnabled);
    }
}

TEST_F(ConfigTest, TheQualityLabelFollowsTheSlider)
{
    open(defaults());
    quality().setCurrentValue(2.0f);
    EXPECT_EQ(qualityLabel(), "2");
    quality().setCurrentValue(0.0f);
    EXPECT_EQ(qualityLabel(), "0");
}

TEST_F(ConfigTest, OkSavesEverySettingAndKeepsKeysOfItsOwn)
{
    ParameterMap edited = defaults();
    edited.set<float>("Video.Gamma", 1.5f); // not the dialog's, written back unchanged
    open(edited);
    click("Config/R800x600");
    click("Config/Windowed");
    click("Config/NoSound");
    quality().setCurrentValue(2.0f);
    click("Config/OK");

    ParameterMap expected = engineSettings(800, 600, true, false, true, true, false, 2);
    expected.set<float>("Video.Gamma", 1.5f);
    EXPECT_EQ(readEngineCfg(), expected) << "the result is no setting";
    expected.set<int>("Config.Result", configAccepted);
    EXPECT_EQ(settings, expected);
}

// Start-up runs the dialog a second time on the same settings when the mode
// chosen the first time cannot be opened: the first run's result is in them
// then, and must not land in the file with the settings.
TEST_F(ConfigTest, ASecondRunSavesNoResultOfTheFirst)
{
    // Settings that hold an earlier Quit.
    ParameterMap edited = defaults();
    edited.set<int>("Config.Result", configQuit);
    open(edited);
    click("Config/Windowed");
    click("Config/OK");
    EXPECT_EQ(readEngineCfg(), engineSettings(1024, 768, true, false, true, false, false, 1));
    EXPECT_EQ(settings.get<int>("Config.Result", -1), configAccepted);

    // The dialog entered again on them, holding that OK.
    state->onEnter(ParameterMap());
    state->onActivate();
    click("Config/VSync");
    click("Config/OK");
    EXPECT_EQ(readEngineCfg(), engineSettings(1024, 768, true, true, true, false, false, 1));
    EXPECT_EQ(settings.get<int>("Config.Result", -1), configAccepted);
}

TEST_F(ConfigTest, OkKeepsAResolutionThatHasNoButton)
{
    open(engineSettings(1600, 900, true, false, true, false, false, 1));
    for (const char* name : {"Config/R800x600", "Config/R1024x768", "Config/R1280x1024"})
        EXPECT_FALSE(selected(name)) << name;
    click("Config/OK");
    EXPECT_EQ(readEngineCfg(), engineSettings(1600, 900, true, false, true, false, false, 1));
}

TEST_F(ConfigTest, QuitSavesNothing)
{
    open(defaults());
    click("Config/Windowed");
    click("Config/Quit");
    EXPECT_FALSE(std::filesystem::exists("engine.cfg"));
    EXPECT_EQ(settings.get<int>("Config.Result", -1), configQuit);
    EXPECT_FALSE(settings.get<bool>("Video.Windowed")) << "only OK takes the widgets";
}

TEST_F(ConfigTest, DefaultPutsTheDefaultsInTheSettingsAtOnce)
{
    open(engineSettings(800, 600, true, true, false, true, true, 0));
    click("Config/Default");
    EXPECT_EQ(settings, defaults());
    EXPECT_TRUE(selected("Config/R1024x768"));
    EXPECT_FALSE(selected("Config/R800x600"));
    EXPECT_FALSE(selected("Config/Windowed"));
    EXPECT_FALSE(selected("Config/NoSound"));
    EXPECT_TRUE(enabled("Config/HardwareSound"));
    EXPECT_EQ(qualityLabel(), "1");
    EXPECT_FALSE(std::filesystem::exists("engine.cfg"));
}

// Settings that cannot be kept still start the game with the chosen values,
// once the player has read why: the first OK logs the failure and says it in
// the dialog, the second tries again and goes on whatever the result.
TEST_F(ConfigTest, AFailedSaveIsSaidAndTheChoiceStillStands)
{
    // No file can replace a folder of that name.
    std::filesystem::create_directory("engine.cfg");
    open(defaults());
    // OK pressed again at once is a second press, not a double click.
    CEGUI::System::getSingleton().getDefaultGUIContext().setMouseClickEventGenerationEnabled(false);
    const CEGUI::Window* message = GUI::getWindow("Config/SaveError");
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isEffectiveVisible());
    click("Config/Windowed");
    click("Config/OK");
    EXPECT_EQ(settings.get<int>("Config.Result", -1), -1) << "the dialog is still open";
    EXPECT_TRUE(message->isEffectiveVisible());
    EXPECT_NE(std::string(message->getText().c_str()).find("engine.cfg"), std::string::npos);
    EXPECT_EQ(log->errors("Die Einstellungen konnten nicht in \"engine.cfg\" gespeichert werden"), 1);

    click("Config/OK");
    EXPECT_EQ(settings.get<int>("Config.Result", -1), configAccepted);
    EXPECT_TRUE(settings.get<bool>("Video.Windowed"));
    EXPECT_EQ(log->errors("Die Einstellungen konnten nicht in \"engine.cfg\" gespeichert werden"), 2);
    EXPECT_TRUE(std::filesystem::is_directory("engine.cfg"));
}
