/*
 * Maps a small shared file that several processes read and write. A writer takes the in-process
 * mutex and then the file lock, copies the contents, edits the copy and publishes it between two
 * steps of the sequence counter. A reader takes no lock: it copies the words and starts over if
 * the counter was odd or has moved. The fault countdown stands outside that scheme, because
 * takeReadFault lowers it from the reading side.
 */
#include "Platform/HID/HIDBlock.h"

#include "Platform/Sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <mutex>

namespace Sim::HIDBlock {

namespace {

constexpr uint64_t kMagic = 0x51484944424c4b31ull;  // "QHIDBLK1"
constexpr size_t kWords = 10;

// Indexes into Shared::words, so the last one must stay below kWords. Processes that map the same
// file have to agree on this order.
enum Word : size_t { present, angle, hasMove, moveFrom, moveTo, moveStart, moveDuration, hid, session, fault };

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
double real(uint64_t v) { return std::bit_cast<double>(v); }

// Threads of one process share one descriptor per block, and a file lock
// does not keep them apart.
std::mutex& writersInProcess() {
    static std::mutex m;
    return m;
}

}  // namespace

// The layout of the file itself; open() grows the file to this size. faultRemaining is kept apart
// from the words because takeReadFault changes it without stepping seq.
struct Mapping::Shared {
    std::atomic<uint64_t> magic;
    std::atomic<uint64_t> seq;
    std::atomic<uint64_t> words[kWords];
    std::atomic<int64_t> faultRemaining;
};
// Several processes share these atomics. One that fell back on a lock would use a lock private to
// its process and keep no other process out.
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

int64_t hostMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A move without a positive duration is skipped, which avoids dividing by zero. For a move from 0
// to 110 over 2 s, 0.5 s in, f is 0.25 and the angle 27.5. The clamp holds the start angle before
// startNs and the end angle once the duration is over.
double angleAt(const Contents& c, int64_t nowNs) {
    if (!c.move || c.move->durationNs <= 0) return c.angle;
    const double f = std::clamp(double(nowNs - c.move->startNs) / double(c.move->durationNs), 0.0, 1.0);
    return c.move->from + (c.move->to - c.move->from) * f;
}

std::shared_ptr<Mapping> open(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory / "hid.block";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::lock_guard inProcess(writersInProcess());
    if (flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return nullptr;
    }
    struct stat st{};
    const size_t size = sizeof(Mapping::Shared);
    // Growing the file fills the new bytes with zeros, so a new block has an even seq and a magic
    // that differs from kMagic, which leads to the first write below.
    bool fresh = fstat(fd, &st) == 0 && size_t(st.st_size) < size;
    if (fresh && ftruncate(fd, off_t(size)) != 0) {
        flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        flock(fd, LOCK_UN);
        ::close(fd);
        return nullptr;
    }
    auto* shared = static_cast<Mapping::Shared*>(at);
    // From here on the Mapping owns fd and the mapped memory, and its destructor releases both.
    std::shared_ptr<Mapping> mapping(new Mapping(path, fd, shared));
    // Calls write directly because both locks are already held; update would lock the same mutex
    // again and hang. The magic is stored last, so a process that dies before that leaves a block
    // which the next open fills anew.
    if (shared->magic.load() != kMagic) {
        mapping->write(Contents{}, true);
        shared->magic.store(kMagic);
    }
    flock(fd, LOCK_UN);
    return mapping;
}

std::shared_ptr<Mapping> current() {
    // One mapping per state directory; tests switch directories. Leaked:
    // queue threads still read the block while the process exits.
    static auto* m = new std::mutex();
    static auto* mappings = new std::map<std::filesystem::path, std::shared_ptr<Mapping>>();
    const std::filesystem::path dir = Sim::stateDirectory();
    std::lock_guard guard(*m);
    auto& slot = (*mappings)[dir];
    struct stat st{};
    // A state directory removed and made again needs a fresh block.
    if (slot && (::stat(slot->path().c_str(), &st) != 0)) slot.reset();
    // A failed open leaves the slot null, so the next call tries again. Callers still holding an
    // earlier mapping keep it alive until they let go of it.
    if (!slot) slot = open(dir);
    return slot;
}

Mapping::~Mapping() {
    if (shared_) munmap(shared_, sizeof(Shared));
    if (fd_ >= 0) ::close(fd_);
}

Contents Mapping::readUnlocked() const {
    Contents c;
    uint64_t w[kWords];
    for (;;) {
        const uint64_t s1 = shared_->seq.load(std::memory_order_acquire);
        // Odd means a writer is between its two stores of seq.
        if (s1 & 1) continue;
        for (size_t i = 0; i < kWords; ++i) w[i] = shared_->words[i].load(std::memory_order_relaxed);
        // Keeps the word loads ahead of the second look at seq; without the fence a half-written
        // copy could pass the test.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shared_->seq.load(std::memory_order_relaxed) == s1) break;
    }
    c.hingePresent = w[present] != 0;
    c.angle = real(w[angle]);
    if (w[hasMove]) c.move = Move{real(w[moveFrom]), real(w[moveTo]), int64_t(w[moveStart]), int64_t(w[moveDuration])};
    c.hidFlags = w[hid];
    c.sessionFlags = w[session];
    c.fault = static_cast<ReadFault>(int32_t(w[fault]));
    c.faultRemaining = shared_->faultRemaining.load(std::memory_order_relaxed);
    return c;
}

Contents Mapping::read() const { return readUnlocked(); }

// The caller holds both locks, so no other writer moves seq and a relaxed load of it is enough.
// With seq at 4, readers find 5 while the words change and 6 once they are complete. Without
// withFault the countdown stays as the readers have left it.
void Mapping::write(const Contents& c, bool withFault) {
    uint64_t w[kWords] = {};
    w[present] = c.hingePresent ? 1 : 0;
    w[angle] = bits(c.angle);
    w[hasMove] = c.move ? 1 : 0;
    if (c.move) {
        w[moveFrom] = bits(c.move->from);
        w[moveTo] = bits(c.move->to);
        w[moveStart] = uint64_t(c.move->startNs);
        w[moveDuration] = uint64_t(c.move->durationNs);
    }
    w[hid] = c.hidFlags;
    w[session] = c.sessionFlags;
    w[fault] = uint64_t(int64_t(c.fault));
    const uint64_t s = shared_->seq.load(std::memory_order_relaxed);
    shared_->seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) shared_->words[i].store(w[i], std::memory_order_relaxed);
    if (withFault) shared_->faultRemaining.store(c.faultRemaining, std::memory_order_relaxed);
    shared_->seq.store(s + 2, std::memory_order_release);
}

// Takes the mutex first, the same order as in open. The mutex is not recursive, so calling update
// from inside a change callback hangs.
void Mapping::lockForWrite() {
    writersInProcess().lock();
    flock(fd_, LOCK_EX);
}

void Mapping::unlockForWrite() {
    flock(fd_, LOCK_UN);
    writersInProcess().unlock();
}

// With 2 left, two reads get the fault and the third gets none; a negative count is not lowered. A
// failed exchange reloads `left`, so two readers cannot use up the same count.
ReadFault Mapping::takeReadFault() {
    const auto kind = static_cast<ReadFault>(int32_t(shared_->words[fault].load(std::memory_order_acquire)));
    if (kind == ReadFault::none) return ReadFault::none;
    int64_t left = shared_->faultRemaining.load(std::memory_order_acquire);
    for (;;) {
        if (left == 0) return ReadFault::none;
        if (left < 0) return kind;
        if (shared_->faultRemaining.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) return kind;
    }
}

}  // namespace Sim::HIDBlock
