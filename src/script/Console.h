#pragma once

#include <string>
#include <vector>

#include "Component.h"
#include "Vec.h"

class Font;
struct GameContext;
union SDL_Event;

// The in-game console: the last lines of coloured text printed by the log
// handlers and the script runtime, shown as a translucent box over the upper
// two thirds of the screen. It opens and closes on the key that types the
// character toggleCharacter; while open it takes the keys for its command
// line, which runs a console command ("clear", "luainfo") or else Lua text in
// the current script state.
//
// Each printed piece is kept framed by the in-text colour codes that the
// bitmap fonts understand, so drawing the output colours every piece as it
// was printed.
class Console : public Component
{
public:
    // Lines kept in the output; older ones scroll away.
    static constexpr int maxLineFeeds = 30;
    // Characters kept of one line; the rest of a longer line is dropped, so
    // that a script printing huge strings cannot fill the memory.
    static constexpr int maxLineLength = 256;
    // Entered lines kept for Up and Down.
    static constexpr int maxHistory = 64;
    // The character ° in Windows-1252.
    static constexpr unsigned char toggleCharacter = 176;

    explicit Console(GameContext& context);
    // Detaches itself from the script runtime.
    ~Console() override;

    // Appends the text in the colour and drops the oldest lines beyond the
    // last maxLineFeeds line feeds. The text's own colour codes colour its
    // parts; a code cut short, an end without its beginning and what lies
    // past the kept part of a line are dropped, and colours the text leaves
    // open are ended with it, so no text colours what is printed after it.
    void print(const std::string& text, const Vec<4, float>& colour);

    bool isVisible() const { return visible; }
    void setVisible(bool show) { visible = show; }

    // Key presses: the toggle always, the command line while visible.
    void onEvent(const SDL_Event& event);
    // Draws the console when it is visible; the engine's last drawing step.
    void onRender();

    // Every piece as 0xFF, R, G, B, A, the text, 0xFE.
    const std::string& getOutput() const { return output; }
    // The command line being edited (Windows-1252 bytes) and the insertion
    // point in it.
    const std::string& getInput() const { return input; }
    int getCursor() const { return cursor; }
    // Entered lines, oldest first.
    const std::vector<std::string>& getHistory() const { return history; }

private:
    void printBanner();
    void trimOutput();
    void editLine(int key);
    void runLine();
    void showHistoryEntry();
    void printText(Font& font);

    GameContext* context;
    bool visible = false;
    std::string output;
    std::string input;
    int cursor = 0;
    std::vector<std::string> history;
    int historyIndex = -1; // the entry shown in input, -1 for none
    // Characters of the output's last line, which the next print continues.
    int lineLength = 0;
};
