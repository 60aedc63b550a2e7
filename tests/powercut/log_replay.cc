// Reads a log of a disk's writes, as the kernel's log-writes device mapper
// target records them, and plays a part of it back onto a copy of the disk:
// the disk as a power cut after that many writes would have left it.
//
//   log_replay list LOG
//       prints one line a logged entry: its number (from 1), "write",
//       "flush", "fua", "discard" or "mark NAME", and for a write its first
//       sector and sector count
//   log_replay apply LOG DISK FROM TO
//       writes entries FROM+1 to TO onto DISK (DISK holds the first FROM
//       already); a discard is written as zeros, marks and flushes change
//       nothing
//
// The log: sector 0 holds the header (magic, version, entry count, sector
// size, little-endian), then each entry takes one sector (its sector, its
// sector count, its flags, the length of a mark's name, and the name) and a
// write's data follows it. Sectors are of the logged disk's sector size.
//
// Built statically, for a guest system that has no C library of its own.

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr uint64_t LOG_MAGIC = 0x6a736677736872;
constexpr uint64_t FLUSH_FLAG = 1 << 0;
constexpr uint64_t FUA_FLAG = 1 << 1;
constexpr uint64_t DISCARD_FLAG = 1 << 2;
constexpr uint64_t MARK_FLAG = 1 << 3;
constexpr uint32_t SECTOR_MAX = 4096;

uint64_t load64(const unsigned char* at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

[[noreturn]] void die(const char* what)
{
    perror(what);
    exit(2);
}

[[noreturn]] void bad_log(const char* what)
{
    fprintf(stderr, "log_replay: %s\n", what);
    exit(2);
}

void read_at(int fd, unsigned char* buffer, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            die("log_replay: reading the log");
        }
        if (got == 0) {
            bad_log("the log ends inside an entry");
        }
        done += static_cast<size_t>(got);
    }
}

void write_at(int fd, const unsigned char* buffer, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put =
            pwrite(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (put <= 0) {
            die("log_replay: writing the disk");
        }
        done += static_cast<size_t>(put);
    }
}

struct entry {
    uint64_t sector;
    uint64_t sectors;
    uint64_t flags;
    char mark[SECTOR_MAX];
    uint64_t data;  // the offset of a write's data in the log
};

class log_reader {
  public:
    explicit log_reader(const char* path)
    {
        fd_ = open(path, O_RDONLY);
        if (fd_ < 0) {
            die(path);
        }
        unsigned char header[32];
        read_at(fd_, header, sizeof header, 0);
        if (load64(header) != LOG_MAGIC) {
            bad_log("not a log of writes (no magic number)");
        }
        count_ = load64(header + 16);
        sector_size_ = static_cast<uint32_t>(load64(header + 24) & 0xFFFFFFFF);
        if (sector_size_ < 512 || sector_size_ > SECTOR_MAX) {
            bad_log("the log's sector size is out of range");
        }
        next_ = sector_size_;
    }

    uint64_t count() const { return count_; }
    uint32_t sector_size() const { return sector_size_; }
    int fd() const { return fd_; }

    // Reads the next entry's header; its data, if any, stays in the log.
    void next(entry& out)
    {
        unsigned char block[SECTOR_MAX];
        read_at(fd_, block, sector_size_, next_);
        out.sector = load64(block);
        out.sectors = load64(block + 8);
        out.flags = load64(block + 16);
        const uint64_t length = load64(block + 24);
        out.mark[0] = '\0';
        if ((out.flags & MARK_FLAG) != 0) {
            if (length >= sector_size_ - 32) {
                bad_log("a mark's name is longer than its sector");
            }
            memcpy(out.mark, block + 32, length);
            out.mark[length] = '\0';
        }
        out.data = next_ + sector_size_;
        next_ = out.data;
        if ((out.flags & DISCARD_FLAG) == 0) {
            next_ += out.sectors * sector_size_;
        }
    }

  private:
    int fd_ = -1;
    uint64_t count_ = 0;
    uint32_t sector_size_ = 0;
    uint64_t next_ = 0;
};

void list(const char* path)
{
    log_reader log(path);
    entry e;
    for (uint64_t i = 1; i <= log.count(); ++i) {
        log.next(e);
        if ((e.flags & MARK_FLAG) != 0) {
            printf("%llu mark %s\n", static_cast<unsigned long long>(i), e.mark);
            continue;
        }
        const char* kind = (e.flags & DISCARD_FLAG) != 0 ? "discard"
                           : (e.flags & FUA_FLAG) != 0   ? "fua"
                           : e.sectors == 0              ? "flush"
                                                         : "write";
        printf("%llu %s %llu %llu\n", static_cast<unsigned long long>(i), kind,
               static_cast<unsigned long long>(e.sector),
               static_cast<unsigned long long>(e.sectors));
    }
}

void apply(const char* path, const char* disk_path, uint64_t from, uint64_t to)
{
    log_reader log(path);
    if (from > to || to > log.count()) {
        bad_log("no such entries in the log");
    }
    const int disk = open(disk_path, O_WRONLY);
    if (disk < 0) {
        die(disk_path);
    }
    static unsigned char data[1 << 20];
    entry e;
    for (uint64_t i = 1; i <= to; ++i) {
        log.next(e);
        if (i <= from || (e.flags & MARK_FLAG) != 0 || e.sectors == 0) {
            continue;
        }
        uint64_t left = e.sectors * log.sector_size();
        uint64_t in = e.data;
        uint64_t out = e.sector * log.sector_size();
        const bool discard = (e.flags & DISCARD_FLAG) != 0;
        if (discard) {
            memset(data, 0, sizeof data);
        }
        while (left > 0) {
            const size_t piece = left < sizeof data ? static_cast<size_t>(left) : sizeof data;
            if (!discard) {
                read_at(log.fd(), data, piece, in);
            }
            write_at(disk, data, piece, out);
            in += piece;
            out += piece;
            left -= piece;
        }
    }
    if (fsync(disk) != 0 || close(disk) != 0) {
        die(disk_path);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "list") == 0) {
        list(argv[2]);
        return 0;
    }
    if (argc == 6 && strcmp(argv[1], "apply") == 0) {
        apply(argv[2], argv[3], strtoull(argv[4], nullptr, 10), strtoull(argv[5], nullptr, 10));
        return 0;
    }
    fprintf(stderr, "usage: log_replay list LOG | log_replay apply LOG DISK FROM TO\n");
    return 2;
}
