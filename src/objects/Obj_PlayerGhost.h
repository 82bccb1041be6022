#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GameObject.h"

// One tick of a recorded run: where the ship was and how it was turned
// (radians).
struct GhostFrame
{
    float x, y, angle;
};

// The player's ship of the best run of a time-attack level, or the recorder
// of the run now under way. A recording ghost is invisible and appends the
// pose of the object "player" every tick; a replaying ghost reads its run
// from the ghost file and shows one frame per tick, drawn as the ship's
// sprite at a quarter of the opacity.
//
// The ghost file (little-endian): the fingerprint of the level file (u64),
// the race time in milliseconds (u32), the frame count (u32), then per frame
// x, y and angle as 32-bit floats. A file that belongs to another version of
// the level gives no frames without a word (the level was edited), and one
// cut short gives the frames it holds completely, also without a word; one
// that holds values that are not finite or is no regular file gives none
// with a WARNING. save replaces the stored file only once the new one is
// complete (FileSave.h).
class Obj_PlayerGhost : public GameObject
{
public:
    // The time of a ghost without a run.
    static constexpr std::uint32_t noTime = 0xFFFFFFFF;

    // Made at run time (no element, a generated id, no body) and handed to
    // the level with Level::spawn. Replaying, it loads the ghost file at
    // once.
    Obj_PlayerGhost(const std::string& ghostFile, Level* level, bool record);

    const char* getType() const override { return "PlayerGhost"; }
    void update() override;
    void render(int pass) override;

    // Recording only: writes the run with the level's race time as the
    // ghost's time. False, with a line, when nothing was written; the file
    // stored before is then left as it was.
    bool save();

    // The race time of the run in milliseconds; noTime until a file is
    // loaded or saved, so that any finished run is faster.
    std::uint32_t getTime() const { return time; }
    bool isEmpty() const { return frames.empty(); }
    bool isRecording() const { return record; }
    const std::string& getGhostFile() const { return ghostFile; }
    const std::vector<GhostFrame>& getFrames() const { return frames; }
    // The next frame to show.
    unsigned getReplayIndex() const { return replayIndex; }

private:
    void load();
    // The level file's fingerprint; 0 when it cannot be read.
    std::uint64_t levelFingerprint() const;

    std::string ghostFile;
    bool record;
    std::vector<GhostFrame> frames;
    unsigned replayIndex = 0;
    std::uint32_t time = noTime;
};
