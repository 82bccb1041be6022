#include "Console.h"

#include "ColorCodes.h"
#include "ScriptManager.h"

namespace {

const Vec<4, float> bannerYellow(1.0f, 1.0f, 0.25f, 1.0f);
const Vec<4, float> bannerBlue(0.25f, 0.75f, 1.0f, 1.0f);

// Calls visit with the position of every line feed until it returns false.
// The four bytes after a colour start are a colour, not text: a component of
// 10/255 is no line feed, and cutting there would tear a code apart.
template <class Visitor> void forEachLineFeed(const std::string& text, Visitor visit)
{
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == colorCodeBegin)
            i += colorCodeComponents;
        else if (text[i] == '\n' && !visit(i))
            return;
    }
}

} // namespace

Console::Console(GameContext* context, Engine& engine) : Component(engine, "Console"), context(context)
{
    printBanner();
}

Console::~Console()
{
    ScriptManager& scripts = ScriptManager::inst();
    if (scripts.getConsole() == this) scripts.setConsole(nullptr);
}

void Console::printBanner()
{
    print("***********************\n", bannerYellow);
    print("*", bannerYellow);
    print(" Brimwick Console ", bannerBlue);
    print("*\n", bannerYellow);
    print("***********************\n\n", bannerYellow);
}

void Console::print(const std::string& text, const Vec<4, float>& colour)
{
    std::string kept;
    for (const char c : stripColorCodeBytes(text)) {
        if (c == '\n')
            lineLength = 0;
        else if (lineLength < maxLineLength)
            ++lineLength;
        else
            continue;
        kept += c;
    }
    // Nothing of the piece shows: its frame alone would only take up room.
    if (kept.empty()) return;
    output += beginColor(colour);
    output += kept;
    output += endColor();
    trimOutput();
}

void Console::trimOutput()
{
    int lineFeeds = 0;
    forEachLineFeed(output, [&](std::string::size_type) {
        ++lineFeeds;
        return true;
    });
    int surplus = lineFeeds - maxLineFeeds;
    if (surplus <= 0) return;
    forEachLineFeed(output, [&](std::string::size_type position) {
        if (--surplus > 0) return true;
        output.erase(0, position + 1);
        return false;
    });
}
