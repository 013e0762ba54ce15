#pragma once

// In-memory stand-ins for the adapters the machines are given.

#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace PrivilegedTest {

// How the fake system answers one write: accepted or not, and what the
// setting then holds (the written value unless `becomes` says otherwise).
template <typename V>
struct WriteOutcome {
    bool accepted = true;
    std::optional<V> becomes;
};

template <typename V>
class FakeSetting final : public HelperSettingIO<V> {
public:
    std::optional<V> value;  // nothing: unreadable
    std::deque<WriteOutcome<V>> script;  // consumed one per write; empty: accept
    std::vector<V> writes;
    int reads = 0;

    explicit FakeSetting(std::optional<V> initial) : value(std::move(initial)) {}

    std::optional<V> read() override {
        ++reads;
        return value;
    }

    bool write(const V& next) override {
        writes.push_back(next);
        WriteOutcome<V> outcome;
        if (!script.empty()) {
            outcome = script.front();
            script.pop_front();
        }
        if (!outcome.accepted) return false;
        value = outcome.becomes ? outcome.becomes : std::optional<V>(next);
        return true;
    }
};

template <typename V>
class FakeStore final : public HelperBackupStore<V> {
public:
    std::optional<HelperSettingBackup<V>> backup;
    std::vector<HelperSettingBackup<V>> saves;
    std::vector<int> failingSaves;  // 1-based save call numbers that fail
    bool clearFails = false;
    int clears = 0;

    std::optional<HelperSettingBackup<V>> load() override { return backup; }

    bool save(const HelperSettingBackup<V>& next) override {
        saves.push_back(next);
        for (int n : failingSaves) {
            if (n == static_cast<int>(saves.size())) return false;
        }
        backup = next;
        return true;
    }

    bool clear() override {
        ++clears;
        if (clearFails) return false;
        backup.reset();
        return true;
    }
};

}  // namespace PrivilegedTest
