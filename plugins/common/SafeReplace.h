// Replacing a file by a rewritten copy without ever leaving it half written.
//
// The new content is written into a temporary file beside the original, flushed to disk,
// read back by the caller's check, and only then renamed over the original, so after a
// crash the name holds either the old file or the new one, each whole. The temporary has
// a hidden name that says what it is, ".NAME.sorvane-NNNNNN" (the first of 16 numbers not
// in use), and is locked (flock) for as long as a save works on it. A save that was killed
// leaves its temporary behind unlocked; the next save of the same file removes such
// leftovers, and never one whose lock is held. Numbered names keep that clean-up to a few
// look-ups, however many files the folder holds.
//
// The original itself is locked (flock) from the look before the rewrite until the
// rename, so that two saves of one file never interleave: the second waits, then finds
// the file replaced and gives up with ChangedMeanwhile.
//
// A caller that can say which bytes change, when the new content has the original's size
// and everything else keeps its place, gets them written into the file itself instead,
// through the redo journal of InPlaceJournal.h: no copy, and after a crash still the old
// file or the new one. A file with other names (hard links) is rewritten through a copy
// as before, so that its other names keep the old content.
//
// Standard C++ and POSIX only, so that every tag plug-in can link it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "InPlaceJournal.h"
#include "TagEditorLibConsts.h"

namespace sorv::common {

enum class ReplaceResult {
    Ok,
    CannotOpen,        // the file (or the folder of its real path) cannot be opened for reading
    NotRegular,        // a folder, FIFO, device...
    NotWritable,       // no write permission on the file
    Refused,           // the caller's prepare step declined (nothing was created)
    CannotCreate,      // no temporary file could be made beside the original
    WriteFailed,       // the content writer failed, or flushing the temporary failed
    CheckFailed,       // the temporary did not read back as expected
    ChangedMeanwhile,  // the original was changed by someone else during the save, is not
                       // in the state the caller expects, or another save holds it too long
    RenameFailed,      // the temporary could not take the original's name
    NoSpace,           // the disk (or the user's quota) is full
};
const char* Describe(ReplaceResult r);

// The caller's steps. Each receives open file descriptors; none may close them.
struct ReplaceSteps {
    // Looks at the original (opened read-only) before anything is created; false refuses.
    std::function<bool(int source)> prepare;
    // Writes the whole new content into the empty temporary (opened read-write).
    std::function<bool(int source, int temp)> write;
    // Reads the finished temporary back; false keeps the original.
    std::function<bool(int temp)> check;
    // Optional, called after prepare: the new content as regions to write over the
    // original where they lie. False (or no such step) when the new content cannot be had
    // that way (another size, something moved); the temporary is then written.
    std::function<bool(int source, std::vector<Region>& regions)> regions;
    // Reads the original as it would be with `regions` written over it; false keeps the
    // original. Needed with `regions`.
    std::function<bool(int source, const std::vector<Region>& regions)> checkRegions;
};

// The state of the file a save expects to replace (SetTagInfoEx's context).
struct ExpectedState {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
};
// The state the host's context asks for; false when it asks for none (no context, one
// too short, or without SaveContextFileState).
bool ExpectedStateOf(const TSaveContext* context, ExpectedState& state);

// Replaces the file at `path` (a symbolic link is followed and stays a link) by the
// content the steps produce. The new file gets the original's permissions (and owner,
// where allowed). With `expected`, nothing is done unless the file (once locked) is in
// that state. On any result but Ok the original is unchanged and the temporary gone.
// `inPlace`, when given, tells whether the file was written in place.
ReplaceResult ReplaceFile(const std::string& path, const ReplaceSteps& steps, const ExpectedState* expected = nullptr,
                          bool* inPlace = nullptr);

// The SDK's result code for a replace that went wrong: the cause where the SDK has a
// code for it, else TagResultFailed (TagResultOk for Ok). Refused is the caller's own
// decision and has no code here (TagResultFailed).
int32_t ResultCode(ReplaceResult r);

// The hidden temporary-name prefix used for `fileName` (a bare name, no folder):
// "." + fileName + ".sorvane-", with the name shortened on a UTF-8 boundary when the
// whole would not fit the file system's name limit.
std::string TemporaryPrefix(const std::string& fileName);

// Removes the leftover temporaries of `fileName` in `folder` whose lock is free. Returns
// the names removed. ReplaceFile does the same before every save.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder, const std::string& fileName);

// Removes the temporaries in `folder` whose lock is free and whose file is gone (it was
// renamed or removed after a save died), which no later save of that file would find.
// Returns the names removed.
std::vector<std::string> RemoveOrphanedTemporaries(const std::string& folder);

}  // namespace sorv::common
