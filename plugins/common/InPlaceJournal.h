// Writing changed byte ranges into files where they lie, crash-safe through a redo
// journal.
//
// A batch of such writes in one folder first records everything it will write in a
// hidden journal there (".sorvane-journal"): per file its identity (device, inode, size,
// modification time), and per changed region its offset, its new bytes, the bytes they
// replace and the CRC-32 of both. The journal is flushed (with the folder,
// for its name) before any file is touched; then the regions are written; then the data
// is flushed (one fsync for a single file, one syncfs for several) and the journal
// removed. A crash at any point leaves a journal behind only while some file may hold a
// mix; the next read, save or folder listing there replays it: a file that is still the
// same file (device, inode, size) and whose every region holds its old bytes, its new
// ones, or a mix of the two byte by byte (a write cut short) gets the new ones; a file that matches neither was changed
// by someone else since and is left alone and reported. A journal that is itself incomplete (its own checksum fails)
// was never followed by a write into any file, and is simply removed.
//
// The journal is locked (flock) while its batch works, so that another process's
// recovery never takes a live journal for a dead one; batches in one folder take turns.
//
// Standard C++ and POSIX only, so that every tag plug-in and the host can link it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorv::common {

// New bytes for the file at `offset`.
struct Region {
    uint64_t offset = 0;
    std::string bytes;
};

// The name of the journal in its folder.
inline constexpr const char* kJournalName = ".sorvane-journal";

// CRC-32 (the polynomial of zlib and PNG, reflected, 0xEDB88320), continued from `crc`.
uint32_t Crc32(const void* data, std::size_t size, uint32_t crc = 0);

// Every write and flush the journaled writes make, for a test to stop at any of them.
class JournalIo {
public:
    virtual ~JournalIo() = default;
    virtual ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual int Fsync(int fd);
    virtual int Syncfs(int fd);
};
// Installs `io` (nullptr: the system calls); returns the one it replaces.
JournalIo* SetJournalIo(JournalIo* io);

// One file's part of a journal.
struct JournalRegion {
    uint64_t offset = 0;
    uint32_t oldCrc = 0, newCrc = 0;
    std::string bytes;  // the new bytes
    std::string old;    // the bytes they replace, as many
};
struct JournalEntry {
    std::string name;  // in the journal's folder, no '/'
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0;
    std::vector<JournalRegion> regions;
};
std::string SerializeJournal(const std::vector<JournalEntry>& entries);
// False when `data` is not one whole journal (torn, damaged, or not a journal at all).
bool ParseJournal(std::string_view data, std::vector<JournalEntry>& entries);

// The in-place writes of one command in one folder.
class InPlaceBatch {
public:
    explicit InPlaceBatch(std::string folder) : folder_(std::move(folder)) {}

    // Adds the file `name` of the folder, open read-write as `fd` (the caller keeps it open
    // and locked until Commit returns), in the state `st`, to get `regions` (sorted, not
    // overlapping, inside the file). Reads the bytes they replace: bytes that stay the same
    // are left out. False when a region lies outside the file or cannot be read.
    bool Add(const std::string& name, int fd, const struct stat& st, const std::vector<Region>& regions);
    // Files added with something to write.
    std::size_t Files() const { return files_.size(); }

    enum class Result {
        Ok,
        JournalFailed,  // the journal could not be written: no file was touched
        WriteFailed,    // a region or the flush failed: the journal stays and the next
                        // access finishes the writes
    };
    Result Commit();

private:
    struct File {
        int fd;
        JournalEntry entry;
    };
    std::string folder_;
    std::vector<File> files_;
};

// What a recovery found.
struct RecoveryReport {
    bool found = false;                  // there was a journal (now removed)
    std::vector<std::string> replayed;   // files given the new bytes
    std::vector<std::string> unmatched;  // files left alone: neither old nor new
};
// Replays and removes the journal of `folder` left by a batch that died; nothing when
// there is none or its batch is alive.
RecoveryReport RecoverJournal(const std::string& folder);

}  // namespace sorv::common
