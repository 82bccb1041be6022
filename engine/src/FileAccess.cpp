/*
 * Opens a path only when it names a regular file, and reports the reason through a FileStatus when
 * it does not. openRegularFileDescriptor opens without blocking, checks the file type on the open
 * descriptor, then turns blocking back on. openRegularFile builds a stdio stream on that
 * descriptor, and readRegularFile does a read of the whole file bounded by a byte count; both
 * close the descriptor on every failure. describe turns each status into a German phrase.
 */
#include "FileAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Maps an errno from open or fstat to a status; any code not listed counts as unreadable.
FileStatus statusOf(int error)
{
    switch (error) {
    case ENOENT: return FileStatus::Missing;
    // A socket, or a device without a driver behind it: open itself refuses.
    case ENXIO:
    case ENODEV: return FileStatus::NotRegular;
    default: return FileStatus::Unreadable;
    }
}

} // namespace

int openRegularFileDescriptor(const std::string& nativePath, FileStatus& status)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        status = statusOf(errno);
        return -1;
    }
    struct stat info;
    // fstat on the descriptor checks the very file that was opened, not whatever the path names a
    // moment later.
    if (fstat(fd, &info) != 0) {
        status = statusOf(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        status = FileStatus::NotRegular;
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Reads from here on should block; the non-blocking flag only served the open itself.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        status = FileStatus::Unreadable;
        close(fd);
        return -1;
    }
    status = FileStatus::Ok;
    return fd;
}

std::FILE* openRegularFile(const std::string& nativePath, FileStatus& status)
{
    const int fd = openRegularFileDescriptor(nativePath, status);
    if (fd < 0) return nullptr;
    // On success the stream owns fd, and fclose will close it.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        status = FileStatus::Unreadable;
        close(fd);
    }
    return file;
}

FileStatus readRegularFile(const std::string& nativePath, std::string& contents, std::size_t maxBytes)
{
    FileStatus status;
    const int fd = openRegularFileDescriptor(nativePath, status);
    if (fd < 0) return status;

    struct stat info;
    if (fstat(fd, &info) != 0) status = FileStatus::Unreadable;
    else if (static_cast<unsigned long long>(info.st_size) > maxBytes) status = FileStatus::TooLarge;

    // The size is only a hint: a file that grows while it is read still
    // stops at the bound.
    std::string text;
    if (status == FileStatus::Ok) text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (status == FileStatus::Ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            // EINTR leaves status Ok, so the loop simply retries the read.
            if (errno != EINTR) status = FileStatus::Unreadable;
            continue;
        }
        // text.size() never exceeds maxBytes, so the subtraction cannot wrap: with maxBytes 100,
        // 90 bytes held and 20 more read, 20 > 10 gives TooLarge.
        if (static_cast<std::size_t>(got) > maxBytes - text.size()) status = FileStatus::TooLarge;
        else text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // On any failure contents keeps what it held before.
    if (status == FileStatus::Ok) contents.swap(text);
    return status;
}

const char* describe(FileStatus status)
{
    switch (status) {
    case FileStatus::Ok: return "ist lesbar";
    case FileStatus::Missing: return "fehlt";
    case FileStatus::NotRegular: return "ist keine gewoehnliche Datei";
    case FileStatus::Unreadable: return "ist nicht lesbar";
    case FileStatus::TooLarge: return "ist zu lang";
    }
    // Reached only for a value outside the listed enumerators.
    return "ist nicht lesbar";
}
