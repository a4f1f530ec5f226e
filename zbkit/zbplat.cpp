// zbplat.cpp - platform layer: POSIX file access, clock, heap, directory
// listing, and the fault seam through which tests reach every error path.
//
// The layer keeps the position of every handle it opened for reading and
// writing itself, and transfers with pread/pwrite at that position: a read
// or write is one system call, and asking where a handle stands (zbpTell)
// or moving it from the start or the current position (zbpSeek) costs
// none.  Every transfer still reaches the OS at once; nothing is buffered.
// Moving from the end asks the OS, which alone knows the file's length.
#include "zbplat.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Rule {
    bool active;
    int call;
    uint32_t remaining;
    int mode;
    uint32_t maxBytes;
};

std::array<Rule, 8> rules{};
int activeRules = 0;  // rules set and not yet fired or cleared
std::array<uint32_t, ZBP_NCALLS> counts{};
bool fired = false;

// Positions of the handles the layer opened, by descriptor.  A handle not
// tracked here (a descriptor above the table, one opened for appending, or
// one whose file cannot be positioned, such as a pipe) uses the OS's own
// position with read, write and lseek.
struct Tracked {
    bool on;
    int64_t pos;
};
std::array<Tracked, 1024> tracked{};

Tracked* trackOf(HdlT h) {
    if (h < 0 || static_cast<std::size_t>(h) >= tracked.size()) return nullptr;
    Tracked* t = &tracked[static_cast<std::size_t>(h)];
    return t->on ? t : nullptr;
}

void track(HdlT h) {
    if (h >= 0 && static_cast<std::size_t>(h) < tracked.size()) tracked[static_cast<std::size_t>(h)] = Tracked{true, 0};
}

void untrack(HdlT h) {
    if (h >= 0 && static_cast<std::size_t>(h) < tracked.size()) tracked[static_cast<std::size_t>(h)] = Tracked{};
}

// Counts the call and tells whether a rule fires on it; for a SHORT rule
// *limit receives the byte limit.
bool fault(int call, uint32_t* limit = nullptr) {
    counts[static_cast<std::size_t>(call)]++;
    if (activeRules == 0) return false;
    bool hit = false;
    for (Rule& r : rules) {
        if (!r.active || (r.call != call && r.call != ZBP_ANY)) continue;
        if (r.mode == ZBP_SHORT && call != ZBP_READ && call != ZBP_WRITE) continue;
        if (--r.remaining > 0) continue;
        r.active = false;
        --activeRules;
        if (hit) continue;
        hit = true;
        fired = true;
        if (r.mode == ZBP_SHORT) {
            if (limit) *limit = r.maxBytes;
            else hit = false;
        } else if (limit) {
            *limit = UINT32_MAX;  // UINT32_MAX marks an outright failure
        }
    }
    return hit;
}

// For transfers: -1 = fail, otherwise the count to transfer.
int64_t transferCount(int call, uint32_t count) {
    uint32_t limit = 0;
    if (!fault(call, &limit)) return count;
    if (limit == UINT32_MAX) return -1;
    return limit < count ? limit : count;
}

int openWith(int call, const char* name, int flags) {
    if (fault(call) || name == nullptr) return -1;
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // A new handle stands at the start of its file.  Appending handles
    // write at the end whatever the position, so they keep the OS's.
    if (fd >= 0) {
        if (flags & O_APPEND) untrack(fd);
        else track(fd);
    }
    return fd;
}

}  // namespace

HdlT zbpCreate(const char* name) { return openWith(ZBP_CREATE, name, O_RDWR | O_CREAT | O_TRUNC); }
HdlT zbpOpen(const char* name) { return openWith(ZBP_OPEN, name, O_RDWR); }
HdlT zbpOpenRead(const char* name) { return openWith(ZBP_OPENREAD, name, O_RDONLY); }
HdlT zbpOpenAppend(const char* name) {
    return openWith(ZBP_OPENAPPEND, name, O_WRONLY | O_APPEND | O_CREAT);
}

int32_t zbpRead(HdlT h, void* buf, uint32_t count) {
    int64_t n = transferCount(ZBP_READ, count);
    if (n < 0) return -1;
    ssize_t got;
    if (Tracked* t = trackOf(h)) {
        do {
            got = ::pread(h, buf, static_cast<size_t>(n), static_cast<off_t>(t->pos));
        } while (got < 0 && errno == EINTR);
        if (got >= 0) {
            t->pos += got;
            return static_cast<int32_t>(got);
        }
        if (errno != ESPIPE) return -1;
        // Not a file that can be positioned: from now on the OS's position.
        untrack(h);
    }
    do {
        got = ::read(h, buf, static_cast<size_t>(n));
    } while (got < 0 && errno == EINTR);
    return static_cast<int32_t>(got);
}

int32_t zbpWrite(HdlT h, const void* buf, uint32_t count) {
    int64_t n = transferCount(ZBP_WRITE, count);
    if (n < 0) return -1;
    ssize_t put;
    if (Tracked* t = trackOf(h)) {
        do {
            put = ::pwrite(h, buf, static_cast<size_t>(n), static_cast<off_t>(t->pos));
        } while (put < 0 && errno == EINTR);
        if (put >= 0) {
            t->pos += put;
            return static_cast<int32_t>(put);
        }
        if (errno != ESPIPE) return -1;
        untrack(h);
    }
    do {
        put = ::write(h, buf, static_cast<size_t>(n));
    } while (put < 0 && errno == EINTR);
    return static_cast<int32_t>(put);
}

int64_t zbpSeek(HdlT h, int64_t offset, int whence) {
    if (fault(ZBP_SEEK)) return -1;
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (w < 0) return -1;
    if (Tracked* t = trackOf(h)) {
        // As lseek: a position before the start of the file (or one that
        // does not fit) fails and leaves the handle where it was.
        int64_t to = 0;
        if (w == SEEK_SET) {
            to = offset;
        } else if (w == SEEK_CUR) {
            if (__builtin_add_overflow(t->pos, offset, &to)) return -1;
        } else {
            off_t end = ::lseek(h, static_cast<off_t>(offset), SEEK_END);
            if (end < 0) return -1;
            to = static_cast<int64_t>(end);
        }
        if (to < 0) return -1;
        t->pos = to;
        return to;
    }
    return ::lseek(h, static_cast<off_t>(offset), w);
}

int64_t zbpTell(HdlT h) {
    if (fault(ZBP_TELL)) return -1;
    if (Tracked* t = trackOf(h)) return t->pos;
    return ::lseek(h, 0, SEEK_CUR);
}

int zbpClose(HdlT h) {
    untrack(h);
    if (fault(ZBP_CLOSE)) {
        ::close(h);  // the descriptor is gone either way; report the failure
        return -1;
    }
    return ::close(h) == 0 ? 0 : -1;
}

int zbpRename(const char* oldName, const char* newName) {
    if (fault(ZBP_RENAME) || !oldName || !newName) return -1;
    return ::rename(oldName, newName) == 0 ? 0 : -1;
}

int zbpErase(const char* name) {
    if (fault(ZBP_ERASE) || !name) return -1;
    return ::unlink(name) == 0 ? 0 : -1;
}

int zbpStat(const char* name, ZbpStat* st) {
    if (fault(ZBP_STAT) || !name) return -1;
    struct stat sb {};
    if (::stat(name, &sb) != 0) return -1;
    if (st) {
        st->isRegular = S_ISREG(sb.st_mode);
        st->isDir = S_ISDIR(sb.st_mode);
        st->size = static_cast<int64_t>(sb.st_size);
    }
    return 0;
}

int64_t zbpClock() {
    if (fault(ZBP_CLOCK)) return -1;
    if (const char* e = std::getenv("SOURCE_DATE_EPOCH"); e && *e) {
        int64_t v = 0;
        const char* p = e;
        while (*p >= '0' && *p <= '9' && v < (INT64_MAX - 9) / 10) v = v * 10 + (*p++ - '0');
        if (*p == '\0') return v;
    }
    struct timespec ts {};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
    return static_cast<int64_t>(ts.tv_sec);
}

void* zbpAlloc(std::size_t size) {
    if (fault(ZBP_ALLOC)) return nullptr;
    return std::malloc(size ? size : 1);
}

void zbpFree(void* p) { std::free(p); }

int zbpListDir(const char* dir, void (*fn)(const char* name, void* ctx), void* ctx) {
    if (fault(ZBP_DIR) || !dir) return -1;
    DIR* d = ::opendir(dir);
    if (!d) return -1;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        fn(e->d_name, ctx);
    }
    ::closedir(d);
    return 0;
}

namespace {
volatile sig_atomic_t stopSignal = 0;
extern "C" void noteStop(int sig) { stopSignal = sig; }
}  // namespace

int zbpCatchStop() {
    struct sigaction sa {};
    sa.sa_handler = noteStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // calls in progress go on; the flag is looked at later
    if (::sigaction(SIGINT, &sa, nullptr) != 0 || ::sigaction(SIGTERM, &sa, nullptr) != 0) return -1;
    return 0;
}

int zbpStopSignal() { return stopSignal; }

void zbpFaultSet(int call, uint32_t nth, int mode, uint32_t maxBytes) {
    if (nth == 0 || call < 0 || call > ZBP_ANY) return;
    for (Rule& r : rules) {
        if (r.active) continue;
        r = Rule{true, call, nth, mode, maxBytes};
        ++activeRules;
        fired = false;
        return;
    }
}

void zbpFaultClear() {
    for (Rule& r : rules) r.active = false;
    activeRules = 0;
    fired = false;
}

bool zbpFaultFired() { return fired; }

uint32_t zbpCount(int call) {
    if (call == ZBP_ANY) {
        uint32_t sum = 0;
        for (uint32_t c : counts) sum += c;
        return sum;
    }
    if (call < 0 || call >= ZBP_NCALLS) return 0;
    return counts[static_cast<std::size_t>(call)];
}

void zbpCountReset() { counts.fill(0); }

#ifdef ZBKIT_FAULT_ENV
namespace {

char countFile[256];

// Writes "<total> <writes>\n" (the calls of every kind, and the writes,
// counted since the program started) to the file ZBKIT_FAULT_COUNT named.
void writeCounts() {
    char line[64];
    int n = std::snprintf(line, sizeof line, "%u %u\n", zbpCount(ZBP_ANY), zbpCount(ZBP_WRITE));
    int fd = ::open(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) != n) std::fputs("zbkit: count not written\n", stderr);
    ::close(fd);
}

}  // namespace
#endif

void zbpFaultFromEnv() {
#ifdef ZBKIT_FAULT_ENV
    // ZBKIT_FAULT_COUNT=file: at a normal exit the program writes how many
    // platform calls (and writes) it made, so that a test can fault each
    // one of them in turn.
    if (const char* c = std::getenv("ZBKIT_FAULT_COUNT"); c && *c && std::strlen(c) < sizeof countFile) {
        std::strcpy(countFile, c);
        std::atexit(writeCounts);
    }
    const char* e = std::getenv("ZBKIT_FAULT");
    if (!e || !*e) return;
    static const char* const names[] = {"create", "open",  "openread", "openappend", "read",
                                        "write",  "seek",  "tell",     "close",      "rename",
                                        "erase",  "stat",  "clock",    "alloc",      "dir",
                                        "any"};
    const char* colon = std::strchr(e, ':');
    if (!colon) return;
    int call = -1;
    for (int i = 0; i <= ZBP_ANY; ++i) {
        if (std::strlen(names[i]) == static_cast<size_t>(colon - e) &&
            std::strncmp(names[i], e, static_cast<size_t>(colon - e)) == 0)
            call = i;
    }
    if (call < 0) return;
    char* end = nullptr;
    unsigned long nth = std::strtoul(colon + 1, &end, 10);
    int mode = ZBP_FAIL;
    unsigned long bytes = 0;
    if (end && std::strncmp(end, ":short:", 7) == 0) {
        mode = ZBP_SHORT;
        bytes = std::strtoul(end + 7, nullptr, 10);
    }
    if (nth > 0 && nth <= UINT32_MAX && bytes <= UINT32_MAX)
        zbpFaultSet(call, static_cast<uint32_t>(nth), mode, static_cast<uint32_t>(bytes));
#endif
}
