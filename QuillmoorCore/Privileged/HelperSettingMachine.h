#pragma once

// The reversible privileged setting machine: record the value in force,
// write and confirm the new one, put the recorded value back only while the
// setting still holds the helper's own value. Holds no locks and does not
// log; the helper daemon runs one request at a time.

#include "QuillmoorCore/Privileged/HelperStateFile.h"
#include "QuillmoorCore/Privileged/PropertyList.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// A value of one system setting, with its coded form for the backup files.
template <typename V>
concept HelperSettingValue = std::equality_comparable<V> && requires(const V& value, plist_t node) {
    { value.isValid() } -> std::convertible_to<bool>;
    { value.isSameSetting(value) } -> std::convertible_to<bool>;
    { value.toPlist() } -> std::same_as<PropertyList::Node>;
    { V::fromPlist(node) } -> std::same_as<std::optional<V>>;
};

template <HelperSettingValue V>
struct HelperSettingBackup {
    V prior;
    V applied;
    std::optional<V> replacing;

    bool operator==(const HelperSettingBackup&) const = default;

    bool isValid() const {
        if (!prior.isValid() || !applied.isValid()) return false;
        if (!prior.isSameSetting(applied)) return false;
        if (prior == applied) return false;
        if (!replacing) return true;
        return replacing->isValid() && replacing->isSameSetting(applied) && !(*replacing == prior);
    }

    bool isOurs(const V& current) const {
        return current == applied || (replacing && current == *replacing);
    }

    PropertyList::Node toPlist() const {
        auto dict = PropertyList::dictionary();
        PropertyList::set(dict, "prior", prior.toPlist());
        PropertyList::set(dict, "applied", applied.toPlist());
        if (replacing) PropertyList::set(dict, "replacing", replacing->toPlist());
        return dict;
    }

    static std::optional<HelperSettingBackup> fromPlist(plist_t node) {
        if (!PropertyList::isDictionary(node)) return std::nullopt;
        auto prior = V::fromPlist(PropertyList::item(node, "prior"));
        auto applied = V::fromPlist(PropertyList::item(node, "applied"));
        if (!prior || !applied) return std::nullopt;
        std::optional<V> replacing;
        if (plist_t item = PropertyList::item(node, "replacing")) {
            replacing = V::fromPlist(item);
            if (!replacing) return std::nullopt;
        }
        return HelperSettingBackup{std::move(*prior), std::move(*applied), std::move(replacing)};
    }
};

template <HelperSettingValue V>
class HelperSettingIO {
public:
    using Value = V;
    virtual ~HelperSettingIO() = default;
    // The current value; nothing when it cannot be read or does not parse.
    virtual std::optional<V> read() = 0;
    // True when the system accepted the value.
    virtual bool write(const V& value) = 0;
};

template <HelperSettingValue V>
class HelperBackupStore {
public:
    using Value = V;
    virtual ~HelperBackupStore() = default;
    virtual std::optional<HelperSettingBackup<V>> load() = 0;
    virtual bool save(const HelperSettingBackup<V>& backup) = 0;
    // True when no backup is left.
    virtual bool clear() = 0;
};

// The backup of one setting on one state file. A file that is absent,
// unreadable, undecodable or inconsistent loads as nothing and is left alone.
template <HelperSettingValue V>
class FileHelperBackupStore final : public HelperBackupStore<V> {
public:
    explicit FileHelperBackupStore(std::filesystem::path url) : url_(std::move(url)) {}
    const std::filesystem::path& url() const { return url_; }

    std::optional<HelperSettingBackup<V>> load() override {
        auto backup = HelperStateFile::read<HelperSettingBackup<V>>(url_);
        if (!backup || !backup->isValid()) return std::nullopt;
        return backup;
    }
    bool save(const HelperSettingBackup<V>& backup) override { return HelperStateFile::write(backup, url_); }
    bool clear() override { return HelperStateFile::remove(url_); }

private:
    std::filesystem::path url_;
};

// One result for several settings changed by one request.
HelperSettingResult combinedResult(const std::vector<HelperSettingResult>& results);

// The case name, as the daemon's log lines show it.
std::string_view caseName(HelperSettingResult result);

namespace HelperSettingMachine {

template <HelperSettingValue V>
using Target = std::function<std::optional<V>(const V& current)>;

namespace detail {

// Only a consistent backup is ever acted on, so nothing inconsistent is
// written back to the system whatever the store hands over.
template <HelperSettingValue V>
std::optional<HelperSettingBackup<V>> loadValid(HelperBackupStore<V>& store) {
    auto backup = store.load();
    if (!backup || !backup->isValid()) return std::nullopt;
    return backup;
}

}  // namespace detail

template <HelperSettingValue V>
HelperSettingResult restore(HelperSettingIO<V>& io, HelperBackupStore<V>& store) {
    auto backup = detail::loadValid(store);
    if (!backup) return HelperSettingResult::nothingToRestore;
    auto current = io.read();
    if (!current) return HelperSettingResult::failed;
    if (!backup->isOurs(*current)) {
        return store.clear() ? HelperSettingResult::keptUserChange : HelperSettingResult::failed;
    }
    if (!io.write(backup->prior)) return HelperSettingResult::failed;
    if (io.read() == backup->prior) {
        return store.clear() ? HelperSettingResult::restored : HelperSettingResult::failed;
    }
    return HelperSettingResult::failed;
}

namespace detail {

// The helper changes its own applied value (current, ours) to a new target.
template <HelperSettingValue V>
HelperSettingResult replace(HelperSettingIO<V>& io, HelperBackupStore<V>& store, const HelperSettingBackup<V>& backup,
                            const V& current, const V& target) {
    if (target == backup.prior) return restore(io, store);
    if (!store.save(HelperSettingBackup<V>{backup.prior, target, current})) return HelperSettingResult::failed;
    if (io.write(target) && io.read() == target) {
        store.save(HelperSettingBackup<V>{backup.prior, target, std::nullopt});
        return HelperSettingResult::engaged;
    }
    auto now = io.read();
    if (!now || !(*now == current)) io.write(current);
    if (io.read() == current) store.save(HelperSettingBackup<V>{backup.prior, current, std::nullopt});
    return HelperSettingResult::failed;
}

}  // namespace detail

template <HelperSettingValue V>
HelperSettingResult engage(HelperSettingIO<V>& io, HelperBackupStore<V>& store, const Target<V>& target) {
    auto current = io.read();
    if (!current) return HelperSettingResult::unsupported;
    auto wanted = target ? target(*current) : std::nullopt;
    if (!wanted) return HelperSettingResult::unsupported;
    if (!wanted->isValid() || !wanted->isSameSetting(*current)) return HelperSettingResult::unsupported;

    if (auto backup = detail::loadValid(store)) {
        if (backup->isOurs(*current)) {
            if (*current == *wanted) return HelperSettingResult::engaged;
            return detail::replace(io, store, *backup, *current, *wanted);
        }
        // Someone else changed the setting since: that value is the new prior.
        if (!store.clear()) return HelperSettingResult::failed;
    }
    if (*current == *wanted) return HelperSettingResult::alreadyAtTarget;
    if (!store.save(HelperSettingBackup<V>{*current, *wanted, std::nullopt})) return HelperSettingResult::failed;
    if (io.write(*wanted) && io.read() == wanted) return HelperSettingResult::engaged;

    auto now = io.read();
    if (!now || !(*now == *current)) io.write(*current);
    if (io.read() == current) store.clear();
    return HelperSettingResult::failed;
}

template <HelperSettingValue V>
HelperSettingResult handle(int64_t request, HelperSettingIO<V>& io, HelperBackupStore<V>& store,
                           const Target<V>& target) {
    switch (request) {
        case static_cast<int64_t>(HelperSettingRequest::engage): return engage(io, store, target);
        case static_cast<int64_t>(HelperSettingRequest::restore): return restore(io, store);
        default: return HelperSettingResult::invalidRequest;
    }
}

}  // namespace HelperSettingMachine
