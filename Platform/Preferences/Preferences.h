#pragma once

// Preferences domains: one file per domain, shared by every process of the
// user, as the platform's user defaults.
//
//   auto defaults = Preferences::Defaults::standard();   // the application's domain
//   defaults->registerDefaults({{"lowBatteryDisarm", true}});
//   bool on = defaults->boolForKey("lowBatteryDisarm");
//   defaults->set("quillmoorEnabled", true);
//   auto token = defaults->addObserver(Dispatch::Queue::main(), [] { ... });
//
//   inline const Preferences::Key<bool> lowBatteryDisarmKey{"lowBatteryDisarm", true};
//   bool disarms = defaults->value(lowBatteryDisarmKey);
//   auto watch = defaults->observe({lowBatteryDisarmKey.name}, Dispatch::Queue::main(), [] { ... });
//
// Storage: $XDG_CONFIG_HOME/quillmoor/<domain>.json (mode 0600), replaced
// atomically under a lock file, so writers of several processes lose nothing.
// Reads see other processes' writes at once. A file that reads empty or does
// not parse is read again after short pauses (another program may be
// rewriting it in place), and keeps the values last read from it until it
// has stayed so for 2 s, so that a transient read switches nothing (a write
// meanwhile keeps them too, and sets a damaged file's text aside first). One
// that stays so longer, or that is not a regular file or is larger than
// `fileLimit`, reads as an empty domain; one that is not empty is moved aside
// to "<domain>.json.unreadable", so the next write does not destroy what it
// held. A value inside it that does not decode (a null in a list) drops that
// element or key alone; that and a failed write are
// reported through `setProblemReporter`.
//
// Every `set` and `removeObject` posts the change notification to the
// whole-domain observers (`addObserver`), even when the value did not change.
// An observer of keys (`observe`) runs only when the stored value of one of
// its keys differs from the one last announced: set to another value, removed,
// or changed by another process. A change written by another process is
// posted once it is noticed (the folder is watched while the domain has
// observers).

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Preferences {

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A property-list value.
struct Value {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Time::Date, Array, Dictionary>;
    Storage storage;

    Value(bool v) : storage(v) {}
    Value(int v) : storage(std::int64_t{v}) {}
    Value(long v) : storage(std::int64_t{v}) {}
    Value(long long v) : storage(std::int64_t{v}) {}
    Value(double v) : storage(v) {}
    Value(std::string v) : storage(std::move(v)) {}
    Value(const char* v) : storage(std::string(v)) {}
    Value(Data v) : storage(std::move(v)) {}
    Value(Time::Date v) : storage(v) {}
    Value(Array v) : storage(std::move(v)) {}
    Value(Dictionary v) : storage(std::move(v)) {}

    template <class T>
    const T* get() const { return std::get_if<T>(&storage); }
    bool operator==(const Value& other) const;
};

class Defaults;

// A preference key declared once: its name, the type its value is read as,
// and the value read while the domain holds none. Readable types: bool,
// std::int64_t, double, std::string, Array.
template <class T>
struct Key {
    std::string name;
    T defaultValue{};
};

// Keeps an observer registered; destroying it (or `cancel`) removes it.
class Observation {
public:
    Observation() = default;
    ~Observation();
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    void cancel();

private:
    friend class Defaults;
    Observation(std::weak_ptr<Defaults> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    std::weak_ptr<Defaults> owner_;
    std::uint64_t id_ = 0;
};

class Defaults : public std::enable_shared_from_this<Defaults> {
public:
    // The application's domain, the bundle identifier.
    static std::shared_ptr<Defaults> standard();
    // The domain's shared object in this process (one per file path, so a
    // test that moves $XDG_CONFIG_HOME gets a fresh one).
    static std::shared_ptr<Defaults> forDomain(const std::string& domain);
    static std::filesystem::path fileFor(const std::string& domain);

    ~Defaults();
    const std::string& domain() const { return domain_; }
    const std::filesystem::path& path() const { return path_; }

    // Values used when the domain holds none; kept in memory only.
    void registerDefaults(const Dictionary& values);

    // The stored value, else the registered one.
    std::optional<Value> objectForKey(const std::string& key) const;
    // Only what is stored in the domain's file.
    std::optional<Value> persistedObjectForKey(const std::string& key) const;
    Dictionary dictionaryRepresentation() const;

    // Coercions as the platform makes them. Bool: a number is true when not
    // zero; a string "YES"/"true" (any case) is true, "NO"/"false" false,
    // another string is true when its leading integer is not zero. Integer
    // and double: booleans read as 0/1, doubles are truncated, strings read
    // their leading number. String: numbers give their decimal text. Anything
    // else, and a missing key, gives false / 0 / nothing.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;

    // The key's value through the coercion of its type (as `boolForKey` and
    // the others read it); its default while the domain, registered values
    // included, holds none or (arrays) holds another type.
    template <class T>
    T value(const Key<T>& key) const;

    void set(const std::string& key, Value value);
    template <class T>
    void set(const Key<T>& key, T value) { set(key.name, Value(std::move(value))); }
    void removeObject(const std::string& key);

    // `observer` runs on `queue` after every change.
    [[nodiscard]] Observation addObserver(Dispatch::Queue queue, std::function<void()> observer);
    // `observer` runs on the thread that made the change, before `set` returns
    // (for another process's change: on the watcher thread).
    [[nodiscard]] Observation addObserver(std::function<void()> observer);
    // `observer` runs on `queue` after each change of the stored value of any
    // of `keys`; a value stored again unchanged, another key's change and a
    // registered default are not announced.
    [[nodiscard]] Observation observe(std::vector<std::string> keys, Dispatch::Queue queue, std::function<void()> observer);

    struct State;  // internal

private:
    Defaults(std::string domain, std::filesystem::path path);
    void removeObserver(std::uint64_t id);
    void modify(const std::function<void(Dictionary&)>& change);
    Observation add(std::vector<std::string> keys, std::optional<Dispatch::Queue> queue, std::function<void()> observer,
                    bool scoped);
    // Whole-domain observers when `everyObserver`; key observers of `changedKeys`.
    void notify(bool everyObserver, const std::vector<std::string>& changedKeys);
    void startWatching();
    void watch();
    friend class Observation;

    std::string domain_;
    std::filesystem::path path_;
    std::unique_ptr<State> state_;
};

template <>
bool Defaults::value(const Key<bool>& key) const;
template <>
std::int64_t Defaults::value(const Key<std::int64_t>& key) const;
template <>
double Defaults::value(const Key<double>& key) const;
template <>
std::string Defaults::value(const Key<std::string>& key) const;
template <>
Array Defaults::value(const Key<Array>& key) const;

// A domain file larger than this is not read.
inline constexpr std::size_t fileLimit = 4 * 1024 * 1024;

// Where a damaged file and a failed write are told ("preferences: ..." lines).
// Reports made before a reporter is installed are handed to it on
// installation. The reporter runs with the domain locked: it must not use
// preferences itself.
void setProblemReporter(std::function<void(const std::string& message)> reporter);

// The JSON text a domain is stored as, and back (nothing for text that does
// not parse or is not an object).
std::string encode(const Dictionary& values);
std::optional<Dictionary> decode(std::string_view text);

}  // namespace Preferences
