#include "Quillmoor/Arming/Shared/OwedAtQuit.h"

#include <cstdint>
#include <map>

#include "QuillmoorCore/DiagnosticLog.h"

namespace OwedAtQuit {
namespace {

struct Entry {
    std::string owner;
    std::function<void()> write;
};

// Never destroyed: tokens may be dropped during the process's end.
std::map<std::uint64_t, Entry>& entries() {
    static auto* all = new std::map<std::uint64_t, Entry>();
    return *all;
}
std::uint64_t nextID = 1;

}  // namespace

std::shared_ptr<void> add(std::string owner, std::function<void()> write) {
    const std::uint64_t id = nextID++;
    entries().emplace(id, Entry{std::move(owner), std::move(write)});
    return std::shared_ptr<void>(new std::uint64_t(id), [](std::uint64_t* key) {
        entries().erase(*key);
        delete key;
    });
}

void runAll() {
    // Ids grow with each registration: walking from the last one run finds
    // those added by a write, and a token dropped by a write is skipped.
    std::uint64_t after = 0;
    for (;;) {
        auto it = entries().upper_bound(after);
        if (it == entries().end()) return;
        after = it->first;
        const std::function<void()> write = it->second.write;
        DiagnosticLog::log("quit: writing " + it->second.owner);
        if (write) write();
    }
}

}  // namespace OwedAtQuit
