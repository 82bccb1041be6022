#pragma once

#include <string>

// The system's texts are single-byte Windows-1252; a Linux terminal expects
// UTF-8. Bytes that Windows-1252 leaves undefined become U+FFFD rather than
// C1 control characters, which a terminal might act upon.
std::string windows1252ToUtf8(const std::string& text);
