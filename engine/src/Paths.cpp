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
