// The options dialog on the committed layout: the settings file, live
// changes heard in the sound groups, and OK, Cancel, the close button and
// Default as a player clicks them.
#include "GuiTesting.h"

#include <filesystem>

#include "Audio.h"
#include "Options.h"
#include "Serializer.h"
#include "SoundGroup.h"
#include "XMLSerializationStream.h"

namespace {

// Every setting with the type that the options keep it in.
ParameterMap settings(float master, float sfx, float music, unsigned int shadows, float particles, bool blur)
{
    ParameterMap map;
    map.set<float>("MasterVolume", master);
    map.set<float>("SFXVolume", sfx);
    map.set<float>("MusicVolume", music);
    map.set<unsigned int>("ShadowQuality", shadows);
    map.set<float>("ParticleRate", particles);
    map.set<bool>("MotionBlurring", blur);
    return map;
}

ParameterMap defaults()
{
    return settings(0.75f, 1.0f, 1.0f, 3, 1.0f, true);
}

void writeSettings(const ParameterMap& settings)
{
    XMLSerializationStream out;
    ASSERT_EQ(Serializer::inst().serialize<ParameterMap>(settings, out), 0);
    ASSERT_EQ(out.save("game.cfg"), 0);
}

ParameterMap readSettings()
{
    XMLSerializationStream in("game.cfg");
    ParameterMap read;
    EXPECT_EQ(in.getError(), 0);
    EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(in, read), 0);
    return read;
}

// Settings other than the defaults in every key.
ParameterMap saved()
{
    return settings(0.5f, 0.25f, 0.125f, 1, 0.5f, false);
}

class OptionsTest : public test::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // as start-up makes them, before the options
        Audio& audio = engine->getAudio();
        ASSERT_NE(audio.createSoundGroup("SFX", nullptr), nullptr);
        ASSERT_NE(audio.createSoundGroup("Music", nullptr), nullptr);
    }

    void TearDown() override
    {
        options.reset();
        GuiTest::TearDown();
    }

    void open() { options = std::make_unique<Options>(*gui, *engine); }

    // Drops the options and their dialog, so that the next open starts as
    // the game's first does.
    void discard()
    {
        options.reset();
        GUI::getWindowManager().destroyWindow(GUI::getWindow("Options"));
        GUI::getWindowManager().cleanDeadPool();
    }

    Vec3f volumes() const
    {
        Audio& audio = engine->getAudio();
        return Vec3f(audio.getMasterSoundGroup()->getVolume(), audio.getSoundGroupByName("SFX")->getVolume(),
                     audio.getSoundGroupByName("Music")->getVolume());
    }

    static CEGUI::Slider& slider(const std::string& key)
    {
        return *dynamic_cast<CEGUI::Slider*>(GUI::getWindow("Options/Window/" + key));
    }

    static CEGUI::ToggleButton& checkbox()
    {
        return *dynamic_cast<CEGUI::ToggleButton*>(GUI::getWindow("Options/Window/MotionBlurring"));
    }

    static std::string text(const std::string& name)
    {
        return GUI::getWindow("Options/Window/" + name)->getText().c_str();
    }

    static bool isOpen() { return GUI::getWindow("Options")->isEffectiveVisible(); }

    std::unique_ptr<Options> options;
};

TEST_F(OptionsTest, DefaultsWithoutSettingsFile)
{
    open();
    EXPECT_EQ(options->getParameters(), defaults());
    EXPECT_EQ(volumes(), Vec3f(0.75f, 1, 1));
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(log->errors(""), 0);
}

struct BrokenFile
{
    const char* name;
    const char* contents;
};

TEST_F(OptionsTest, DefaultsForABrokenSettingsFile)
{
    const BrokenFile files[] = {
        {"empty", ""},
        {"no XML", "<Data><Object type=\"ParameterMap\">"},
        {"no Data root", "<Settings><Object type=\"float\">0.5</Object></Settings>"},
        {"no parameter map", "<Data><Object type=\"float\">0.5</Object></Data>"},
    };
    for (const BrokenFile& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(test::writeFile("game.cfg", file.contents));
        open();
        EXPECT_EQ(options->getParameters(), defaults());
        EXPECT_EQ(volumes(), Vec3f(0.75f, 1, 1));
        discard();
    }
}

TEST_F(OptionsTest, SettingsFileWins)
{
    ParameterMap file = saved();
    file.set<int>("Unknown", 7); // kept, written back on OK
    writeSettings(file);
    open();
    EXPECT_EQ(options->getParameters(), file);
    EXPECT_EQ(volumes(), Vec3f(0.5f, 0.25f, 0.125f));
}

// A hand-edited value of another type reads as that key's default, so that
// it does not turn the sound off; the other keys come from the file.
TEST_F(OptionsTest, ValueOfAnotherTypeReadsAsDefault)
{
    ParameterMap file = saved();
    file.set<double>("MasterVolume", 0.5);
    file.set<int>("ShadowQuality", 1);
    file.set("MotionBlurring", "false");
    writeSettings(file);
    open();
    ParameterMap expected = saved();
    expected.set<float>("MasterVolume", 0.75f);
    expected.set<unsigned int>("ShadowQuality", 3);
    expected.set<bool>("MotionBlurring", true);
    EXPECT_EQ(options->getParameters(), expected);
    EXPECT_EQ(volumes(), Vec3f(0.75f, 0.25f, 0.125f));
}

TEST_F(OptionsTest, ShowPutsTheSettingsInTheWidgets)
{
    ParameterMap file = saved();
    file.set<unsigned int>("ShadowQuality", 0); // the slider's own start value
    writeSettings(file);
    open();
    options->show();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(GUI::getWindow("Options/Window")->isActive());
    EXPECT_FLOAT_EQ(slider("MasterVolume").getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ(slider("SFXVolume").getCurrentValue(), 0.25f);
    EXPECT_FLOAT_EQ(slider("MusicVolume").getCurrentValue(), 0.125f);
    EXPECT_FLOAT_EQ(slider("ShadowQuality").getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ(slider("ParticleRate").getCurrentValue(), 0.5f);
    EXPECT_FALSE(checkbox().isSelected());
    EXPECT_EQ(text("ShadowQualityValue"), "0") << "a slider that did not move still has its label";
    EXPECT_EQ(text("ParticleRateValue"), "0.5");
    EXPECT_EQ(options->getParameters(), file);
}

// Every widget changes its setting at once, volumes are heard at once.
TEST_F(OptionsTest, ChangesTakeEffectLive)
{
    open();
    options->show();
    slider("MasterVolume").setCurrentValue(0.2f);
    EXPECT_FLOAT_EQ(volumes()[0], 0.2f);
    slider("SFXVolume").setCurrentValue(0.3f);
    EXPECT_FLOAT_EQ(volumes()[1], 0.3f);
    slider("MusicVolume").setCurrentValue(0.4f);
    EXPECT_FLOAT_EQ(volumes()[2], 0.4f);

    slider("ShadowQuality").setCurrentValue(2.9f);
    EXPECT_EQ(options->getParameters().get<unsigned int>("ShadowQuality"), 2u);
    EXPECT_EQ(text("ShadowQualityValue"), "2");
    // What a running level reads follows at once.
    const GameSettings& level = *options;
    EXPECT_EQ(level.getShadowQuality(), 2u);
    slider("ParticleRate").setCurrentValue(0.3f);
    EXPECT_FLOAT_EQ(options->getParameters().get<float>("ParticleRate"), 0.3f);
    EXPECT_EQ(text("ParticleRateValue"), "0.3");
    EXPECT_FLOAT_EQ(level.getParticleRate(), 0.3f);
    click("Options/Window/MotionBlurring");
    EXPECT_FALSE(options->getParameters().get<bool>("MotionBlurring"));

    EXPECT_EQ(options->getParameters(), settings(0.2f, 0.3f, 0.4f, 2, 0.3f, false));
}

// Dragging the master volume's thumb changes the volume on the way.
TEST_F(OptionsTest, DraggingTheSliderIsHeard)
{
    open();
    options->show();
    CEGUI::Window* thumb = slider("MasterVolume").getThumb();
    const CEGUI::Rectf track = slider("MasterVolume").getUnclippedOuterRect().get();
    const CEGUI::Vector2f start = centreOf(*thumb);
    moveMouse(int(start.d_x), int(start.d_y));
    mouseButton(SDL_BUTTON_LEFT, true);
    moveMouse(int(track.left()), int(start.d_y));
    const float dragged = volumes()[0];
    EXPECT_LT(dragged, 0.5f);
    EXPECT_FLOAT_EQ(dragged, slider("MasterVolume").getCurrentValue());
    mouseButton(SDL_BUTTON_LEFT, false);
    EXPECT_FLOAT_EQ(options->getParameters().get<float>("MasterVolume"), dragged);
}

TEST_F(OptionsTest, OkSavesAndCloses)
{
    open();
    options->show();
    slider("MusicVolume").setCurrentValue(0.5f);
    click("Options/Window/OK");
    EXPECT_FALSE(isOpen());
    ParameterMap expected = defaults();
    expected.set<float>("MusicVolume", 0.5f);
    EXPECT_EQ(options->getParameters(), expected);
    EXPECT_EQ(readSettings(), expected);
    EXPECT_FLOAT_EQ(volumes()[2], 0.5f);
}

// Cancel and the frame's close button both put back the settings from when
// the dialog opened, Default in between notwithstanding.
TEST_F(OptionsTest, CancelRestores)
{
    for (const char* button : {"Options/Window/Cancel", "Options/Window/__auto_closebutton__"}) {
        SCOPED_TRACE(button);
        writeSettings(saved());
        open();
        options->show();
        slider("MasterVolume").setCurrentValue(0.9f);
        checkbox().setSelected(true);
        click("Options/Window/Default");
        EXPECT_TRUE(isOpen());
        click(button);
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(options->getParameters(), saved());
        EXPECT_EQ(volumes(), Vec3f(0.5f, 0.25f, 0.125f));
        EXPECT_EQ(readSettings(), saved()) << "nothing saved";

        discard();
    }
}

TEST_F(OptionsTest, DefaultResetsAndOkSavesThem)
{
    writeSettings(saved());
    open();
    options->show();
    click("Options/Window/Default");
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(options->getParameters(), defaults());
    EXPECT_EQ(volumes(), Vec3f(0.75f, 1, 1));
    EXPECT_FLOAT_EQ(slider("MasterVolume").getCurrentValue(), 0.75f);
    EXPECT_FLOAT_EQ(slider("ShadowQuality").getCurrentValue(), 3.0f);
    EXPECT_TRUE(checkbox().isSelected());
    EXPECT_EQ(text("ShadowQualityValue"), "3");
    EXPECT_EQ(text("ParticleRateValue"), "1.0");

    click("Options/Window/OK");
    EXPECT_EQ(readSettings(), defaults());
}

// The second opening keeps what the first saved; its Cancel goes back to it.
TEST_F(OptionsTest, ShowingTheOpenDialogAgainKeepsItsBackup)
{
    writeSettings(saved());
    open();
    options->show();
    slider("MasterVolume").setCurrentValue(0.9f);
    options->show();
    EXPECT_TRUE(isOpen());
    click("Options/Window/Cancel");
    EXPECT_EQ(options->getParameters(), saved());
    EXPECT_EQ(volumes(), Vec3f(0.5f, 0.25f, 0.125f));
}

TEST_F(OptionsTest, CancelAfterAnEarlierOk)
{
    open();
    options->show();
    slider("SFXVolume").setCurrentValue(0.5f);
    click("Options/Window/OK");
    options->show();
    slider("SFXVolume").setCurrentValue(0.1f);
    click("Options/Window/Cancel");
    EXPECT_FLOAT_EQ(options->getParameters().get<float>("SFXVolume"), 0.5f);
    EXPECT_FLOAT_EQ(volumes()[1], 0.5f);
}

TEST_F(OptionsTest, CancelBeforeShowKeepsTheSettings)
{
    writeSettings(saved());
    open();
    options->cancel();
    EXPECT_EQ(options->getParameters(), saved());
    EXPECT_EQ(volumes(), Vec3f(0.5f, 0.25f, 0.125f));
}

// A save that fails is logged and said in the dialog, which stays open; the
// settings stay in use. OK once more tries again and closes the dialog
// whatever the result; the next opening starts without the message.
TEST_F(OptionsTest, AFailedSaveIsSaidInTheDialog)
{
    std::filesystem::create_directory("game.cfg");
    open();
    EXPECT_EQ(options->getParameters(), defaults());
    options->show();
    // OK pressed again at once is a second press, not a double click.
    CEGUI::System::getSingleton().getDefaultGUIContext().setMouseClickEventGenerationEnabled(false);
    const CEGUI::Window* message = GUI::getWindow("Options/Window/SaveError");
    ASSERT_NE(message, nullptr);
    EXPECT_FALSE(message->isEffectiveVisible());
    slider("MasterVolume").setCurrentValue(0.5f);
    click("Options/Window/OK");
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(message->isEffectiveVisible());
    EXPECT_NE(std::string(message->getText().c_str()).find("game.cfg"), std::string::npos);
    EXPECT_FLOAT_EQ(options->getParameters().get<float>("MasterVolume"), 0.5f);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].level, LogLevel::WARNING);
    EXPECT_EQ(log->lines[0].message, "Optionen konnten nicht in \"game.cfg\" gespeichert werden");
    EXPECT_EQ(log->lines[0].file, "Options.cpp");

    click("Options/Window/OK");
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(log->lines.size(), 2u) << "tried again";
    EXPECT_FLOAT_EQ(options->getParameters().get<float>("MasterVolume"), 0.5f);

    // Saved at the second try: the dialog closes at once.
    options->show();
    EXPECT_FALSE(message->isEffectiveVisible());
    click("Options/Window/OK");
    ASSERT_TRUE(isOpen());
    std::filesystem::remove("game.cfg");
    click("Options/Window/OK");
    EXPECT_FALSE(isOpen());
    EXPECT_FLOAT_EQ(readSettings().get<float>("MasterVolume"), 0.5f);
}

// Without its layout the dialog does nothing, but the settings still work.
TEST_F(OptionsTest, MissingLayout)
{
    writeSettings(saved());
    // the dialog looks for its layout where the game keeps it
    std::filesystem::remove("data");
    std::filesystem::create_directories("data/gui");
    for (const char* group : {"imagesets", "fonts", "schemes", "looknfeel"})
        std::filesystem::create_directory_symlink(test::dataPath(std::string("gui/") + group),
                                                  std::string("data/gui/") + group);
    std::filesystem::create_directories("data/gui/layouts");
    open();
    EXPECT_EQ(log->errors("CEGUI-Exception: "), 1);
    EXPECT_EQ(options->getParameters(), saved());
    EXPECT_EQ(volumes(), Vec3f(0.5f, 0.25f, 0.125f));
    options->show();
    options->cancel();
    EXPECT_FALSE(GUI::isAnyWindowVisible());
    EXPECT_EQ(options->getParameters(), saved());
}

} // namespace
