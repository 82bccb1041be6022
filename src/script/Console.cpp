#include "Console.h"

#include "ColorCodes.h"
#include "Engine.h"
#include "Font.h"
#include "FontStyle.h"
#include "GameContext.h"
#include "ScriptManager.h"
#include "Texture.h"
#include "Video.h"

#include <GL/gl.h>
#include <SDL/SDL.h>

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

Console::Console(GameContext& context) : Component(*context.engine, "Console"), context(&context)
{
    printBanner();
    connectEngineSignal(context.engine->overlayRender, &Console::onRender);
    connectEngineSignal(context.engine->sdlEvent, &Console::onEvent);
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
    bool shows = false;
    // For each colour the text has begun and not yet ended: whether its
    // code was kept, so that its end is kept or dropped alike.
    std::vector<bool> open;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool lineFull = lineLength >= maxLineLength;
        if (byte == colorCodeBegin) {
            // A code cut short by the end of the text would swallow the
            // piece's own end.
            if (text.size() - i <= static_cast<std::string::size_type>(colorCodeComponents)) continue;
            // Past the kept part of a line a colour colours nothing.
            open.push_back(!lineFull);
            if (!lineFull) kept.append(text, i, 1 + colorCodeComponents);
            i += colorCodeComponents;
            continue;
        }
        if (byte == colorCodeEnd) {
            // One that ends no colour of this text would end the piece's own.
            if (open.empty()) continue;
            if (open.back()) kept += c;
            open.pop_back();
            continue;
        }
        if (c == '\n')
            lineLength = 0;
        else if (!lineFull)
            ++lineLength;
        else
            continue;
        kept += c;
        shows = true;
    }
    // Nothing of the piece shows: its frame alone would only take up room.
    if (!shows) return;
    for (const bool wasKept : open)
        if (wasKept) kept += static_cast<char>(colorCodeEnd);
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

void Console::onEvent(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN) return;
    const auto c = static_cast<unsigned char>(event.key.keysym.unicode & 0xFF);
    // SDL 1.2 under X11 translates the Delete key to the character 127; it
    // is the key, never a character of the line.
    if (c >= 32 && c != 127) {
        if (c == toggleCharacter) {
            visible = !visible;
        } else if (visible) {
            // A typed colour code byte would colour or swallow what follows.
            const std::string typed = stripColorCodeBytes(std::string(1, static_cast<char>(c)));
            input.insert(static_cast<std::string::size_type>(cursor), typed);
            cursor += static_cast<int>(typed.size());
        }
        return;
    }
    if (visible) editLine(event.key.keysym.sym);
}

void Console::editLine(int key)
{
    const int length = static_cast<int>(input.size());
    const int last = static_cast<int>(history.size()) - 1;
    switch (key) {
    case SDLK_BACKSPACE:
        if (cursor > 0) input.erase(static_cast<std::string::size_type>(--cursor), 1);
        break;
    case SDLK_RETURN:
        runLine();
        break;
    case SDLK_DELETE:
        if (cursor < length) input.erase(static_cast<std::string::size_type>(cursor), 1);
        break;
    case SDLK_UP:
        if (historyIndex == -1)
            historyIndex = last;
        else if (historyIndex > 0)
            --historyIndex;
        if (historyIndex != -1) showHistoryEntry();
        break;
    case SDLK_DOWN:
        if (historyIndex != -1 && historyIndex != last) {
            ++historyIndex;
            showHistoryEntry();
        } else {
            historyIndex = -1;
            input.clear();
            cursor = 0;
        }
        break;
    case SDLK_HOME:
        cursor = 0;
        break;
    case SDLK_RIGHT:
        if (cursor < length) ++cursor;
        break;
    case SDLK_LEFT:
        if (cursor > 0) --cursor;
        break;
    case SDLK_END:
        cursor = length;
        break;
    default:
        break;
    }
}

void Console::showHistoryEntry()
{
    input = history[static_cast<std::size_t>(historyIndex)];
    cursor = static_cast<int>(input.size());
}

void Console::runLine()
{
    const std::string line = input;
    if (line == "clear") {
        output.clear();
        lineLength = 0;
    } else if (line == "luainfo") {
        ScriptManager::inst().printStackInfo();
    } else {
        ScriptManager::inst().executeString(line);
    }

    history.push_back(line);
    while (static_cast<int>(history.size()) > maxHistory)
        history.erase(history.begin());
    input.clear();
    cursor = 0;
    historyIndex = -1;
}

void Console::onRender()
{
    if (!visible) return;

    Video& video = context->engine->getVideo();
    video.setupProjection(Vec2f(0.0f, 0.0f), Vec2f(48.0f, 36.0f));
    video.setTexture(BasicResourceHandle<Texture>());
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // On the screen, whatever camera the game state left in the matrix.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor4f(0.0f, 0.25f, 0.0f, 0.75f);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(48.0f, 0.0f);
    glVertex2f(48.0f, 24.0f);
    glVertex2f(0.0f, 24.0f);
    glEnd();
    glColor4f(0.0f, 1.0f, 0.0f, 0.75f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(48.0f, 0.0f);
    glVertex2f(48.0f, 24.0f);
    glVertex2f(0.0f, 24.0f);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(0.0f, 23.0f);
    glVertex2f(48.0f, 23.0f);
    glEnd();

    Font* const font = context->fixedFont.get();
    if (font) printText(*font);
    glPopMatrix();
}

void Console::printText(Font& font)
{
    const Vec4f white(1.0f, 1.0f, 1.0f, 1.0f);
    const FontStyle plain;
    glPushMatrix();
    glTranslatef(0.375f, 0.375f, 0.0f);
    font.print(output, 0.75f, white, 0, plain);
    glPopMatrix();

    // The font is fixed-width: the underscore after as many blanks as
    // characters before the cursor sits under the character at the cursor.
    glPushMatrix();
    glTranslatef(0.375f, 23.125f, 0.0f);
    font.print("> " + input, 0.75f, white, 0, plain);
    font.print("  " + std::string(static_cast<std::string::size_type>(cursor), ' ') + "_", 0.75f, white, 0,
               plain);
    glPopMatrix();
}
