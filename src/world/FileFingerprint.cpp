#include "FileFingerprint.h"

#include <random>
#include <sys/stat.h>
#include <vector>

#include "FileAccess.h"
#include "LevelFileSize.h"
#include "Paths.h"

namespace {

// Any value will do, but it must never change: every stored fingerprint
// depends on it.
constexpr std::uint32_t fingerprintSeed = 0x4272694Du;

// Reading in whole blocks keeps only the very last one short.
constexpr std::size_t chunkSize = 64 * 1024;
static_assert(chunkSize % 8 == 0, "chunks hold whole blocks");

} // namespace

std::int64_t getRegularFileSize(std::FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool getStreamFingerprint(std::FILE* file, std::int64_t length, std::uint64_t& fingerprint)
{
    fingerprint = 0;
    if (length <= 0) return true;
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;

    // std::mt19937 is the reference MT19937: the same seeding and the same
    // tempered outputs as the engine's shared generator, but a fresh one per
    // call, so the fingerprint does not depend on what was drawn before.
    std::mt19937 generator(fingerprintSeed);
    std::uint64_t result = 0;
    std::vector<unsigned char> chunk(chunkSize);
    std::int64_t left = length;
    while (left > 0) {
        const std::size_t wanted =
            left < static_cast<std::int64_t>(chunkSize) ? static_cast<std::size_t>(left) : chunkSize;
        if (std::fread(chunk.data(), 1, wanted, file) != wanted) return false;
        left -= static_cast<std::int64_t>(wanted);
        for (std::size_t offset = 0; offset < wanted; offset += 8) {
            // The first of the eight key bytes is shifted out again and the
            // lowest key byte stays 0; stored fingerprints rely on exactly this.
            std::uint64_t key = 0;
            for (int i = 0; i < 8; ++i)
                key = (key | (generator() & 0xFFu)) << 8;
            std::uint64_t block = 0;
            for (std::size_t i = 0; i < 8 && offset + i < wanted; ++i)
                block |= static_cast<std::uint64_t>(chunk[offset + i]) << (8 * i);
            result ^= key ^ block;
        }
    }
    fingerprint = result;
    return true;
}

std::uint64_t getFileFingerprint(const std::string& path, unsigned tail)
{
    FileStatus status;
    std::FILE* file = openRegularFile(toNativePath(path), status);
    if (!file) return 0;
    const std::int64_t size = getRegularFileSize(file);
    // Signed: a file shorter than the tail has no blocks rather than a
    // wrapped-around length.
    std::uint64_t fingerprint = 0;
    if (size < 0 || size > maxLevelFileBytes ||
        !getStreamFingerprint(file, size - static_cast<std::int64_t>(tail), fingerprint))
        fingerprint = 0;
    std::fclose(file);
    return fingerprint;
}
