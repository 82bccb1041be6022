// The real program, started as a player starts it: Brimwick in a folder of
// its own beside a link to data/, on an X server of this test's own whose
// screen is exactly the default resolution (so the full-screen dialog covers
// it and no other test's window comes between), with OpenAL Soft's null
// output. The test looks at the screen, clicks with xdotool and closes the
// window as a window manager would.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Highscores.h"
#include "RenderTest.h"
#include "Serializer.h"
#include "TestSupport.h"
#include "XMLSerializationStream.h"

// Last, for its macros (None, Bool, Status, ...) must not reach the headers
// above; and its type Font goes by another name, the engine's class Font
// having that one.
#define Font XFont
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Font

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Generous: the sanitizer build starts slowly on a loaded machine.
constexpr std::chrono::seconds patience(60);
constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

const std::string program = test::binaryDir() + "/bin/Brimwick";

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The environment of this process with these variables replaced (an empty
// value removes the variable).
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        bool replaced = false;
        for (const auto& [name, value] : changes)
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        if (!replaced) result.push_back(variable);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// A child process; stdout and stderr go to the named file, if any.
pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> env, const std::string& output,
            int displayFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or 128 + the signal that ended it, or -1 when it is still
// running after the timeout (it is killed then).
int waitForExit(pid_t pid, std::chrono::milliseconds timeout = patience)
{
    int status = 0;
    const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An Xvfb of our own on a display number of its choice.
class XServer
{
public:
    explicit XServer(int width = screenWidth, int height = screenHeight) : width(width), height(height)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        // -wr: a white root, so that the game's black screen is told apart
        // from no window at all.
        pid =
            spawn({"Xvfb", "-displayfd", "3", "-noreset", "-wr", "-nolisten", "tcp", "+extension", "GLX",
                   "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"},
                  environment({}), "xvfb.log", fds[1]);
        close(fds[1]);
        // The number comes in two writes, the digits and the line end; the
        // pipe must stay open until both are through, or the server quits.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char chunk[16];
        ssize_t got = 0;
        while (pid > 0 && number.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 &&
               (got = read(fds[0], chunk, sizeof chunk)) > 0)
            number.append(chunk, static_cast<std::size_t>(got));
        close(fds[0]);
        if (number.find('\n') != std::string::npos) name = ":" + number.substr(0, number.find('\n'));
        if (name.empty()) {
            problem = "Xvfb did not start:\n" + test::readFile("xvfb.log");
            return;
        }
        // The server may still refuse the first connections on a busy machine.
        waitUntil([this] { return (display = XOpenDisplay(name.c_str())) != nullptr; },
                  std::chrono::seconds(20));
        if (!display) problem = "no connection to the display " + name + ":\n" + test::readFile("xvfb.log");
    }
    ~XServer()
    {
        if (display) XCloseDisplay(display);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    Window root() const { return DefaultRootWindow(display); }

    // The top-level window of that title that is on the screen (the
    // program's managed window, viewable when it runs in a window), or any
    // window of that title when it need not be viewable.
    Window findWindow(const char* title) const
    {
        Window rootWindow, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display, root(), &rootWindow, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // The screen as a frame (what a player sees), for pixel checks.
    test::Frame grab() const
    {
        test::Frame frame;
        XImage* image = XGetImage(display, root(), 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image) return frame;
        frame.width = width;
        frame.height = height;
        frame.rgba.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                frame.rgba.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
                frame.rgba.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
                frame.rgba.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
                frame.rgba.push_back(255);
            }
        }
        XDestroyImage(image);
        return frame;
    }

    // What a window manager sends when the player closes the window.
    void closeWindow(Window window) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    int width, height;
    pid_t pid = -1;
    std::string name;
    Display* display = nullptr;
    std::string problem; // why there is no display
};

// Where the dialog's controls are on the 1024 x 768 screen.
struct Point
{
    int x, y;
};
constexpr Point okButton{319, 611};
// Beenden of the dialog in a window of 800 x 600 in the top left corner.
constexpr Point quitButton800{397, 474};
constexpr Point okButton800{251, 474};
constexpr Point quitButton{509, 611};
constexpr Point windowedBox{510, 238};
// Inside the orange title bar of the dialog's frame.
constexpr Point dialogTitle{770, 113};
// Top left, clear of the dialog: grey behind the dialog, black in the game.
constexpr Point corner{5, 5};

bool isDialog(const test::Frame& frame)
{
    const Vec4i title = frame.at(dialogTitle.x, dialogTitle.y);
    return test::pixelIs(frame, corner.x, corner.y, Vec3i(191, 191, 191), 8) && title[0] > 200 &&
           title[1] > 130 && title[1] < 210 && title[2] < 100;
}

// The game's window: neither the dialog nor the white root of no window.
bool isGame(const test::Frame& frame)
{
    return !isDialog(frame) && !test::pixelIs(frame, corner.x, corner.y, Vec3i(255, 255, 255), 8);
}

// The first level: the cave over most of the screen, mostly dark (not the
// black of the loading screen, not the grey of the dialog), and the red of
// the ship near the middle.
bool isLevel(const test::Frame& frame)
{
    int samples = 0, lit = 0, dark = 0;
    for (int y = 8; y < frame.height; y += 16) {
        for (int x = 8; x < frame.width; x += 16) {
            const Vec4i p = frame.at(x, y);
            const int sum = p[0] + p[1] + p[2];
            ++samples;
            if (sum >= 30) ++lit;
            if (sum < 300) ++dark;
        }
    }
    if (lit * 10 < samples * 9 || dark * 2 < samples) return false;
    for (int y = screenHeight / 2 - 120; y < screenHeight / 2 + 120; ++y) {
        for (int x = screenWidth / 2 - 120; x < screenWidth / 2 + 120; ++x) {
            const Vec4i p = frame.at(x, y);
            if (p[0] > 180 && p[1] < 90 && p[2] < 90) return true;
        }
    }
    return false;
}

// A room of a level: walls and background in many colours, neither the
// black of the loading screen nor a flat grey.
bool isRoom(const test::Frame& frame)
{
    std::vector<int> colours;
    for (int y = 8; y < frame.height; y += 24) {
        for (int x = 8; x < frame.width; x += 24) {
            const Vec4i p = frame.at(x, y);
            colours.push_back((p[0] / 32) * 64 + (p[1] / 32) * 8 + p[2] / 32);
        }
    }
    std::sort(colours.begin(), colours.end());
    return std::unique(colours.begin(), colours.end()) - colours.begin() >= 8;
}

// Where the menus' controls are on the 1024 x 768 screen.
constexpr Point startGameButton{256, 652};
constexpr Point menuQuitButton{768, 650};
constexpr Point playButton{163, 656};
constexpr Point selectionBackButton{353, 656};
constexpr Point completedQuitButton{705, 624};
// Inside the orange title bars of the level selection and of the level
// completion, each clear of the other's frame, and on the orange of buttons
// beside their captions.
constexpr Point selectionTitle{150, 75};
constexpr Point completedTitle{300, 98};
constexpr Point startGameEdge{140, 640};
constexpr Point menuQuitEdge{660, 640};
constexpr Point playEdge{95, 645};

bool isOrange(const test::Frame& frame, Point at)
{
    const Vec4i p = frame.at(at.x, at.y);
    return p[0] > 200 && p[1] > 130 && p[1] < 210 && p[2] < 100;
}

// Where a point of the 1024 x 768 screen lies on a screen of the frame's
// size, for the menus: their layouts are relative to the game's window, which
// fills the screen.
Point scaled(const test::Frame& frame, Point at)
{
    return Point{at.x * frame.width / screenWidth, at.y * frame.height / screenHeight};
}

// The main menu's three buttons, no dialog over them.
bool isMainMenu(const test::Frame& frame)
{
    return !isDialog(frame) && isOrange(frame, scaled(frame, startGameEdge)) &&
           isOrange(frame, scaled(frame, menuQuitEdge)) && !isOrange(frame, scaled(frame, selectionTitle));
}

bool isLevelSelection(const test::Frame& frame)
{
    return !isDialog(frame) && isOrange(frame, selectionTitle) && isOrange(frame, playEdge);
}

bool isLevelCompleted(const test::Frame& frame)
{
    return isOrange(frame, completedTitle) && !isOrange(frame, selectionTitle);
}

// The program's options for the sanitizer build, if it is one: no leak
// check at exit. Every window leaves a few blocks in libX11 and Mesa behind,
// and the leak report would turn every exit code into 1; this test is about
// the exit codes. Memory errors still end the program with a report.
std::string sanitizerOptions(bool leakCheck = false)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return (options && *options ? std::string(options) + ":" : std::string()) +
           (leakCheck ? "detect_leaks=1" : "detect_leaks=0");
}

// LeakSanitizer's options for a run that checks for leaks: the suppressions
// the test command gives, and an exit code of its own for a leak.
std::string leakOptions()
{
    const char* options = std::getenv("LSAN_OPTIONS");
    return (options && *options ? std::string(options) + ":" : std::string()) + "exitcode=23";
}

// UBSan's options for the program, in the sanitizer build: those of the test
// command (which halts on a report), and an exit code of its own, so that
// undefined behaviour is not taken for the 1 of a closed window.
std::string undefinedOptions()
{
    const char* options = std::getenv("UBSAN_OPTIONS");
    return options && *options ? std::string(options) + ":exitcode=24" : std::string();
}

ParameterMap engineSettings(unsigned int width, unsigned int height, bool windowed)
{
    ParameterMap map;
    map.set<unsigned int>("Video.Width", width);
    map.set<unsigned int>("Video.Height", height);
    map.set<bool>("Video.Windowed", windowed);
    map.set<bool>("Video.VSync", false);
    map.set<bool>("Video.UseMIPMapping", true);
    map.set<bool>("Audio.NoSound", false);
    map.set<bool>("Audio.UseHardware", false);
    map.set<unsigned int>("Audio.Software3DQuality", 1);
    return map;
}

void writeEngineCfg(const ParameterMap& settings)
{
    XMLSerializationStream out;
    ASSERT_EQ(Serializer::inst().serialize<ParameterMap>(settings, out), 0);
    ASSERT_EQ(out.save("engine.cfg"), 0);
}

ParameterMap readEngineCfg()
{
    XMLSerializationStream in("engine.cfg");
    ParameterMap read;
    EXPECT_EQ(in.getError(), 0);
    EXPECT_EQ(Serializer::inst().deserialize<ParameterMap>(in, read), 0);
    return read;
}

// One server for every test of the program, ended with the program.
XServer& sharedServer()
{
    static XServer server;
    return server;
}

class EndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        server = &sharedServer();
        ASSERT_NE(server->display, nullptr) << server->problem;
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is not built";
        // A scratch folder per test, holding only what a player's has.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string folder = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : folder)
            if (c == '/') c = '_';
        std::filesystem::create_directory(folder);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        test::linkDataDirectory();
    }

    void TearDown() override
    {
        if (game > 0) waitForExit(game, std::chrono::milliseconds(0));
        if (!previous.empty()) std::filesystem::current_path(previous);
    }

    // Starts the program with these arguments after its own path; without
    // a display when display is false. The sanitizer build checks for leaks
    // at exit only when asked to.
    void start(std::vector<std::string> arguments = {}, bool display = true, bool leakCheck = false)
    {
        arguments.insert(arguments.begin(), program);
        game = spawn(arguments,
                     environment({{"DISPLAY", display ? server->name : ""},
                                  {"ALSOFT_DRIVERS", soundDrivers},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                  {"ASAN_OPTIONS", sanitizerOptions(leakCheck)},
                                  {"LSAN_OPTIONS", leakOptions()},
                                  {"UBSAN_OPTIONS", undefinedOptions()}}),
                     "out.txt");
        ASSERT_GT(game, 0);
    }

    int exitCode()
    {
        const int code = waitForExit(game);
        game = -1;
        return code;
    }

    std::string output() const { return test::readFile("out.txt"); }

    // Waits for the screen to show what the check looks for; a screen that
    // never does is saved as a picture for the failure message.
    testing::AssertionResult showsWithin(const std::function<bool(const test::Frame&)>& check,
                                         const char* what)
    {
        test::Frame frame;
        if (waitUntil([&] {
                frame = server->grab();
                return frame.width != 0 && check(frame);
            }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the screen never showed " << what << "; last screen in "
               << test::saveFrame(frame, std::string("EndToEnd-") + what) << "; output:\n"
               << output();
    }

    // A left click as xdotool gives it: the pointer moves there first, so
    // that the program knows where the button goes down.
    void click(Point at)
    {
        std::vector<std::string> env = environment({{"DISPLAY", server->name}});
        const pid_t xdotool =
            spawn({"xdotool", "mousemove", std::to_string(at.x + 3), std::to_string(at.y + 3), "mousemove",
                   std::to_string(at.x), std::to_string(at.y), "click", "1"},
                  env, "");
        ASSERT_GT(xdotool, 0) << "xdotool cannot be started";
        ASSERT_EQ(waitForExit(xdotool), 0) << "xdotool failed";
    }

    void closeTheWindow()
    {
        const Window window = server->findWindow("Brimwick");
        ASSERT_NE(window, 0u) << "no window named Brimwick";
        server->closeWindow(window);
    }

    // Keys as xdotool gives them to the window under the pointer.
    void keys(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const pid_t xdotool = spawn(command, environment({{"DISPLAY", server->name}}), "");
        ASSERT_GT(xdotool, 0) << "xdotool cannot be started";
        ASSERT_EQ(waitForExit(xdotool), 0) << "xdotool failed";
    }

    // A data folder of the player's with levels of this test's own: the
    // shipped first level alone in a campaign, so that it is the one the
    // level selection offers first.
    void useOwnCampaign()
    {
        namespace fs = std::filesystem;
        fs::remove("data");
        test::makeDataWithOwnLevels();
        fs::create_directories("data/levels/tutorial");
        fs::copy_file(test::sourceDir() + "/data/levels/tutorial/first.level", "data/levels/tutorial/first.level");
        ASSERT_TRUE(test::writeFile("data/levels/solo.campaign",
                                    "<Campaign name=\"Solo\"><Levels><Level>tutorial\\first.level</Level>"
                                    "</Levels></Campaign>"));
    }

    // From the start to the first level through the main menu and the level
    // selection.
    void playTheFirstLevel()
    {
        ASSERT_TRUE(showsWithin(isMainMenu, "the main menu"));
        click(startGameButton);
        ASSERT_TRUE(showsWithin(isLevelSelection, "the level selection"));
        click(playButton);
        ASSERT_TRUE(showsWithin(isLevel, "the first level"));
    }

    XServer* server = nullptr;
    std::filesystem::path previous;
    pid_t game = -1;
    // OpenAL Soft's outputs for the program: its null output unless a test
    // takes the sound device away.
    std::string soundDrivers = "null";
};

} // namespace

TEST_F(EndToEndTest, TheFirstStartOpensTheDialogAndQuitLeavesNoFile)
{
    start();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    click(quitButton);
    EXPECT_EQ(exitCode(), 0) << output();
    EXPECT_FALSE(std::filesystem::exists("engine.cfg"));
}

TEST_F(EndToEndTest, ClosingTheDialogEndsTheProgramWithZero)
{
    start();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 0) << output();
    EXPECT_FALSE(std::filesystem::exists("engine.cfg"));
}

TEST_F(EndToEndTest, OkSavesTheChoiceAndTheGameStartsWithIt)
{
    start();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    click(windowedBox);
    click(okButton);
    ASSERT_TRUE(waitUntil([] { return std::filesystem::exists("engine.cfg"); })) << output();
    EXPECT_EQ(readEngineCfg(), engineSettings(1024, 768, true));

    ASSERT_TRUE(showsWithin(isGame, "the game"));
    // the game runs in the chosen window, which a window manager would manage
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(server->display, server->findWindow("Brimwick"), &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
}

struct CommandLine
{
    const char* name;
    std::vector<std::string> arguments;
    bool opensTheDialog;
};

class CommandLineTest : public EndToEndTest, public testing::WithParamInterface<CommandLine>
{
};

// With a readable "engine.cfg" only an argument that is "-config", whole and
// in that case, brings the dialog; the game starts otherwise.
TEST_P(CommandLineTest, ConfigInAnyPositionOpensTheDialog)
{
    const ParameterMap settings = engineSettings(1024, 768, true);
    writeEngineCfg(settings);
    const std::string saved = test::readFile("engine.cfg");

    start(GetParam().arguments);
    if (GetParam().opensTheDialog) {
        ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
        click(quitButton);
        EXPECT_EQ(exitCode(), 0) << output();
    } else {
        ASSERT_TRUE(showsWithin(isGame, "the game"));
        closeTheWindow();
        EXPECT_EQ(exitCode(), 1) << output();
    }
    EXPECT_EQ(test::readFile("engine.cfg"), saved);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest,
                         testing::Values(CommandLine{"Alone", {"-config"}, true},
                                         CommandLine{"Second", {"a", "-config", "b"}, true},
                                         CommandLine{"Last", {"a", "b", "-config"}, true},
                                         CommandLine{"None", {}, false},
                                         CommandLine{"OtherCase", {"-Config"}, false},
                                         CommandLine{"Longer", {"-configure"}, false}),
                         [](const testing::TestParamInfo<CommandLine>& info) { return info.param.name; });

TEST_F(EndToEndTest, AModeThatCannotBeOpenedFallsBackToAWindow)
{
    // a full screen larger than the screen
    writeEngineCfg(engineSettings(1280, 1024, false));
    start({"-config"});
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    click(okButton);
    ASSERT_TRUE(showsWithin(isGame, "the game"));
    EXPECT_EQ(readEngineCfg(), engineSettings(1024, 768, true));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    EXPECT_NE(output().find("WARNING: Video-Modus 1280x1024 nicht verf\xC3\xBCgbar"), std::string::npos)
        << output();
}

// Settings that cannot be kept are no reason to refuse the game: the dialog
// says so at the first OK, and the second starts the game with the chosen
// ones, the failure in the log, and it can be played.
TEST_F(EndToEndTest, ASaveThatFailsStillStartsTheGameWithTheChoice)
{
    // No file can replace a folder of that name; nor can it be read.
    std::filesystem::create_directory("engine.cfg");
    useOwnCampaign();
    start();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    click(windowedBox);
    click(okButton);
    ASSERT_TRUE(waitUntil([this] { return output().find("gespeichert werden") != std::string::npos; }))
        << output();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog, saying why"));
    // Elsewhere on the button: on the same spot at once, the GUI takes the
    // second press for a double click.
    click(Point{okButton.x + 50, okButton.y});
    playTheFirstLevel();
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(server->display, server->findWindow("Brimwick"), &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable) << "the chosen window mode";
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    EXPECT_NE(output().find("ERROR: Die Einstellungen konnten nicht in \"engine.cfg\" gespeichert werden"),
              std::string::npos)
        << output();
    EXPECT_TRUE(std::filesystem::is_directory("engine.cfg"));
}

TEST_F(EndToEndTest, WithoutADisplayTheEngineFails)
{
    for (const bool haveSettings : {false, true}) {
        SCOPED_TRACE(haveSettings ? "with engine.cfg (the game's engine)" : "without (the dialog's engine)");
        std::filesystem::remove("engine.cfg");
        if (haveSettings) writeEngineCfg(engineSettings(1024, 768, true));
        start({}, false);
        EXPECT_EQ(exitCode(), 1) << output();
        EXPECT_NE(output().find("Fehler beim Initialisieren der Engine\n"), std::string::npos) << output();
    }
}

TEST_F(EndToEndTest, TheGameDrawsItsFirstLevelAndClosingTheWindowEndsWithOne)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    useOwnCampaign();
    start();
    playTheFirstLevel();
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    EXPECT_EQ(output().find("ERROR"), std::string::npos) << output();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build only: the shut-down after a level frees what the game
// made. The blocks that libX11 and Mesa keep are suppressed through the
// LSAN_OPTIONS of the test command; a leak of ours ends the program with
// LeakSanitizer's exit code instead of the closed window's 1.
TEST_F(EndToEndTest, TheShutDownAfterALevelLeavesNoLeak)
{
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_TRUE(options && std::string(options).find("suppressions=") != std::string::npos)
        << "run through tools/test.sh, which names the suppressions";
    writeEngineCfg(engineSettings(1024, 768, true));
    useOwnCampaign();
    start({}, true, true);
    playTheFirstLevel();
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    EXPECT_EQ(output().find("LeakSanitizer"), std::string::npos) << output();
}
#endif

TEST_F(EndToEndTest, ACrashWritesTheReportAndEndsWithOne)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    start();
    ASSERT_TRUE(showsWithin(isGame, "the game"));
    // To the main thread, where the game runs: a signal to the process may
    // land in any of SDL's threads, whose stack holds nothing of ours.
    ASSERT_EQ(syscall(SYS_tgkill, game, game, SIGSEGV), 0);
    EXPECT_EQ(exitCode(), 1) << output();

    const std::string stars(50, '*');
    const std::string header = stars + "\nAn exception was thrown!\nException code: 3221225477\n" +
                               "Printing stack trace ...\n" + stars + "\n\n";
    const std::string report = test::readFile("crash.txt");
    EXPECT_EQ(report.substr(0, header.size()), header);
    // The program's own frames have their names: it exports its symbols.
    EXPECT_NE(report.find("runGame", header.size()), std::string::npos) << report;
    EXPECT_NE(output().find("Writing crash information to \"crash.txt\" ...\n"), std::string::npos)
        << output();
}

// The arena's evolution from the command line: the nets load, each one's mean
// is printed on a line of its own (one pass each: no dots), and the arena
// ends the program by itself after the last net.
TEST_F(EndToEndTest, TheTestArenaRatesItsNetsAndEndsWithZero)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    std::filesystem::create_directory("nets");
    for (const char* name : {"nets/eraser.000", "nets/eraser.001"})
        std::filesystem::copy_file(test::sourceDir() + "/tests/fixtures/nets/pass_12x2.net", name);
    start({"-testarena", "Mode=Evolution", "BaseNetFilename=nets\\eraser", "StartPopulation=2"});
    EXPECT_EQ(exitCode(), 0) << output();

    const std::string out = output();
    const std::size_t first = out.find("Lade nets\\eraser.000 ...\n");
    const std::size_t second = out.find("Lade nets\\eraser.001 ...\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    int means = 0;
    for (std::size_t at = out.find("\n *** Durchschnitt: "); at != std::string::npos;
         at = out.find("\n *** Durchschnitt: ", at + 1))
        ++means;
    EXPECT_EQ(means, 2) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(EndToEndTest, TheTestArenaShowsItsRoomToPlayIn)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    start({"-testarena"});
    ASSERT_TRUE(showsWithin(isRoom, "the arena's room"));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    EXPECT_EQ(output().find("ERROR"), std::string::npos) << output();
}

// A whole session: the first level from the menu, finished through the
// debug key that blows its target up, a name for the records, back to the
// menu and out of the game.
TEST_F(EndToEndTest, AFinishedLevelKeepsTheNameAndQuitFromTheMenuEndsWithZero)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    useOwnCampaign();
    start();
    playTheFirstLevel();

    keys({"key", "F8"});
    ASSERT_TRUE(showsWithin(isLevelCompleted, "the level completion"));
    // The offered name is selected: typing replaces it.
    keys({"type", "Ada"});
    keys({"key", "Return"});
    Highscores& store = Highscores::inst();
    ASSERT_TRUE(waitUntil([&] {
        store.load();
        return !store.getEntries("tutorial\\first.level").empty();
    })) << output();

    click(completedQuitButton);
    // The level selection is still open when the player comes back.
    ASSERT_TRUE(showsWithin(isLevelSelection, "the level selection again"));
    click(selectionBackButton);
    ASSERT_TRUE(showsWithin(isMainMenu, "the main menu again"));
    click(menuQuitButton);
    EXPECT_EQ(exitCode(), 0) << output();
    EXPECT_EQ(output().find("ERROR"), std::string::npos) << output();

    store.load();
    const std::vector<HighscoreEntry> entries = store.getEntries("tutorial\\first.level");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Ada");
    EXPECT_TRUE(store.isLevelCompleted("tutorial\\first.level"));
}

// Return on the box as it comes up, with the prompt still in it, is not a
// name: nothing is stored, and the box still takes the player's own.
TEST_F(EndToEndTest, ReturnOnTheUntouchedNameBoxStoresNoName)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    useOwnCampaign();
    start();
    playTheFirstLevel();

    keys({"key", "F8"});
    ASSERT_TRUE(showsWithin(isLevelCompleted, "the level completion"));
    keys({"key", "Return"});
    keys({"type", "Ada"});
    keys({"key", "Return"});
    Highscores& store = Highscores::inst();
    ASSERT_TRUE(waitUntil([&] {
        store.load();
        return !store.getEntries("tutorial\\first.level").empty();
    })) << output();
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();

    store.load();
    const std::vector<HighscoreEntry> entries = store.getEntries("tutorial\\first.level");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Ada");
}

// A machine without a sound device: OpenAL Soft offered no output it knows.
// The game starts silent, says so once and how to switch the sound off.
TEST_F(EndToEndTest, WithoutASoundDeviceTheGameStartsSilentWithOneWarning)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    soundDrivers = "no-such-output";
    start();
    ASSERT_TRUE(showsWithin(isGame, "the game"));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    const std::string out = output();
    const std::string warning = "WARNING: Kein Audioger\xC3\xA4t verf\xC3\xBCgbar";
    const std::size_t first = out.find(warning);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << "one warning:\n" << out;
    EXPECT_NE(out.find("\"Kein Sound\" im Konfigurationsdialog"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("Fehler beim Initialisieren der Engine"), std::string::npos) << out;
}

struct UnopenableMode
{
    const char* name;
    unsigned int width, height;
    bool windowed;
};

class UnopenableModeTest : public EndToEndTest, public testing::WithParamInterface<UnopenableMode>
{
};

// A resolution in "engine.cfg" that no window can have is treated as a
// damaged file: the dialog opens (in a window at the default size) instead of
// a start that fails every time, and its OK starts the game.
TEST_P(UnopenableModeTest, BringsTheDialogAndOkStartsTheGame)
{
    const UnopenableMode& c = GetParam();
    writeEngineCfg(engineSettings(c.width, c.height, c.windowed));
    start();
    ASSERT_TRUE(showsWithin(isDialog, "the dialog"));
    click(okButton);
    ASSERT_TRUE(showsWithin(isGame, "the game"));
    EXPECT_EQ(readEngineCfg(), engineSettings(1024, 768, true));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
}

INSTANTIATE_TEST_SUITE_P(Modes, UnopenableModeTest,
                         testing::Values(UnopenableMode{"TooWide", 20000, 768, true},
                                         UnopenableMode{"Largest", 4294967295u, 4294967295u, false},
                                         // SDL opens it, no screen shows it
                                         UnopenableMode{"LargerThanTheScreen", 16383, 16383, true}),
                         [](const testing::TestParamInfo<UnopenableMode>& info) { return info.param.name; });

// Whether the dialog's OK button shows in the lower left of an 800 x 600
// window in the top left corner of the screen: enough of its orange.
bool showsOkAt800x600(const test::Frame& frame)
{
    int orange = 0;
    for (int y = 450; y < 600; ++y)
        for (int x = 0; x < 300; ++x)
            orange += isOrange(frame, Point{x, y}) ? 1 : 0;
    return orange > 1500;
}

// At 800 x 600 the dialog fits its window, and OK is there to be clicked.
TEST_F(EndToEndTest, At800x600TheDialogsButtonsAreOnTheWindow)
{
    writeEngineCfg(engineSettings(800, 600, true));
    start({"-config"});
    ASSERT_TRUE(showsWithin(showsOkAt800x600, "the OK button at 800 x 600"));
    click(quitButton800);
    EXPECT_EQ(exitCode(), 0) << output();
}

// On a screen of 800 x 600 the first start's full screen at the default
// resolution cannot be had: the dialog falls back to a window the screen
// holds, not to one whose buttons lie below the screen's edge.
TEST_F(EndToEndTest, OnASmallScreenTheDialogOpensInAWindowThatFits)
{
    XServer small(800, 600);
    ASSERT_NE(small.display, nullptr) << small.problem;
    server = &small;
    start();
    ASSERT_TRUE(showsWithin(showsOkAt800x600, "the OK button on the small screen"));
    click(okButton800);
    ASSERT_TRUE(waitUntil([] { return std::filesystem::exists("engine.cfg"); })) << output();
    EXPECT_EQ(readEngineCfg(), engineSettings(800, 600, true));
    // The game's window: neither the dialog's grey nor the white root.
    const auto smallGame = [](const test::Frame& frame) {
        return !showsOkAt800x600(frame) && !test::pixelIs(frame, 5, 5, Vec3i(191, 191, 191), 8) &&
               !test::pixelIs(frame, 5, 5, Vec3i(255, 255, 255), 8);
    };
    ASSERT_TRUE(showsWithin(smallGame, "the game on the small screen"));
    // Past the loading screen, on to the menu, laid out on the small window.
    ASSERT_TRUE(showsWithin(isMainMenu, "the main menu on the small screen"));
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
    server = nullptr;
}

// Magenta from the arena's marker text, in the middle of the screen.
bool showsTheMarker(const test::Frame& frame)
{
    int count = 0;
    for (int y = screenHeight / 2 - 100; y < screenHeight / 2 + 100; ++y) {
        for (int x = screenWidth / 2 - 200; x < screenWidth / 2 + 200; ++x) {
            const Vec4i p = frame.at(x, y);
            if (p[0] > 200 && p[1] < 80 && p[2] > 200) ++count;
        }
    }
    return count >= 40;
}

// Play mode can be flown: ten seconds of the level's own time after it
// began, a frame still shows its room, not the white and then flat grey of
// a level that ended itself. The arena's copy here differs from the shipped
// one only by a script that writes a magenta marker at the ten seconds of
// level time, so the test waits for the game's clock, whatever the machine's
// speed, and a level that ends before never shows the marker.
TEST_F(EndToEndTest, TheTestArenaStillShowsItsRoomAfterTenSeconds)
{
    writeEngineCfg(engineSettings(1024, 768, true));
    test::makeDataWithOwnLevels();
    std::string arena = test::readFile(test::dataPath("test_arena.xml"));
    const std::string::size_type end = arena.rfind("</Level>");
    ASSERT_NE(end, std::string::npos) << arena;
    arena.insert(end, "    <Script><![CDATA[\n"
                      "runThread(function()\n"
                      "    sleep(10)\n"
                      "    level:addText(\"##########\", level.cameraPosition, Vec4r(1, 0, 1, 1), 4, 1000)\n"
                      "end)\n"
                      "]]></Script>\n");
    std::filesystem::remove("data/test_arena.xml");
    ASSERT_TRUE(test::writeFile("data/test_arena.xml", arena));
    start({"-testarena"});
    ASSERT_TRUE(showsWithin(isRoom, "the arena's room"));
    ASSERT_TRUE(showsWithin(showsTheMarker, "the marker of ten seconds of level time"));
    const test::Frame frame = server->grab();
    EXPECT_TRUE(isRoom(frame)) << "the room is gone; the screen is in "
                               << test::saveFrame(frame, "EndToEnd-arena-after-10s") << "\n"
                               << output();
    closeTheWindow();
    EXPECT_EQ(exitCode(), 1) << output();
}
