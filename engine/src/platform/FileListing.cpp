// listFiles on a POSIX file system, with the matching and the order that the
// Windows file search gave: wildcards and letters without regard to case,
// names in the order of the upper-cased names (the NTFS order).
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Paths.h"

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Iterative '*' matching with one backtrack point: linear in practice and
// without the exponential worst case of the recursive form.
bool matchesWildcards(const std::string& name, const std::string& pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t starPattern = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (starPattern != std::string::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool matchesSearchPattern(const std::string& name, const std::string& pattern)
{
    if (matchesWildcards(name, pattern)) return true;
    // "name.*" finds "name" too, and "*.*" finds everything.
    const bool anyExtension = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0;
    return anyExtension && name.find('.') == std::string::npos &&
           matchesWildcards(name, pattern.substr(0, pattern.size() - 2));
}

bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    const auto byUpper = [](char x, char y) {
        return static_cast<unsigned char>(upperAscii(x)) < static_cast<unsigned char>(upperAscii(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byUpper)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byUpper)) return false;
    return a < b; // names that differ in case only keep a fixed order
}

} // namespace

std::list<std::string> listFiles(const std::string& pattern)
{
    namespace fs = std::filesystem;

    const std::string directory = getPathDirectory(pattern);
    const std::string namePattern = getPathFilename(pattern);
    const fs::path nativeDirectory = directory.empty() ? fs::path(".") : fs::path(toNativePath(directory));

    std::vector<std::string> names;
    std::error_code error;
    // directory_iterator never yields "." and "..".
    for (fs::directory_iterator it(nativeDirectory, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (matchesSearchPattern(name, namePattern)) names.push_back(std::move(name));
    }

    std::sort(names.begin(), names.end(), lessIgnoringCase);
    return std::list<std::string>(names.begin(), names.end());
}
