// Font descriptions (BMFont XML): reading the metrics, then laying out and
// wrapping a text that touches every byte, colour codes and tabs included.
#include <cstdint>
#include <string>

#include "FontStyle.h"
#include "FuzzSupport.h"
#include "Logger.h"
#include "font/FontDescription.h"
#include "font/FontMetrics.h"
#include "font/TextLayout.h"

namespace {

std::string everyByte()
{
    std::string text = "Brimwick\tFont\n";
    for (int c = 1; c < 256; ++c)
        text += static_cast<char>(c);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    fuzz::writeFile("input.fnt", data, size);
    FontMetrics metrics;
    const auto anyPage = [](const std::string&) { return true; };
    // A logger without handlers: the reader's messages go nowhere, and no
    // engine (with its window) is needed for them.
    static Logger logger;
    if (readFontDescription("input.fnt", metrics, anyPage, logger) != 0) return 0;

    static const std::string text = everyByte();
    FontStyle style;
    TextLayout layout(metrics, text, style);
    TextLayout wrapped(metrics, TextLayout::wrap(metrics, text, style, 200), style);
    (void)layout.getSize();
    (void)wrapped.getSize();
    return 0;
}
