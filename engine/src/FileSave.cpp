#include "FileSave.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many names saveToFreeName and moveToFreeName try.
constexpr unsigned maxNames = 1000;

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a save of the target gives its temporary file: the target's own
// name with ".tmp", or with a random part of eight hex digits before it.
// Only these are ever taken for the target's leftovers.
bool isTemporaryName(const std::string& name, const std::string& target)
{
    const std::string tail = ".tmp";
    if (name.size() < target.size() + tail.size() || name.compare(0, target.size(), target) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(target.size(), name.size() - target.size() - tail.size());
    if (middle.empty()) return true;
    return middle.size() == 9 && middle[0] == '.' &&
           middle.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

// A save that was killed half-way left its temporary file behind; the next
// save of the same file takes it away, so that they never pile up. Only
// regular files go: a link, a folder or a pipe at such a name is not one of
// ours.
void removeLeftovers(const std::string& target)
{
    const std::string folder = directoryOf(target);
    const std::string name = fileNameOf(target);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    const int folderFd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        if (!isTemporaryName(entry->d_name, name)) continue;
        struct stat status;
        if (fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlinkat(folderFd, entry->d_name, 0);
    }
    closedir(listing);
}

// A new file beside the target under a name that nothing had: first the
// target's name with ".tmp", then names with a random part. The descriptor,
// or -1 with errno set.
int createTemporary(const std::string& target, std::string& name)
{
    removeLeftovers(target);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16] = "";
        if (attempt > 0) std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned int>(random()));
        name = target + suffix + ".tmp";
        // 0666 as fopen would create it: the umask has its say.
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Renames without replacing anything that stands at the new name. File
// systems without that kind of rename get a hard link and an unlink, which
// refuses an existing name just as well.
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

// The rename itself reaches the disk with the folder. A file system that
// cannot sync folders has still put the file in place.
void syncFolderOf(const std::string& path)
{
    const int folder = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    close(folder);
}

// Everything into the temporary file and onto the disk: stdio only reports a
// full disk when its buffer is flushed. 0 or the errno value.
int writeInto(int fd, const FileWriter& write)
{
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        const int error = errno;
        close(fd);
        return error;
    }
    errno = 0;
    bool written = write(file) && std::fflush(file) == 0 && !std::ferror(file);
    int error = written ? 0 : (errno ? errno : EIO);
    // Durable before it replaces the old file: a crash right after the
    // rename must not leave an empty file behind.
    if (!error && fsync(fileno(file)) != 0) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
    return error;
}

// Whether the file at the temporary name is still the one this save wrote.
// A second running copy of the game that saves the same target removes it
// as a leftover and makes its own there; renamed by name, that half-written
// file would replace the player's only copy.
bool stillOurs(const std::string& temporary, const struct stat& ours)
{
    struct stat now;
    return lstat(temporary.c_str(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino;
}

} // namespace

void letOversizedWritesFail()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int saveFile(const std::string& nativePath, const FileWriter& write)
{
    std::string temporary;
    const int fd = createTemporary(nativePath, temporary);
    if (fd < 0) return errno;

    // The new file keeps the permissions that the user gave the old one.
    struct stat old;
    if (lstat(nativePath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

    struct stat ours;
    if (fstat(fd, &ours) != 0) ours = {};
    int error = writeInto(fd, write);
    if (!error && !stillOurs(temporary, ours)) return ECANCELED; // nothing at that name is ours
    if (!error && std::rename(temporary.c_str(), nativePath.c_str()) != 0) error = errno;
    if (error) {
        if (stillOurs(temporary, ours)) unlink(temporary.c_str());
        return error;
    }
    syncFolderOf(nativePath);
    return 0;
}

int saveFile(const std::string& nativePath, const std::string& contents)
{
    return saveFile(nativePath, [&contents](std::FILE* file) {
        return std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    });
}

int saveToFreeName(const std::function<std::string(unsigned number)>& nameFor, const FileWriter& write,
                   std::string& chosen)
{
    std::string temporary;
    const int fd = createTemporary(nameFor(0), temporary);
    if (fd < 0) return errno;

    struct stat ours;
    if (fstat(fd, &ours) != 0) ours = {};
    int error = writeInto(fd, write);
    if (!error && !stillOurs(temporary, ours)) return ECANCELED;
    if (!error) {
        error = EEXIST;
        for (unsigned number = 0; number < maxNames && error == EEXIST; ++number) {
            chosen = nameFor(number);
            error = renameNoReplace(temporary, chosen);
        }
    }
    if (error) {
        if (stillOurs(temporary, ours)) unlink(temporary.c_str());
        return error;
    }
    syncFolderOf(chosen);
    return 0;
}

int moveToFreeName(const std::string& nativePath, const std::string& suffix, std::string& chosen)
{
    int error = EEXIST;
    for (unsigned number = 0; number < maxNames && error == EEXIST; ++number) {
        chosen = nativePath + suffix + (number == 0 ? std::string() : "." + std::to_string(number));
        error = renameNoReplace(nativePath, chosen);
    }
    if (!error) syncFolderOf(chosen);
    return error;
}
