#pragma once

#include <functional>
#include <string>

class Logger;
struct FontMetrics;

// Reads a BMFont description in its XML form into the metrics, logging what
// is wrong with it. The page image is the caller's: loadPage gets its path
// (beside the description) once the page is known, before the glyphs are
// read, and answers whether it could be loaded. Needs no OpenGL of its own.
//
// 0 on success, else the font load's error code: 1 unreadable file, 2 no
// <font>, 3 attributes of <common> missing, 4 no <common>, 5 the page could
// not be loaded, 6 a page without its file, 7 no page with id 0, 8 no
// <pages>, 9 no <chars>.
int readFontDescription(const std::string& file, FontMetrics& metrics,
                        const std::function<bool(const std::string&)>& loadPage, Logger& logger);
