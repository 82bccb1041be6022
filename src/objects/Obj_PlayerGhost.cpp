#include "Obj_PlayerGhost.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FileAccess.h"
#include "FileFingerprint.h"
#include "FileSave.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "Paths.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>

namespace {

constexpr std::size_t headerSize = 16;
constexpr std::size_t frameSize = 12;

std::uint32_t readU32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t readU64(const unsigned char* bytes)
{
    return static_cast<std::uint64_t>(readU32(bytes)) | static_cast<std::uint64_t>(readU32(bytes + 4)) << 32;
}

float readFloat(const unsigned char* bytes)
{
    const std::uint32_t bits = readU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeU32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift));
}

void writeU64(std::string& out, std::uint64_t value)
{
    writeU32(out, static_cast<std::uint32_t>(value));
    writeU32(out, static_cast<std::uint32_t>(value >> 32));
}

void writeFloat(std::string& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(out, bits);
}

bool isSoundFrame(const GhostFrame& frame)
{
    return ValueRanges::isFinite(frame.x) && ValueRanges::isFinite(frame.y) &&
           ValueRanges::isFinite(frame.angle);
}

} // namespace

Obj_PlayerGhost::Obj_PlayerGhost(const std::string& ghostFile, Level* level, bool record)
    : GameObject(level, nullptr, false), ghostFile(ghostFile), record(record)
{
    setBoundingCircle(Vec2f(0.0f, 0.0f), 2.5f);
    if (record) {
        setVisible(false);
        // A minute of the race before the tick has to grow the list.
        frames.reserve(6000);
    } else {
        load();
    }
}

std::uint64_t Obj_PlayerGhost::levelFingerprint() const
{
    return getFileFingerprint("data\\levels\\" + getLevel()->getFilename(), 0);
}

void Obj_PlayerGhost::load()
{
    Logger& logger = *getGameContext()->logger;
    FileStatus status;
    std::FILE* file = openRegularFile(toNativePath(ghostFile), status);
    // No file yet: the level was never finished.
    if (!file && status == FileStatus::Missing) return;
    if (!file) {
        logger.warning("Geisterdatei " + ghostFile + " " + describe(status) + ", kein Geist geladen", __FILE_NAME__,
                       __LINE__);
        return;
    }

    // A file cut short keeps the frames it holds completely; the frame count
    // is believed only as far as the file has the bytes for it. A value that
    // is not finite spoils the whole ghost: nothing of it is kept, and
    // nothing is said, as for a ghost of another version of the level.
    const std::int64_t fileSize = getRegularFileSize(file);
    unsigned char header[headerSize];
    std::string problem;
    // Another version of the level (normal after the level was edited) or a
    // file cut short within its header: no ghost, and nothing to say.
    bool noGhost = false;
    std::vector<GhostFrame> read;
    std::uint32_t readTime = noTime;
    if (fileSize < 0) {
        problem = "ist keine lesbare Datei";
    } else if (fileSize < static_cast<std::int64_t>(headerSize) ||
               std::fread(header, 1, headerSize, file) != headerSize) {
        noGhost = true;
    } else if (readU64(header) != levelFingerprint() || readU64(header) == 0) {
        noGhost = true;
    } else {
        readTime = readU32(header + 8);
        const std::uint64_t held = (static_cast<std::uint64_t>(fileSize) - headerSize) / frameSize;
        const std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(readU32(header + 12), held));
        std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * frameSize);
        const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
        read.resize(got / frameSize);
        for (std::size_t i = 0; i < read.size() && !noGhost; ++i) {
            const unsigned char* at = bytes.data() + i * frameSize;
            read[i] = GhostFrame{readFloat(at), readFloat(at + 4), readFloat(at + 8)};
            // Unusable as any other spoilt ghost, and as silent.
            noGhost = !isSoundFrame(read[i]);
        }
    }
    std::fclose(file);

    if (noGhost) return;
    if (!problem.empty()) {
        logger.warning("Geisterdatei " + ghostFile + " " + problem + ", kein Geist geladen", __FILE_NAME__,
                       __LINE__);
        return;
    }
    frames = std::move(read);
    time = readTime;
}

void Obj_PlayerGhost::update()
{
    if (isFrozen()) return;
    if (!record) {
        if (replayIndex < frames.size()) {
            const GhostFrame& frame = frames[replayIndex++];
            setPosition(Vec2f(frame.x, frame.y));
            setAngle(frame.angle);
        }
        return;
    }
    const GameObject* player = getLevel()->getObject("player");
    if (!player) return;
    const Vec2f position = player->getPosition();
    const GhostFrame frame{position.x(), position.y(), player->getAngle()};
    // A file with such values would be refused as a whole when read back.
    if (isSoundFrame(frame)) frames.push_back(frame);
}

void Obj_PlayerGhost::render(int pass)
{
    if (record || pass != 1 || replayIndex >= frames.size()) return;
    glPushMatrix();
    setupGLMatrix();
    glScalef(4, 4, 1);
    const Vec4f& colour = getLevel()->getRenderColor();
    glColor4f(colour.r(), colour.g(), colour.b(), colour.a() * 0.25f);
    getVideo()->drawSprite(Vec2i(0, 0), Vec2i(128, 128), Vec2f(1.0f, 1.0f));
    glPopMatrix();
}

bool Obj_PlayerGhost::save()
{
    if (!record) return false;
    Logger& logger = *getGameContext()->logger;
    // The level's result is the complement of the race time.
    time = ~static_cast<std::uint32_t>(getLevel()->getResult());

    std::string bytes;
    bytes.reserve(headerSize + frames.size() * frameSize);
    writeU64(bytes, levelFingerprint());
    writeU32(bytes, time);
    writeU32(bytes, static_cast<std::uint32_t>(frames.size()));
    for (const GhostFrame& frame : frames) {
        writeFloat(bytes, frame.x);
        writeFloat(bytes, frame.y);
        writeFloat(bytes, frame.angle);
    }

    // A crash or a full disk midway leaves the old ghost whole.
    if (const int error = saveFile(toNativePath(ghostFile), bytes)) {
        logger.error("Geisterdatei " + ghostFile + " kann nicht geschrieben werden: " + std::strerror(error),
                     __FILE_NAME__, __LINE__);
        return false;
    }
    return true;
}
