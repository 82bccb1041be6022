#pragma once

#include <string>

#include "Component.h"
#include "Vec.h"

class Engine;
class GameContext;

// The in-game console: the last lines of coloured text printed by the log
// handlers and the script runtime. Each printed piece is kept framed by the
// in-text colour codes that the bitmap fonts understand, so drawing the output
// colours every piece as it was printed.
//
// This is the console's text store. Drawing it, opening it on its key and the
// command line with its history come with the rest of the console, as does
// taking the engine from the game context instead of beside it.
class Console : public Component
{
public:
    // Lines kept in the output; older ones scroll away.
    static constexpr int maxLineFeeds = 30;
    // Characters kept of one line; the rest of a longer line is dropped, so
    // that a script printing huge strings cannot fill the memory.
    static constexpr int maxLineLength = 256;

    Console(GameContext* context, Engine& engine);
    // Detaches itself from the script runtime.
    ~Console() override;

    // Appends the text in the colour and drops the oldest lines beyond the
    // last maxLineFeeds line feeds. The text's own colour code bytes are
    // dropped: the piece keeps the colour it is printed in.
    void print(const std::string& text, const Vec<4, float>& colour);

    // Every piece as 0xFF, R, G, B, A, the text, 0xFE.
    const std::string& getOutput() const { return output; }

private:
    void printBanner();
    void trimOutput();

    GameContext* context;
    std::string output;
    // Characters of the output's last line, which the next print continues.
    int lineLength = 0;
};
