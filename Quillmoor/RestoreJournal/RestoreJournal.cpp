#include "Quillmoor/RestoreJournal/RestoreJournal.h"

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
    return std::shared_ptr<RestoreJournal>(new RestoreJournal(std::move(defaults)));
}

std::map<std::string, RestoreJournal::Entry> RestoreJournal::load() const {
    std::map<std::string, Entry> entries;
    const auto data = defaults_->dataForKey(preferenceKey);
    if (!data) return entries;
    const auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!json.is_object()) return entries;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_object() || !value.contains("id") || !value.contains("payload") || !value["id"].is_string() ||
            !value["payload"].is_string())
            return {};
        const auto id = QUuid::fromString(QString::fromStdString(value["id"].get<std::string>()));
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value["payload"].get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (id.isNull() || !decoded) return {};
        entries[key] = {id.toString(QUuid::WithoutBraces).toUpper().toStdString(), decoded.decoded.toStdString()};
    }
    return entries;
}

void RestoreJournal::save(const std::map<std::string, Entry>& entries) {
    if (entries.empty()) {
        defaults_->removeObject(preferenceKey);
        return;
    }
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, entry] : entries) {
        json[key] = {{"id", entry.id}, {"payload", QByteArray::fromStdString(entry.payload).toBase64().toStdString()}};
    }
    const std::string text = json.dump();
    defaults_->set(preferenceKey, Preferences::Data(text.begin(), text.end()));
}

bool RestoreJournal::contains(const std::string& key) const { return load().count(key) > 0; }

void RestoreJournal::remove(const std::string& key) {
    auto entries = load();
    if (entries.erase(key) > 0) save(entries);
}

bool RestoreJournal::recordPayload(const std::string& key, const std::string& payload) {
    auto entries = load();
    entries[key] = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), payload};
    save(entries);
    const auto stored = load();
    const auto it = stored.find(key);
    return it != stored.end() && it->second.payload == payload;
}

void RestoreJournal::registerRestorer(const std::string& key, Restorer restorer) {
    restorers_[key] = std::move(restorer);
    if (fromLastRun_) replay(key);
}

void RestoreJournal::logUnreadable(const std::string& key) {
    DiagnosticLog::log("restore journal: " + key + " entry unreadable, dropped");
}

void RestoreJournal::snapshotLastRun() {
    if (fromLastRun_) return;
    const auto entries = load();
    std::map<std::string, std::string> ids;
    for (const auto& [key, entry] : entries) ids[key] = entry.id;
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
    if (last == fromLastRun_->end() || last->second != entry->second.id) return;
    replayed_.insert(key);
    DiagnosticLog::log("restore journal: restoring " + key + " after an unfinished session");
    std::weak_ptr<RestoreJournal> weak = weak_from_this();
    const std::string id = entry->second.id;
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
    if (it != entries.end() && it->second.id == id) remove(key);
}
