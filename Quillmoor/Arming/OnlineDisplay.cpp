/*
 * Takes a snapshot of the online displays and answers questions about it: whether a real external
 * display is present, whether all real displays form one mirror set, and how the list reads in a
 * log. Snapshots come from a replaceable reader kept behind a mutex. The questions that take a
 * list work on that list alone, so several can be asked of one consistent snapshot.
 */
#include "Quillmoor/Arming/OnlineDisplay.h"

#include <cstdio>

#include <mutex>

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Host/SharedReading.h"

namespace {
constexpr uint32_t placeholderVendor = 0x756E6B6E;  // "unkn"
constexpr uint32_t placeholderModel = 0x76697274;   // "virt"

std::string fourCharCode(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        // One unprintable byte switches the whole code to hex and drops the text so far:
        // 0x61620001 gives "61620001", not "ab" and a remainder.
        if (byte < 0x20 || byte > 0x7E) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", code);
            return hex;
        }
        text += static_cast<char>(byte);
    }
    return text;
}
}  // namespace

bool OnlineDisplay::isPlaceholder() const {
    // Vendor and model must both match; one alone still counts as a real display.
    return !isBuiltIn && vendor == placeholderVendor && model == placeholderModel;
}

std::string OnlineDisplay::logDescription() const {
    std::string text = std::to_string(id) + " ";
    text += isBuiltIn ? "built-in" : (isPlaceholder() ? "placeholder" : "external");
    if (mirrors != 0) text += " mirrors " + std::to_string(mirrors);
    text += " [" + fourCharCode(vendor) + "/" + fourCharCode(model) + "]";
    return text;
}

namespace {
std::mutex readerLock;
// The window server's online display list.
std::optional<std::vector<OnlineDisplay>> readDisplayList() {
    uint32_t count = 0;
    if (CG::CGGetOnlineDisplayList(0, nullptr, &count) != CG::kCGErrorSuccess || count == 0) return std::nullopt;
    std::vector<CG::CGDirectDisplayID> ids(count, 0);
    uint32_t got = 0;
    if (CG::CGGetOnlineDisplayList(count, ids.data(), &got) != CG::kCGErrorSuccess || got == 0) return std::nullopt;
    std::vector<OnlineDisplay> displays;
    // The list may change between the two calls, so only entries that were both returned and
    // allocated for are read.
    for (uint32_t i = 0; i < got && i < count; ++i) {
        displays.push_back({ids[i], CG::CGDisplayIsBuiltin(ids[i]) != 0, CG::CGDisplayMirrorsDisplay(ids[i]),
                            CG::CGDisplayVendorNumber(ids[i]), CG::CGDisplayModelNumber(ids[i])});
    }
    return displays;
}

// One read of the machine for the list and every display's properties.
std::optional<std::vector<OnlineDisplay>> readSystemDisplays() {
    std::optional<std::vector<OnlineDisplay>> list;
    Host::readBatch([&] { list = readDisplayList(); });
    return list;
}

OnlineDisplay::Reader& readerSlot() {
    static OnlineDisplay::Reader reader = readSystemDisplays;
    return reader;
}
}  // namespace

void OnlineDisplay::setReader(Reader reader) {
    std::lock_guard guard(readerLock);
    // An empty reader restores the system one.
    readerSlot() = reader ? std::move(reader) : Reader(readSystemDisplays);
}

std::optional<std::vector<OnlineDisplay>> OnlineDisplay::current() {
    Reader reader;
    {
        std::lock_guard guard(readerLock);
        // Copied so that the read itself runs without the lock and a reader may call setReader
        // without deadlock.
        reader = readerSlot();
    }
    if (!reader) return std::nullopt;
    auto list = reader();
    // An empty list becomes none, so callers get either no answer or at least one display.
    if (!list || list->empty()) return std::nullopt;
    return list;
}

bool OnlineDisplay::externalDisplayIn(const std::vector<OnlineDisplay>& displays) {
    for (const auto& d : displays) {
        if (!d.isBuiltIn && !d.isPlaceholder()) return true;
    }
    return false;
}

bool OnlineDisplay::externalDisplayOnline() {
    auto displays = current();
    // False also covers a list that could not be read, so it does not prove that no external
    // display is attached.
    return displays && externalDisplayIn(*displays);
}

bool OnlineDisplay::isSingleMirrorSet(const std::vector<OnlineDisplay>& displays) {
    std::vector<OnlineDisplay> real;
    for (const auto& d : displays) {
        if (!d.isPlaceholder()) real.push_back(d);
    }
    // Points into the vector, so it is taken only after the last push_back, which could move the
    // elements.
    const OnlineDisplay* builtIn = nullptr;
    for (const auto& d : real) {
        if (d.isBuiltIn) {
            builtIn = &d;
            break;
        }
    }
    // A built-in panel beside a placeholder leaves one real display, and that is no mirror set.
    if (!builtIn || real.size() < 2) return false;
    const uint32_t root = builtIn->mirrorRoot();
    for (const auto& d : real) {
        if (d.mirrorRoot() != root) return false;
    }
    return true;
}

std::string OnlineDisplay::summary(const std::vector<OnlineDisplay>& displays) {
    if (displays.empty()) return "none online";
    std::string text;
    for (const auto& d : displays) {
        if (!text.empty()) text += ", ";
        text += d.logDescription();
    }
    return text;
}
