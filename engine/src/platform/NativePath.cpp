/*
 * Turns backslash separators into forward slashes; every other character stays unchanged.
 */
#include <algorithm>

#include "Paths.h"

std::string toNativePath(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}
