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

bool staysInFolder(const std::string& name)
{
    if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
    if (name.find(':') != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = name.find_first_of("\\/", start);
        const std::string::size_type stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool staysInDataFolder(const std::string& path)
{
    static const std::string dataFolder = "data\\";
    return path.compare(0, dataFolder.size(), dataFolder) == 0 &&
           staysInFolder(path.substr(dataFolder.size()));
}
