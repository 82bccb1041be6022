#include "Paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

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

namespace {

namespace fs = std::filesystem;

// A link whose target does not exist is followed by whatever creates that
// target later: where it leads cannot be judged now.
bool crossesDanglingLink(const fs::path& path)
{
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(prefix, error)) && !fs::exists(prefix, error)) return true;
    }
    return false;
}

// Whether a resolved path lies inside a resolved folder (and is not it).
bool isInside(const fs::path& target, const fs::path& folder)
{
    const auto [inFolder, inTarget] =
        std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return inFolder == folder.end() && inTarget != target.end();
}

} // namespace

DataFolder::DataFolder()
{
    std::error_code error;
    // Without a data folder there is nothing to follow: nothing below it
    // can be opened, written or deleted.
    present = fs::exists(fs::symlink_status("data", error));
    if (present) {
        resolved = fs::canonical("data", error);
        resolvable = !error;
    }
}

bool DataFolder::hasNoLinkBelowData(const fs::path& native) const
{
    // Each folder on the way is looked at once for all the paths checked.
    fs::path prefix;
    bool below = false;
    for (const fs::path& part : native) {
        prefix /= part;
        if (!below) {
            below = true; // "data" itself, resolved once above
            continue;
        }
        const auto known = plainFolders.find(prefix.native());
        if (known != plainFolders.end()) {
            if (!known->second) return false;
            continue;
        }
        struct stat status;
        // The rest is not there yet; a folder that may not be searched is
        // left to the full resolving.
        if (lstat(prefix.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
        const bool link = S_ISLNK(status.st_mode);
        if (S_ISDIR(status.st_mode) || link) plainFolders.emplace(prefix.native(), !link);
        if (link) return false;
        if (!S_ISDIR(status.st_mode)) return true; // nothing lies below a file
    }
    return true;
}

bool DataFolder::contains(const std::string& path) const
{
    const fs::path native(toNativePath(path));
    // "data", then the entry of the data folder that the path goes into.
    const fs::path normal = native.lexically_normal();
    auto part = normal.begin();
    if (part == normal.end() || *part != "data" || ++part == normal.end() || *part == "..") return false;
    if (!present) return !crossesDanglingLink(native);
    if (!resolvable) return false;

    // Without a link below "data" and without a step back, the file system
    // walks the path as it reads: it stays inside. Most paths end here.
    if (std::find(native.begin(), native.end(), "..") == native.end() && hasNoLinkBelowData(native))
        return true;

    const fs::path entry = fs::path("data") / *part;
    if (crossesDanglingLink(native)) return false;
    std::error_code error;
    // The existing part with every link followed, the rest as it reads.
    const fs::path target = fs::weakly_canonical(native, error);
    if (error) return false;
    if (isInside(target, resolved)) return true;
    // The entries of the data folder itself are the installation's: one may
    // be a link to where a package keeps it (a folder, or a file such as
    // "data\beep.ogg"). Below them, anyone's files.
    const fs::path installed = fs::canonical(entry, error);
    return !error && (target == installed || isInside(target, installed));
}

bool liesInDataFolder(const std::string& path)
{
    return DataFolder().contains(path);
}

bool staysInDataFolder(const std::string& path)
{
    // Either slash after "data": a script written with the file system's
    // own separator names the same file.
    static const std::string dataFolder = "data";
    return path.size() > dataFolder.size() && path.compare(0, dataFolder.size(), dataFolder) == 0 &&
           (path[dataFolder.size()] == '\\' || path[dataFolder.size()] == '/') &&
           staysInFolder(path.substr(dataFolder.size() + 1)) && liesInDataFolder(path);
}

bool staysInDataFolder(const std::string& folder, const std::string& name)
{
    if (!staysInFolder(name)) return false;
    const bool closed = !folder.empty() && folder.back() == '\\';
    return liesInDataFolder(closed ? folder + name : folder + "\\" + name);
}

std::string fileIdentity(const std::string& path)
{
    const std::string native = toNativePath(path);
    struct stat status;
    // The two forms start differently, so a text never passes for a file.
    if (stat(native.c_str(), &status) == 0)
        return "#" + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    return "=" + fs::path(native).lexically_normal().string();
}
