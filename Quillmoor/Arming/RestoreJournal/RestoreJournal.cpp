/*
 * Keeps restore entries as one JSON object in a preference and replays those that an earlier run
 * left. Lookups go back to the preference through read, which separates readable entries from
 * malformed members and from a value that is no JSON object at all. snapshotLastRun fixes the IDs
 * present at launch, and replay hands an entry over once both that snapshot and a restorer for its
 * key exist. The restorer's answer comes back to replayFinished, which removes a settled entry if
 * its ID is still the same.
 */
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

#include <QByteArray>
#include <QUuid>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

const char* preferenceKey = "restoreJournal";

}  // namespace

RestoreJournal::RestoreJournal(std::shared_ptr<Preferences::Defaults> defaults) : defaults_(std::move(defaults)) {}

std::shared_ptr<RestoreJournal> RestoreJournal::shared() {
    static std::shared_ptr<RestoreJournal> journal = make(Preferences::Defaults::standard());
    return journal;
}

std::shared_ptr<RestoreJournal> RestoreJournal::make(std::shared_ptr<Preferences::Defaults> defaults) {
    // The object has to be owned by a shared_ptr, because replay calls weak_from_this; make_shared
    // could not reach the private constructor.
    return std::shared_ptr<RestoreJournal>(new RestoreJournal(std::move(defaults)));
}

namespace {

std::optional<RestoreJournal::Entry> readEntry(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("id");
    const auto payload = value.find("payload");
    if (id == value.end() || payload == value.end() || !id->is_string() || !payload->is_string()) return std::nullopt;
    const auto uuid = QUuid::fromString(QString::fromStdString(id->get<std::string>()));
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(payload->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict, so one invalid Base64 character rejects the entry instead of giving a
    // damaged payload.
    if (uuid.isNull() || !decoded) return std::nullopt;
    // The ID is brought to one spelling, upper case without braces, because replay and
    // replayFinished compare IDs as plain strings.
    return RestoreJournal::Entry{uuid.toString(QUuid::WithoutBraces).toUpper().toStdString(), decoded.decoded.toStdString()};
}

}  // namespace

// Each entry reads on its own: one that does not is left out, and the
// others are owed as before.
RestoreJournal::Stored RestoreJournal::read() const {
    Stored stored;
    const auto data = defaults_->dataForKey(preferenceKey);
    if (!data) return stored;
    // With exceptions off, text that is not JSON gives a discarded value. That is no object
    // either, so it takes the same branch as a stored array or number.
    const auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!json.is_object()) {
        stored.undecodable = std::string(data->begin(), data->end());
        return stored;
    }
    for (const auto& [key, value] : json.items()) {
        if (auto entry = readEntry(value)) {
            stored.entries[key] = std::move(*entry);
            continue;
        }
        stored.malformed[key] = value;
        // insert reports true only for a new key. As nearly all operations read the journal again,
        // this limits the log to one line per bad key and journal object.
        if (reportedMalformed_.insert(key).second) {
            DiagnosticLog::log("restore journal: " + key + " entry could not be read; not restored");
        }
    }
    return stored;
}

std::map<std::string, RestoreJournal::Entry> RestoreJournal::load() const { return read().entries; }

void RestoreJournal::write(const std::map<std::string, Entry>& entries, const nlohmann::json& malformed) {
    nlohmann::json json = malformed;
    for (const auto& [key, entry] : entries) {
        json[key] = {{"id", entry.id}, {"payload", QByteArray::fromStdString(entry.payload).toBase64().toStdString()}};
    }
    if (json.empty()) {
        defaults_->removeObject(preferenceKey);
        return;
    }
    const std::string text = json.dump();
    defaults_->set(preferenceKey, Preferences::Data(text.begin(), text.end()));
}

// A malformed member stays as stored until its key is written again; then
// it moves to the set-aside preference first, so nothing of it is lost.
void RestoreJournal::save(const std::map<std::string, Entry>& entries) {
    // Callers pass only the entries they want kept, so the malformed members have to be fetched
    // again here or the write would drop them.
    const auto stored = read();
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, value] : stored.malformed.items()) {
        if (entries.count(key)) setAside(key, value);
        else kept[key] = value;
    }
    if (stored.undecodable) setAside("restoreJournal", *stored.undecodable);
    write(entries, kept);
}

void RestoreJournal::setAside(const std::string& key, const nlohmann::json& value) {
    nlohmann::json aside = nlohmann::json::object();
    if (const auto data = defaults_->dataForKey(setAsideKey)) {
        auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (json.is_object()) aside = std::move(json);
    }
    std::string name = key;
    // Finds a free name by counting from 2: with \"agentLight\" taken the next is \"agentLight
    // 2\", then \"agentLight 3\".
    for (int n = 2; aside.contains(name); ++n) name = key + " " + std::to_string(n);
    // Bytes that are not UTF-8 text are kept in Base64.
    nlohmann::json kept = value;
    // A trial dump, since dump throws on a string that is not valid UTF-8. Parsed members have
    // already passed the parser's UTF-8 check, so only the undecodable text can fail, and
    // get<std::string> below matches its type.
    try {
        (void)kept.dump();
    } catch (const nlohmann::json::exception&) {
        kept = {{"base64", QByteArray::fromStdString(value.get<std::string>()).toBase64().toStdString()}};
    }
    aside[name] = kept;
    const std::string text = aside.dump();
    defaults_->set(setAsideKey, Preferences::Data(text.begin(), text.end()));
    DiagnosticLog::log("restore journal: " + key + " could not be read; set aside under " + setAsideKey + " as \"" + name +
                       "\"");
}

bool RestoreJournal::contains(const std::string& key) const { return load().count(key) > 0; }

void RestoreJournal::remove(const std::string& key) {
    auto entries = load();
    if (entries.erase(key) > 0) save(entries);
}

bool RestoreJournal::recordPayload(const std::string& key, const std::string& payload) {
    auto entries = load();
    // Each recording gets a new ID, even under the same key. That is how an entry of this run is
    // told from the one the last run left.
    entries[key] = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), payload};
    save(entries);
    // Read back from the settings file itself: a write that failed leaves
    // the entry in memory only, where a crash would lose it.
    const auto data = defaults_->persistedObjectForKey(preferenceKey);
    const auto* bytes = data ? data->get<Preferences::Data>() : nullptr;
    if (!bytes) return false;
    const auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!json.is_object() || !json.contains(key)) return false;
    const auto entry = readEntry(json[key]);
    // Finding the key is not enough: after a failed write the file may still hold an older entry
    // under it, so the payload must match as well.
    return entry && entry->payload == payload;
}

void RestoreJournal::registerRestorer(const std::string& key, Restorer restorer) {
    restorers_[key] = std::move(restorer);
    if (fromLastRun_) replay(key);
}

void RestoreJournal::logUnreadable(const std::string& key) {
    DiagnosticLog::log("restore journal: " + key + " entry unreadable, dropped");
}

void RestoreJournal::snapshotLastRun() {
    // A second snapshot would count entries recorded by this run as left over from the last one.
    if (fromLastRun_) return;
    // What cannot be read is set aside once, at launch, where the user finds it.
    const auto stored = read();
    if (!stored.malformed.empty() || stored.undecodable) {
        for (const auto& [key, value] : stored.malformed.items()) setAside(key, value);
        if (stored.undecodable) setAside("restoreJournal", *stored.undecodable);
        write(stored.entries, nlohmann::json::object());
    }
    const auto& entries = stored.entries;
    std::map<std::string, std::string> ids;
    for (const auto& [key, entry] : entries) ids[key] = entry.id;
    // Set before the replays, which return early without it, and set even when empty, so that
    // restorers registered later find a snapshot.
    fromLastRun_ = ids;
    if (entries.empty()) return;
    DiagnosticLog::log("restore journal: " + std::to_string(entries.size()) + " entr" + (entries.size() == 1 ? "y" : "ies") +
                       " from the last run");
    for (const auto& [key, id] : ids) replay(key);
}

void RestoreJournal::replay(const std::string& key) {
    if (replayed_.count(key)) return;
    const auto restorer = restorers_.find(key);
    if (restorer == restorers_.end()) return;
    const auto entries = load();
    const auto entry = entries.find(key);
    if (entry == entries.end()) return;
    if (!fromLastRun_) return;
    const auto last = fromLastRun_->find(key);
    // A different ID means the key was recorded again since launch; that entry belongs to the
    // running session and must not be undone.
    if (last == fromLastRun_->end() || last->second != entry->second.id) return;
    // Marked before the restorer runs, so registering again cannot hand the entry over twice. The
    // mark is not taken back, so an unsettled entry waits for the next launch.
    replayed_.insert(key);
    DiagnosticLog::log("restore journal: restoring " + key + " after an unfinished session");
    std::weak_ptr<RestoreJournal> weak = weak_from_this();
    const std::string id = entry->second.id;
    // Copied out of the map, because a restorer that registers its key again while running would
    // otherwise replace the function being executed.
    const auto run = restorer->second;
    run(entry->second.payload, [weak, key, id](bool settled) {
        if (auto journal = weak.lock()) journal->replayFinished(key, id, settled);
    });
}

void RestoreJournal::replayFinished(const std::string& key, const std::string& id, bool settled) {
    DiagnosticLog::log("restore journal: " + key + " " + (settled ? "restored" : "not settled, retried next launch"));
    if (!settled) return;
    const auto entries = load();
    const auto it = entries.find(key);
    // The module may have recorded a newer value while the restorer worked. Its ID differs, so the
    // late answer leaves it on record.
    if (it != entries.end() && it->second.id == id) remove(key);
}
