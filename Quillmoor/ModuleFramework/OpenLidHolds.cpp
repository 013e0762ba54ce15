/*
 * Keeps a list of claims and ends them singly or all together. claim() gives the caller the owning
 * pointer and lists a raw one with its ending callback; release(), which the destructor also runs,
 * removes that entry, so no listed pointer outlives its claim. endAll() tells each holder and then
 * releases what was kept.
 */
#include "Quillmoor/ModuleFramework/OpenLidHolds.h"

#include <algorithm>
#include <utility>

const char* openLidHoldEndingName(OpenLidHoldEnding::Why why) {
    switch (why) {
    case OpenLidHoldEnding::Why::lidClosed: return "lidClosed";
    case OpenLidHoldEnding::Why::armedClose: return "armedClose";
    case OpenLidHoldEnding::Why::hot: return "hot";
    case OpenLidHoldEnding::Why::quit: return "quit";
    case OpenLidHoldEnding::Why::endedByModule: return "endedByModule";
    }
    return "?";
}

OpenLidHolds::Claim::Claim(std::weak_ptr<OpenLidHolds> holds, std::string holder)
    : holds_(std::move(holds)), holder_(std::move(holder)) {}

OpenLidHolds::Claim::~Claim() { release(); }

void OpenLidHolds::Claim::release() {
    if (released_) return;
    // Set before the drop, so a second call does nothing.
    released_ = true;
    if (auto holds = holds_.lock()) holds->drop(this);
}

// The constructor is private, so make_shared cannot reach it.
std::shared_ptr<OpenLidHolds> OpenLidHolds::make() { return std::shared_ptr<OpenLidHolds>(new OpenLidHolds()); }

std::unique_ptr<OpenLidHolds::Claim> OpenLidHolds::claim(std::string holder, Ending ending) {
    if (quitBegun_) return nullptr;
    std::unique_ptr<Claim> claim(new Claim(weak_from_this(), std::move(holder)));
    entries_.push_back({++nextSerial_, claim.get(), std::move(ending)});
    return claim;
}

std::vector<std::string> OpenLidHolds::holders() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.claim->holder());
    return names;
}

bool OpenLidHolds::holds(unsigned long long serial) const {
    return std::any_of(entries_.begin(), entries_.end(), [serial](const Entry& e) { return e.serial == serial; });
}

void OpenLidHolds::drop(const Claim* claim) {
    std::erase_if(entries_, [claim](const Entry& e) { return e.claim == claim; });
}

void OpenLidHolds::endAll(const OpenLidHoldEnding& ending) {
    // A holder may let go of others, or claim anew, from inside its ending:
    // the claims held now are asked once each, and a new one stays.
    const auto self = shared_from_this();
    // Works on a copy, because endings change `entries_`. A copied claim pointer may be dead by
    // its turn, so the serial is checked before the callback and again after it.
    const std::vector<Entry> asked = entries_;
    for (const auto& entry : asked) {
        if (!holds(entry.serial)) continue;
        if (entry.ending) entry.ending(ending);
        if (holds(entry.serial)) entry.claim->release();
    }
}

void OpenLidHolds::quitBegins() {
    // Set first, so an ending that claims anew gets null.
    quitBegun_ = true;
    endAll({OpenLidHoldEnding::Why::quit, {}});
}
