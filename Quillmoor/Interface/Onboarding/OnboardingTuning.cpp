/*
 * Keeps a two-level table of numbers in memory, backed by one JSON file. Construction picks up the
 * environment's settings through the shared instance, or explicit ones from a caller, and loads
 * the file at once. Reads then come from the table with the caller's default as fallback, and each
 * accepted change rewrites the file through a temporary sibling. The enabled flag gates reads,
 * changes and saves alike, while a second flag, set during loading, blocks just the saves.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingTuning.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "Platform/FileManager/FileManager.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {
constexpr std::size_t maxFileBytes = 1024 * 1024;

// The holder is allocated once and not deleted, so code that runs during static destruction can
// still reach it.
std::unique_ptr<OnboardingTuning>& sharedStore() {
    static auto* store = new std::unique_ptr<OnboardingTuning>;
    return *store;
}
}  // namespace

// The environment is read when the store is first needed, so a later change of the variables has
// no effect until the store is replaced by none. Replacing it destroys the old one, so don't hold
// the returned reference across that.
OnboardingTuning& OnboardingTuning::shared() {
    auto& store = sharedStore();
    if (!store) store = std::make_unique<OnboardingTuning>(enabledByEnvironment(), fileFromEnvironment());
    return *store;
}

void OnboardingTuning::replaceSharedForTesting(std::unique_ptr<OnboardingTuning> store) { sharedStore() = std::move(store); }

bool OnboardingTuning::enabledByEnvironment() {
    const char* value = std::getenv("QUILLMOOR_TUNE");
    // Wrapped in std::string to compare the characters; a bare == would compare two pointers.
    return value && std::string(value) == "1";
}

std::filesystem::path OnboardingTuning::fileFromEnvironment() {
    if (const char* file = std::getenv("QUILLMOOR_TUNE_FILE")) return file;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".quillmoor" / "onboarding-tuning.json";
}

OnboardingTuning::OnboardingTuning(bool enabled, std::filesystem::path url) : isEnabled_(enabled), url_(std::move(url)) {
    load();
}

// All or nothing: one entry that isn't a number rejects the whole text, so a half-read table can't
// later be saved over the full one. Parsing is told not to throw and reports bad syntax as a
// discarded value.
std::optional<OnboardingTuning::Table> OnboardingTuning::decode(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    Table table;
    for (const auto& [section, knobs] : json.items()) {
        if (!knobs.is_object()) return std::nullopt;
        // Indexing creates the section even when it has no knobs, so an empty section survives a
        // decode and encode.
        auto& out = table[section];
        for (const auto& [key, number] : knobs.items()) {
            if (!number.is_number()) return std::nullopt;
            const double v = number.get<double>();
            if (!std::isfinite(v)) return std::nullopt;
            out[key] = v;
        }
    }
    return table;
}

std::string OnboardingTuning::encode(const Table& table) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [section, knobs] : table) {
        nlohmann::json s = nlohmann::json::object();
        for (const auto& [key, number] : knobs) s[key] = number;
        json[section] = s;
    }
    return json.dump(2) + "\n";
}

// A missing file is no error and leaves the table empty. The file is parsed even with tuning off,
// though value() then ignores the result.
void OnboardingTuning::load() {
    std::error_code ec;
    if (!std::filesystem::exists(url_, ec)) return;
    // A regular file of a size a table of numbers can have: a FIFO in its
    // place is not waited on, and a huge file is not read whole.
    if (const auto text = FileManager::readFile(url_, maxFileBytes)) {
        if (auto table = decode(*text)) {
            data_ = std::move(*table);
            return;
        }
    }
    // Built-in numbers apply. Only tuning could save over the file, so only
    // then is it moved out of the way, under a name that is free.
    if (!isEnabled_) return;
    std::filesystem::path aside = url_;
    aside += ".bak";
    // Tries .bak, then .bak.1, .bak.2 and so on, so an earlier file moved aside isn't replaced.
    for (int n = 1; std::filesystem::exists(aside, ec); ++n) {
        aside = url_;
        aside += ".bak." + std::to_string(n);
    }
    std::filesystem::rename(url_, aside, ec);
    if (ec) {
        // Changes still reach the table and show live; save() alone stops.
        keepOff_ = true;
        DiagnosticLog::log("onboarding tuning: " + url_.string() + " is unreadable and could not be moved aside; it is left untouched");
        return;
    }
    movedAside_ = aside;
    DiagnosticLog::log("onboarding tuning: " + url_.string() + " is unreadable; moved aside to " + aside.string());
}

double OnboardingTuning::value(const std::string& section, const std::string& key, double defaultValue) const {
    if (!isEnabled_) return defaultValue;
    auto s = data_.find(section);
    if (s == data_.end()) return defaultValue;
    auto k = s->second.find(key);
    return k == s->second.end() ? defaultValue : k->second;
}

void OnboardingTuning::set(const std::string& section, const std::string& key, double number) {
    if (!isEnabled_) return;
    data_[section][key] = number;
    save();
}

// Writes the whole table beside the target and renames it into place, so a failed write leaves the
// previous file as it was. The process id keeps two running copies from sharing a temporary file.
void OnboardingTuning::save() {
    if (!isEnabled_ || keepOff_) return;
    std::error_code ec;
    if (url_.has_parent_path()) std::filesystem::create_directories(url_.parent_path(), ec);
    std::filesystem::path temp = url_;
    temp += ".tmp-" + std::to_string(::getpid());
    {
        // The inner block closes the stream, and so flushes it, before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << encode(data_);
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::filesystem::rename(temp, url_, ec);
    if (ec) std::filesystem::remove(temp, ec);
}
