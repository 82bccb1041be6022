#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A 64-bit fingerprint of a file's contents: the XOR of the contents, taken
// as little-endian 64-bit blocks (the last one padded with zero bytes), with
// a key stream from a Mersenne Twister under a fixed seed. It names level
// files in "highscores.dat" and in ghost files, so a renamed level keeps its
// records and a changed one starts new ones, and it seals "highscores.dat".
// The seed ties the fingerprints to this program: files sealed with another
// seed do not match.
//
// The fingerprint of the file at path (backslash form) without its last tail
// bytes; 0 when the file cannot be opened or read, holds no more than tail
// bytes, or is longer than any level file that is read (maxLevelFileBytes):
// that one is not read at all.
std::uint64_t getFileFingerprint(const std::string& path, unsigned tail);

// The same over the first length bytes of an open file, read from its start
// (0 when length is 0 or less); false when the bytes cannot all be read. The
// file's position is left behind the bytes read.
bool getStreamFingerprint(std::FILE* file, std::int64_t length, std::uint64_t& fingerprint);

// The size of an open regular file; -1 for anything else (a directory, a
// pipe) or when it cannot be asked.
std::int64_t getRegularFileSize(std::FILE* file);
