#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// How an attempt to open or read a file ended.
enum class FileStatus { Ok, Missing, NotRegular, Unreadable, TooLarge };

// Opens a native path for reading without ever blocking: opened with O_NONBLOCK, a
// FIFO, device, socket or directory is refused (NotRegular) before anything reads;
// then O_NONBLOCK is cleared. Null with the status when refused.
std::FILE* openRegularFile(const std::string& nativePath, FileStatus& status); // "rb"
int openRegularFileDescriptor(const std::string& nativePath, FileStatus& status); // -1 when refused

// The whole file, refused (TooLarge) above maxBytes.
FileStatus readRegularFile(const std::string& nativePath, std::string& contents, std::size_t maxBytes);

// A short text for log lines.
const char* describe(FileStatus status);
