#pragma once

// The write-ahead record of settings that modules owe back. A module records
// an entry before it changes a setting and removes it once the setting is
// confirmed back; an entry left by a run that died is handed to the module's
// restorer once at the next launch. The journal never changes a setting.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace Preferences {
class Defaults;
}

class RestoreJournal : public std::enable_shared_from_this<RestoreJournal> {
public:
    struct Entry {
        std::string id;       // upper-case hyphenated UUID
        std::string payload;  // the JSON bytes of the module's own entry
        bool operator==(const Entry&) const = default;
    };
    using Completion = std::function<void(bool settled)>;
    using Restorer = std::function<void(const std::string& payload, Completion completion)>;

    static std::shared_ptr<RestoreJournal> shared();
    static std::shared_ptr<RestoreJournal> make(std::shared_ptr<Preferences::Defaults> defaults);

    std::map<std::string, Entry> load() const;
    void save(const std::map<std::string, Entry>& entries);
    bool contains(const std::string& key) const;
    void remove(const std::string& key);

    // False (and nothing changed) when the entry is not on record afterwards.
    template <class T>
    bool record(const std::string& key, const T& value) {
        std::string payload;
        try {
            payload = nlohmann::json(value).dump();
        } catch (const std::exception&) {
            return false;
        }
        return recordPayload(key, payload);
    }
    bool recordPayload(const std::string& key, const std::string& payload);

    template <class T>
    std::optional<T> storedValue(const std::string& key) const {
        const auto entries = load();
        const auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        try {
            return nlohmann::json::parse(it->second.payload).get<T>();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void registerRestorer(const std::string& key, Restorer restorer);

    // The adapter restorers use: an unreadable payload is dropped (settled).
    template <class T>
    static void restore(const std::string& payload, const std::string& key,
                        const std::function<void(const T&, Completion)>& typed, Completion completion) {
        std::optional<T> value;
        try {
            value = nlohmann::json::parse(payload).get<T>();
        } catch (const std::exception&) {
        }
        if (!value) {
            logUnreadable(key);
            completion(true);
            return;
        }
        typed(*value, std::move(completion));
    }

    void snapshotLastRun();
    void replay(const std::string& key);
    void replayFinished(const std::string& key, const std::string& id, bool settled);

    bool hasSnapshot() const { return fromLastRun_.has_value(); }

    // Where entries that cannot be read are kept for the user, as they were stored.
    static constexpr const char* setAsideKey = "restoreJournalSetAside";

private:
    explicit RestoreJournal(std::shared_ptr<Preferences::Defaults> defaults);
    static void logUnreadable(const std::string& key);

    // The stored journal: the entries that read, and the members that do not.
    struct Stored {
        std::map<std::string, Entry> entries;
        nlohmann::json malformed = nlohmann::json::object();
        std::optional<std::string> undecodable;  // the bytes, when the whole preference is not a journal
    };
    Stored read() const;
    void write(const std::map<std::string, Entry>& entries, const nlohmann::json& malformed);
    // Moves a stored member that does not read to the set-aside preference.
    void setAside(const std::string& key, const nlohmann::json& value);

    std::shared_ptr<Preferences::Defaults> defaults_;
    std::map<std::string, Restorer> restorers_;
    std::optional<std::map<std::string, std::string>> fromLastRun_;
    std::set<std::string> replayed_;
    mutable std::set<std::string> reportedMalformed_;
};
