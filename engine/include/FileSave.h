#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Saving a file that may be the player's only copy of something. The new
// contents go into a temporary file made beside the target under a name that
// nothing had (created exclusively, never through a link: a link or folder at
// a name already is neither followed nor touched, another name is taken), are
// flushed and synced to the disk and only then renamed into place; the folder
// is synced after the rename. A save that fails at any step removes its
// temporary file and leaves the target as it was; where no temporary file
// can be made beside the target, the save fails and the target is not
// touched. The temporary files of a target are named after it (target +
// ".tmp", or target + "." + eight hex digits + ".tmp"): those that a killed
// save left behind (regular files only) are removed by the next save of that
// target, and so would be one that a second running copy of the game is
// writing at that moment: that save then finds its file gone from its name
// and fails (ECANCELED) rather than rename what stands there now.
//
// All paths here are native paths (see toNativePath). The results are 0 on
// success or the errno value of the step that failed, for std::strerror.

// A write past the process's file-size limit ends the process with SIGXFSZ
// unless that signal is ignored; ignored, the write fails (EFBIG) and the
// save with it, keeping the old file. Called once at start.
void letOversizedWritesFail();

// Writes the contents into the open temporary file, opened for reading and
// writing at offset 0; false when a write failed.
using FileWriter = std::function<bool(std::FILE* file)>;

// Replaces the file at nativePath; a regular file there keeps its
// permissions. A symbolic link at that name is replaced itself, whatever it
// points to stays untouched.
int saveFile(const std::string& nativePath, const FileWriter& write);
int saveFile(const std::string& nativePath, const std::string& contents);

// Saves a new file under the first of the names nameFor(0), nameFor(1) ...
// (all in one folder) at which nothing stands, never replacing anything;
// chosen gets the name used. The contents are written once, whatever number
// of names is taken.
int saveToFreeName(const std::function<std::string(unsigned number)>& nameFor, const FileWriter& write,
                   std::string& chosen);

// Moves the file at nativePath aside to the first free name of nativePath +
// suffix, then nativePath + suffix + ".1", ".2" ..., never over anything that
// stands there; chosen gets the name used.
int moveToFreeName(const std::string& nativePath, const std::string& suffix, std::string& chosen);
