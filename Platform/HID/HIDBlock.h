#pragma once

// The simulated Mac's HID state that programs read many times a second: the
// hinge-angle sensor and the modifier-flag state of the keyboard. It lives in
// a small shared-memory file of the state directory ("hid.block") so that a
// 30 Hz reader never waits on the machine's lock. Writers take the block's
// own file lock; readers copy it under a sequence counter and retry when a
// write was under way.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace Sim::HIDBlock {

// Faults of the hinge sensor's feature report.
enum class ReadFault : int32_t { none = 0, reportFails = 1, shortReport = 2, zeroAngle = 3 };

struct Move {
    double from = 0;
    double to = 0;
    int64_t startNs = 0;     // host monotonic clock
    int64_t durationNs = 0;
    bool operator==(const Move&) const = default;
};

struct Contents {
    bool hingePresent = true;
    double angle = 110;             // at rest, or where a move ends
    std::optional<Move> move;
    uint64_t hidFlags = 0;          // modifier flags of the HID system
    uint64_t sessionFlags = 0;      // modifier flags of the combined session
    ReadFault fault = ReadFault::none;
    int64_t faultRemaining = 0;     // reads still to fail; -1 every read
};

// The hinge angle at host monotonic time `nowNs`: a move runs linearly from
// its start to its end and then rests there.
double angleAt(const Contents& c, int64_t nowNs);
int64_t hostMonotonicNs();

class Mapping;

// The block of the state directory `directory` (created with the factory
// contents on first use); none when it cannot be mapped.
std::shared_ptr<Mapping> open(const std::filesystem::path& directory);
// The block of the current state directory.
std::shared_ptr<Mapping> current();

class Mapping {
public:
    ~Mapping();
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // A consistent copy, without locks.
    Contents read() const;
    // Changes the block under its file lock; `change` sees the contents as
    // they are and edits them.
    template <class F>
    void update(F&& change) {
        lockForWrite();
        const Contents before = readUnlocked();
        Contents c = before;
        change(c);
        // Readers count the fault down meanwhile; only a new fault resets it.
        write(c, c.fault != before.fault || c.faultRemaining != before.faultRemaining);
        unlockForWrite();
    }
    // One read of the hinge's report consumes a pending fault; answers the
    // fault that applies to this read.
    ReadFault takeReadFault();

    const std::filesystem::path& path() const { return path_; }

private:
    friend std::shared_ptr<Mapping> open(const std::filesystem::path&);
    struct Shared;
    Mapping(std::filesystem::path path, int fd, Shared* shared) : path_(std::move(path)), fd_(fd), shared_(shared) {}
    Contents readUnlocked() const;
    void write(const Contents& c, bool withFault);
    void lockForWrite();
    void unlockForWrite();

    std::filesystem::path path_;
    int fd_ = -1;
    Shared* shared_ = nullptr;
};

}  // namespace Sim::HIDBlock
