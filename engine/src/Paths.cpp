#include "Paths.h"

std::string getPathDirectory(const std::string& path)
{
    const std::string::size_type separator = path.rfind('\\');
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string getPathFilename(const std::string& path)
{
    const std::string::size_type separator = path.rfind('\\');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string removeExtension(const std::string& path)
{
    return path.substr(0, path.rfind('.'));
}

namespace {

// A part that is a drive and nothing else ("C:"), as a Windows path begins
// with one ("C:\\Windows"). A colon anywhere else is a plain character of
// the name.
bool isDrive(const std::string& name, std::string::size_type start, std::string::size_type length)
{
    if (length != 2 || name[start + 1] != ':') return false;
    const char letter = name[start];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

} // namespace

bool staysInFolder(const std::string& name)
{
    if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
    if (name.find('\0') != std::string::npos) return false;
    // Walked part by part as the file system would: ".." steps back out of
    // the part before it, "." and empty parts stay where they are. The name
    // leaves the folder when it steps out of the folder itself, and names
    // no entry of it when it ends on the folder.
    std::size_t depth = 0;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = name.find_first_of("\\/", start);
        const std::string::size_type stop = end == std::string::npos ? name.size() : end;
        const std::string::size_type length = stop - start;
        if (isDrive(name, start, length)) return false;
        if (name.compare(start, length, "..") == 0) {
            if (depth == 0) return false;
            --depth;
        } else if (length != 0 && name.compare(start, length, ".") != 0) {
            ++depth;
        }
        if (end == std::string::npos) return depth > 0;
        start = end + 1;
    }
}

bool staysInDataFolder(const std::string& path)
{
    // Either slash after "data": a script written with the file system's
    // own separator names the same file.
    static const std::string dataFolder = "data";
    return path.size() > dataFolder.size() && path.compare(0, dataFolder.size(), dataFolder) == 0 &&
           (path[dataFolder.size()] == '\\' || path[dataFolder.size()] == '/') &&
           staysInFolder(path.substr(dataFolder.size() + 1));
}
