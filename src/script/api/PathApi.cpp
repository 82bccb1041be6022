/*
 * Exposes getPathFilename and getPathDirectory to scripts as free functions, each a thin wrapper
 * that takes and returns a std::string.
 */
#include "PathApi.h"

#include <string>

#include "Paths.h"

#include <luabind/luabind.hpp>

namespace ScriptApi {

namespace {

std::string filenameOf(const std::string& path)
{
    return getPathFilename(path);
}

std::string directoryOf(const std::string& path)
{
    return getPathDirectory(path);
}

} // namespace

luabind::scope bindPaths()
{
    using luabind::def;
    return def("getPathFilename", &filenameOf), def("getPathDirectory", &directoryOf);
}

} // namespace ScriptApi
