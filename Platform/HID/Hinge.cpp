/*
 * Changes the hinge's part of the shared HID block and keeps the lid's open or closed state in
 * step with it. Setters check their input, update the block, trace the command and, where the
 * angle changes, call syncLidEdge. A timed move is stored once and its angle worked out on
 * reading, so followMove has to be called repeatedly for the lid to change on the way. lidChanged
 * carries a change the other way, from the lid to the angle.
 */
#include "Platform/HID/Hinge.h"

#include <cmath>
#include <cstdio>

namespace Sim::Hinge {

namespace {

// Rounded to a tenth and without trailing zeros: 27.46 gives "27.5deg" and 110 gives "110deg".
std::string degrees(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%gdeg", std::round(d * 10) / 10);
    return buf;
}

// Callers have already changed the block by now, so `failed` from here concerns the trace and the
// new value stays in place.
Result traced(const std::string& command, const std::string& detail) {
    if (!transact([&](Transaction& tx) { tx.traceSim(command, detail); })) return Result::failed;
    return Result::done;
}

// The limit itself counts as open: 4.9 closes the lid and 5 opens it. An unreadable lid is left
// alone, and a lid already in the wanted state causes no call.
void syncLidEdge(double angle) {
    auto s = snapshot();
    if (!s || s->lid == LidState::unreadable) return;
    const LidState wanted = angle < closedBelowDegrees ? LidState::closed : LidState::open;
    if (s->lid != wanted) Control::setLid(wanted);
}

const char* faultName(ReadFault f) {
    switch (f) {
    case ReadFault::reportFails: return "report fails";
    case ReadFault::shortReport: return "short report";
    case ReadFault::zeroAngle: return "zero angle";
    case ReadFault::none: break;
    }
    return "none";
}

}  // namespace

Result setPresent(bool present) {
    auto block = HIDBlock::current();
    if (!block) return Result::failed;
    if (block->read().hingePresent == present) return Result::unchanged;
    block->update([&](HIDBlock::Contents& c) { c.hingePresent = present; });
    return traced("hinge", present ? "sensor present" : "sensor absent");
}

Result setAngle(double d) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(d >= 0 && d <= maxDegrees)) return Result::invalid;
    auto block = HIDBlock::current();
    if (!block) return Result::failed;
    // The block is changed before the lid. If lidChanged then runs for an angle of 3, it finds the
    // angle already on the closed side and keeps 3 rather than putting 0.
    block->update([&](HIDBlock::Contents& c) {
        c.angle = d;
        c.move.reset();
    });
    const Result r = traced("lid angle", degrees(d));
    syncLidEdge(d);
    return r;
}

Result startMove(double from, double to, double seconds) {
    if (!(from >= 0 && from <= maxDegrees && to >= 0 && to <= maxDegrees && seconds >= 0 && seconds <= 3600))
        return Result::invalid;
    auto block = HIDBlock::current();
    if (!block) return Result::failed;
    block->update([&](HIDBlock::Contents& c) {
        // The resting angle is the target from the start. angleAt passes over it while a move with
        // a duration is stored, and it takes over when the move is dropped. With 0 seconds the
        // target applies at once.
        c.angle = to;
        c.move = HIDBlock::Move{from, to, HIDBlock::hostMonotonicNs(), int64_t(seconds * 1e9)};
    });
    const Result r = traced("lid move", degrees(from) + " -> " + degrees(to) + " over " + std::to_string(seconds) + "s");
    // The lid starts from where the move starts; later crossings are left to followMove.
    syncLidEdge(from);
    return r;
}

bool followMove() {
    auto block = HIDBlock::current();
    if (!block) return false;
    const auto c = block->read();
    const int64_t now = HIDBlock::hostMonotonicNs();
    // Comes before the test for the end, so the first call after a move has ended still brings the
    // lid to the final angle.
    syncLidEdge(HIDBlock::angleAt(c, now));
    if (!c.move) return false;
    if (now < c.move->startNs + c.move->durationNs) return true;
    // Dropping the finished move leaves the reported angle as it is, since startMove stored the
    // target in `angle`.
    block->update([](HIDBlock::Contents& c) { c.move.reset(); });
    return false;
}

Result setReadFault(ReadFault fault, int times) {
    auto block = HIDBlock::current();
    if (!block) return Result::failed;
    block->update([&](HIDBlock::Contents& c) {
        c.fault = fault;
        // Any negative number is stored as -1. With 0 the kind is recorded but no read fails.
        c.faultRemaining = fault == ReadFault::none ? 0 : (times < 0 ? -1 : times);
    });
    return traced("lid sensor fault",
                  fault == ReadFault::none ? "cleared"
                                           : std::string(faultName(fault)) +
                                                 (times < 0 ? ", every read" : ", " + std::to_string(times) + " read(s)"));
}

// Answers 0 when there is no block, which can't be told from a closed lid.
double currentAngle() {
    auto block = HIDBlock::current();
    return block ? HIDBlock::angleAt(block->read(), HIDBlock::hostMonotonicNs()) : 0;
}

void lidChanged(LidState lid) {
    if (lid == LidState::unreadable) return;
    auto block = HIDBlock::current();
    if (!block) return;
    block->update([&](HIDBlock::Contents& c) {
        const double now = HIDBlock::angleAt(c, HIDBlock::hostMonotonicNs());
        const bool closed = now < closedBelowDegrees;
        // An angle already on the lid's side stays as it is, and so does a move under way: an open
        // lid at 60 degrees keeps its 60. Otherwise the move ends and the angle jumps to 0 or
        // openDegrees.
        if (closed == (lid == LidState::closed)) return;
        c.move.reset();
        c.angle = lid == LidState::closed ? 0 : openDegrees;
    });
}

void setModifierFlags(uint64_t hidFlags, uint64_t sessionFlags) {
    auto block = HIDBlock::current();
    if (!block) return;
    // Both sets go in with one update, so a reader never gets one new and one old.
    block->update([&](HIDBlock::Contents& c) {
        c.hidFlags = hidFlags;
        c.sessionFlags = sessionFlags;
    });
}

std::vector<std::string> describe() {
    auto block = HIDBlock::current();
    if (!block) return {"state cannot be read"};
    const auto c = block->read();
    const int64_t now = HIDBlock::hostMonotonicNs();
    std::vector<std::string> lines;
    if (!c.hingePresent) {
        lines.push_back("no angle sensor");
    } else if (c.move && now < c.move->startNs + c.move->durationNs) {
        lines.push_back(degrees(HIDBlock::angleAt(c, now)) + ", moving " + degrees(c.move->from) + " -> " +
                        degrees(c.move->to));
    } else {
        lines.push_back(degrees(HIDBlock::angleAt(c, now)));
    }
    // A fault whose count has run out keeps its kind in the block but no longer affects reads, so
    // it is not listed.
    if (c.fault != ReadFault::none && c.faultRemaining != 0)
        lines.push_back(std::string("sensor fault: ") + faultName(c.fault) +
                        (c.faultRemaining < 0 ? ", every read" : ", next " + std::to_string(c.faultRemaining) + " read(s)"));
    return lines;
}

}  // namespace Sim::Hinge
