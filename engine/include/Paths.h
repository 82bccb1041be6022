#pragma once

#include <filesystem>
#include <list>
#include <string>
#include <unordered_map>

// Paths inside the system keep the Windows form of the level and data files:
// the separator is the backslash, and a forward slash is an ordinary
// character. They become native paths only where a file is opened or listed,
// through toNativePath.

// Everything before the last backslash; empty when there is none.
std::string getPathDirectory(const std::string& path);

// Everything after the last backslash; the whole path when there is none.
std::string getPathFilename(const std::string& path);

// Everything before the last dot anywhere in the path (also one inside a
// directory name); the whole path when there is no dot.
std::string removeExtension(const std::string& path);

// Whether a name that a file or a script anyone may edit hands us, put
// behind a folder, still names something inside that folder: not empty, its
// ".." parts never stepping out of the folder (read part by part, as the
// file system would, so "a\..\b" stays and "a\..\..\b" leaves), not the
// folder itself, not absolute ("\x", "/x", "\\server\x"), no part that is a
// drive ("C:\x", "a\C:\x"; a colon anywhere else, "a:b.level", is a plain
// character here), no NUL (where the name would be cut). Both slashes count
// as separators here, since the forward slash is one to the file system the
// name is finally handed to.
bool staysInFolder(const std::string& name);

// Whether the file that a path (in the system's form, "data\...") really
// opens lies inside the data folder: the path and "data" both resolved by
// the file system, every folder link and a link at the end followed as far
// as the path exists, the part that does not exist yet (a file about to be
// written) taken as it reads. The entries of the data folder itself
// ("data\images") are the installation's and may be links to where a
// package keeps them: a path may also lie inside the resolved entry it goes
// into. A link that leads to a target that does not exist is refused
// anywhere in the path. The text alone cannot tell: a level pack may hold a
// link to any folder of the machine. Every file that data or a script names
// is checked here before it is opened, written or deleted; links that stay
// inside the data folder keep working.
bool liesInDataFolder(const std::string& path);

// The data folder resolved once, for checking many paths in a row (the
// entries of a campaign, the files of a listing): contains answers as
// liesInDataFolder does, with "data" resolved once and every folder on the
// way looked at once. Files and links may change between the checks as they
// may between a check and the open; a checker lives for one listing or one
// campaign, not longer.
class DataFolder
{
public:
    DataFolder();
    bool contains(const std::string& path) const;

private:
    bool hasNoLinkBelowData(const std::filesystem::path& native) const;

    bool present = false;    // "data" exists
    bool resolvable = false; // and could be resolved
    std::filesystem::path resolved;
    // The folders below "data" seen so far: true for a folder, false for a
    // link.
    mutable std::unordered_map<std::string, bool> plainFolders;
};

// Whether a path names something inside "data\": "data\" (or "data/")
// followed by a name that stays in that folder, and it really lies there
// (liesInDataFolder).
bool staysInDataFolder(const std::string& path);

// Whether a name that data or a script hands us, put behind a folder of the
// data folder ("data\levels" or "data\levels\"), stays in that folder by
// its text (staysInFolder) and really lies inside the data folder
// (liesInDataFolder).
bool staysInDataFolder(const std::string& folder, const std::string& name);

// What a path (in the system's form) opens, as a key that is equal for two
// paths exactly when they name one file however they are spelled
// (".\x.level", "./x.level", a link to it): the device and inode of the file
// the path leads to, every link followed. A path that opens nothing (yet) is
// keyed by its text with its "." parts and doubled separators taken out and
// both slashes read as one separator.
std::string fileIdentity(const std::string& path);

// The names (without their directory) of the entries that match a search
// pattern such as "data\levels\*.level": '*' stands for any run of
// characters, '?' for one, a trailing ".*" also matches names without a dot,
// and letters match regardless of case. Subdirectories are listed like files,
// "." and ".." never. The names come sorted without regard to case, as the
// Windows file search delivered them; a pattern that matches nothing or a
// directory that cannot be read gives an empty list.
std::list<std::string> listFiles(const std::string& pattern);

// The one conversion from the system's backslash form to the path that the
// file system is asked for.
std::string toNativePath(const std::string& path);
