#pragma once

// A shortcuts runner that runs nothing: it records what was started and
// which list reads were asked for, and the test answers them.

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsLibrary.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class FakeShortcutsRunner final : public LidShortcutsRunner {
public:
    bool run(const std::string& name, std::function<void(int)> onExit) override {
        if (launchFails) return false;
        started.push_back(name);
        exits.push_back(std::move(onExit));
        return true;
    }
    void list(std::function<void(std::optional<ShortcutList>)> completion) override { reads.push_back(std::move(completion)); }

    // Answers the oldest read still open.
    void answer(std::optional<ShortcutList> list) {
        auto completion = reads.front();
        reads.erase(reads.begin());
        completion(std::move(list));
    }
    void end(size_t run, int status) { exits.at(run)(status); }

    bool launchFails = false;
    std::vector<std::string> started;
    std::vector<std::function<void(int)>> exits;
    std::vector<std::function<void(std::optional<ShortcutList>)>> reads;
};
