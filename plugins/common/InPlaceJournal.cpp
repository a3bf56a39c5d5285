#include "InPlaceJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "UniqueFd.h"

namespace sorv::common {

namespace {

// The journal's layout, all numbers little-endian:
//   "SORVJRN1", u32 entry count,
//   per entry: u32 name length, name, u64 device, u64 inode, i64 size, i64 mtime (ns),
//              u32 region count,
//              per region: u64 offset, u64 length, u32 old CRC, u32 new CRC, new bytes,
//                          old bytes;
//   u32 CRC-32 of everything before it.
constexpr char kMagic[8] = {'S', 'O', 'R', 'V', 'J', 'R', 'N', '1'};
constexpr uint64_t kMaxJournalBytes = uint64_t{1} << 30;  // a journal larger is not ours
constexpr int kBatchWaitMs = 10000;                       // how long a batch waits for another
constexpr uint64_t kMergeGap = 32;                        // changed runs closer than this are written as one

JournalIo systemIo;
JournalIo* io = &systemIo;

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
const std::array<uint32_t, 256> crcTable = MakeCrcTable();

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void PutU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Reads the journal's numbers and strings, refusing anything past its end.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool U32(uint32_t& v) {
        uint64_t w;
        if (!Bytes(4, w)) return false;
        v = static_cast<uint32_t>(w);
        return true;
    }
    bool U64(uint64_t& v) { return Bytes(8, v); }
    bool Text(uint64_t n, std::string& out) {
        if (n > data_.size() - pos_) return false;
        out.assign(data_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    std::size_t Left() const { return data_.size() - pos_; }

private:
    bool Bytes(int n, uint64_t& v) {
        if (Left() < std::size_t(n)) return false;
        v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
        pos_ += std::size_t(n);
        return true;
    }
    std::string_view data_;
    std::size_t pos_ = 0;
};

bool WriteFully(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = io->Pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool ReadFully(int fd, char* out, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

bool SameJournalInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int64_t TimeInNs(const timespec& t) {
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void Pause() {
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

// Creates the folder's journal and locks it. A journal there already is recovered
// when its batch died, waited for while it lives.
bool CreateJournal(int dfd, const std::string& folder, UniqueFd& journal) {
    for (int waited = 0; waited <= kBatchWaitMs; waited += 5) {
        const int fd = ::openat(dfd, kJournalName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return false;
            if (!RecoverJournal(folder).found) Pause();  // another batch's: wait for it
            continue;
        }
        journal.Reset(fd);
        // Between creating and locking, another process's recovery may have taken the
        // empty file for a dead batch's and removed it: then it is made again.
        struct stat mine {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
            ::fstatat(dfd, kJournalName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameJournalInode(mine, named))
            return true;
        journal.Close();
    }
    return false;
}

// Whether every byte of `now` is the region's old or its new byte there: a write of the
// region that was cut short (or reached the disk in pieces) leaves such a mix.
bool OldOrNewBytes(const std::string& now, const JournalRegion& r) {
    for (std::size_t i = 0; i < now.size(); ++i)
        if (now[i] != r.bytes[i] && now[i] != r.old[i]) return false;
    return true;
}

bool Flush(const std::vector<int>& files, int dfd) {
    if (files.size() == 1) return io->Fsync(files.front()) == 0;
    // Several files: one flush of their file system instead of one per file.
    return io->Syncfs(dfd) == 0;
}

}  // namespace

ssize_t JournalIo::Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}
int JournalIo::Fsync(int fd) {
    return ::fsync(fd);
}
int JournalIo::Syncfs(int fd) {
    return ::syncfs(fd);
}

JournalIo* SetJournalIo(JournalIo* replacement) {
    JournalIo* previous = io == &systemIo ? nullptr : io;
    io = replacement ? replacement : &systemIo;
    return previous;
}

uint32_t Crc32(const void* data, std::size_t size, uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string SerializeJournal(const std::vector<JournalEntry>& entries) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const JournalEntry& e : entries) {
        PutU32(out, static_cast<uint32_t>(e.name.size()));
        out += e.name;
        PutU64(out, e.device);
        PutU64(out, e.inode);
        PutU64(out, static_cast<uint64_t>(e.size));
        PutU64(out, static_cast<uint64_t>(e.modifiedNs));
        PutU32(out, static_cast<uint32_t>(e.regions.size()));
        for (const JournalRegion& r : e.regions) {
            PutU64(out, r.offset);
            PutU64(out, r.bytes.size());
            PutU32(out, r.oldCrc);
            PutU32(out, r.newCrc);
            out += r.bytes;
            out += r.old;
        }
    }
    PutU32(out, Crc32(out.data(), out.size()));
    return out;
}

bool ParseJournal(std::string_view data, std::vector<JournalEntry>& entries) {
    entries.clear();
    if (data.size() < sizeof kMagic + 8 || data.compare(0, sizeof kMagic, std::string_view(kMagic, sizeof kMagic)) != 0)
        return false;
    const std::string_view body = data.substr(0, data.size() - 4);
    uint32_t stored = 0;
    if (!Reader(data.substr(body.size())).U32(stored) || stored != Crc32(body.data(), body.size())) return false;
    Reader in(body.substr(sizeof kMagic));
    uint32_t count = 0;
    if (!in.U32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        JournalEntry e;
        uint32_t nameLength = 0, regions = 0;
        uint64_t size = 0, mtime = 0;
        if (!in.U32(nameLength) || !in.Text(nameLength, e.name) || e.name.empty() ||
            e.name.find('/') != std::string::npos || e.name == "." || e.name == ".." || !in.U64(e.device) ||
            !in.U64(e.inode) || !in.U64(size) || !in.U64(mtime) || !in.U32(regions))
            return false;
        e.size = static_cast<int64_t>(size);
        e.modifiedNs = static_cast<int64_t>(mtime);
        if (e.size < 0) return false;
        uint64_t end = 0;  // regions are sorted, apart and inside the file
        for (uint32_t k = 0; k < regions; ++k) {
            JournalRegion r;
            uint64_t length = 0;
            if (!in.U64(r.offset) || !in.U64(length) || !in.U32(r.oldCrc) || !in.U32(r.newCrc) ||
                !in.Text(length, r.bytes) || !in.Text(length, r.old))
                return false;
            if (length == 0 || r.offset < end || r.offset > size || length > size - r.offset) return false;
            end = r.offset + length;
            e.regions.push_back(std::move(r));
        }
        entries.push_back(std::move(e));
    }
    return in.Left() == 0;
}

bool InPlaceBatch::Add(const std::string& name, int fd, const struct stat& st, const std::vector<Region>& regions) {
    JournalEntry entry;
    entry.name = name;
    entry.device = uint64_t(st.st_dev);
    entry.inode = uint64_t(st.st_ino);
    entry.size = int64_t(st.st_size);
    entry.modifiedNs = TimeInNs(st.st_mtim);
    const uint64_t size = uint64_t(st.st_size);
    uint64_t end = 0;
    std::string old;
    for (const Region& region : regions) {
        const uint64_t length = region.bytes.size();
        if (length == 0) continue;
        if (region.offset < end || region.offset > size || length > size - region.offset) return false;
        end = region.offset + length;
        old.resize(length);
        if (!ReadFully(fd, old.data(), length, off_t(region.offset))) return false;
        // Only the runs that differ, a run reaching over short stretches of equal bytes.
        for (uint64_t i = 0; i < length;) {
            if (old[i] == region.bytes[i]) {
                ++i;
                continue;
            }
            uint64_t runEnd = i + 1, same = 0;
            for (uint64_t k = i + 1; k < length && same < kMergeGap; ++k) {
                if (old[k] == region.bytes[k]) {
                    ++same;
                } else {
                    same = 0;
                    runEnd = k + 1;
                }
            }
            JournalRegion r;
            r.offset = region.offset + i;
            r.bytes = region.bytes.substr(i, runEnd - i);
            r.old = old.substr(i, runEnd - i);
            r.oldCrc = Crc32(r.old.data(), r.old.size());
            r.newCrc = Crc32(r.bytes.data(), r.bytes.size());
            entry.regions.push_back(std::move(r));
            i = runEnd;
        }
    }
    if (!entry.regions.empty()) files_.push_back({fd, std::move(entry)});
    return true;
}

InPlaceBatch::Result InPlaceBatch::Commit() {
    if (files_.empty()) return Result::Ok;
    UniqueFd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return Result::JournalFailed;
    UniqueFd journal;
    if (!CreateJournal(dir.get(), folder_, journal)) return Result::JournalFailed;
    std::vector<JournalEntry> entries;
    std::vector<int> fds;
    for (const File& f : files_) {
        entries.push_back(f.entry);
        fds.push_back(f.fd);
    }
    const std::string text = SerializeJournal(entries);
    // The journal, and its name in the folder, are on disk before any file is touched.
    if (!WriteFully(journal.get(), text.data(), text.size(), 0) || io->Fsync(journal.get()) != 0 ||
        io->Fsync(dir.get()) != 0) {
        ::unlinkat(dir.get(), kJournalName, 0);
        return Result::JournalFailed;
    }
    for (const File& f : files_)
        for (const JournalRegion& r : f.entry.regions)
            if (!WriteFully(f.fd, r.bytes.data(), r.bytes.size(), off_t(r.offset))) return Result::WriteFailed;
    if (!Flush(fds, dir.get())) return Result::WriteFailed;
    // Should the removal not reach the disk, a replay finds every region new already.
    ::unlinkat(dir.get(), kJournalName, 0);
    return Result::Ok;
}

RecoveryReport RecoverJournal(const std::string& folder) {
    RecoveryReport report;
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return report;
    UniqueFd journal(::openat(dir.get(), kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!journal.ok()) return report;
    struct stat locked {
    }, named{};
    if (::fstat(journal.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return report;
    if (::flock(journal.get(), LOCK_EX | LOCK_NB) != 0) return report;  // its batch is alive
    if (::fstatat(dir.get(), kJournalName, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameJournalInode(locked, named))
        return report;  // removed (and perhaps made again) meanwhile
    report.found = true;
    std::string text;
    if (uint64_t(locked.st_size) <= kMaxJournalBytes) {
        text.resize(std::size_t(locked.st_size));
        if (!ReadFully(journal.get(), text.data(), text.size(), 0)) text.clear();
    }
    std::vector<JournalEntry> entries;
    // A journal that is not whole was being written when its batch died: no file had
    // been touched yet.
    if (ParseJournal(text, entries)) {
        std::vector<UniqueFd> written;
        std::vector<int> fds;
        bool failed = false;
        for (const JournalEntry& e : entries) {
            UniqueFd fd(::openat(dir.get(), e.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            bool same = fd.ok() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                        uint64_t(st.st_dev) == e.device && uint64_t(st.st_ino) == e.inode && st.st_size == e.size;
            std::vector<const JournalRegion*> todo;
            std::string now;
            for (const JournalRegion& r : e.regions) {
                if (!same) break;
                now.resize(r.bytes.size());
                if (!ReadFully(fd.get(), now.data(), now.size(), off_t(r.offset))) {
                    same = false;
                    break;
                }
                const uint32_t crc = Crc32(now.data(), now.size());
                if (crc == r.newCrc && now == r.bytes) continue;
                if (crc == r.oldCrc || OldOrNewBytes(now, r)) {
                    todo.push_back(&r);
                } else {
                    same = false;  // neither: someone else wrote there since
                }
            }
            if (!same) {
                report.unmatched.push_back(e.name);
                continue;
            }
            if (todo.empty()) continue;
            for (const JournalRegion* r : todo)
                if (!WriteFully(fd.get(), r->bytes.data(), r->bytes.size(), off_t(r->offset))) failed = true;
            report.replayed.push_back(e.name);
            fds.push_back(fd.get());
            written.push_back(std::move(fd));
        }
        if (!fds.empty() && !Flush(fds, dir.get())) failed = true;
        // A replay that could not finish is tried again by the next access.
        if (failed) return report;
    }
    ::unlinkat(dir.get(), kJournalName, 0);
    return report;
}

}  // namespace sorv::common
