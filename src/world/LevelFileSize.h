#pragma once

#include <cstdint>

// The largest level file that is read at all. The game's level files hold a
// few KB, a drawn level of thousands of wall points some hundred KB; a file
// past this bound is a forged one (a sparse file of gigabytes costs nothing
// on disk and minutes to read), so it is refused from its size alone, before
// a byte of it is read: by the level loader and by the fingerprint that the
// level selection takes of every level of a campaign.
constexpr std::int64_t maxLevelFileBytes = std::int64_t(16) << 20;
