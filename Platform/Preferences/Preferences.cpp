#include "Platform/Preferences/Preferences.h"

#include "Platform/FileEvents/FileEvents.h"
#include "Platform/FileManager/FileManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace Preferences {

bool Value::operator==(const Value& other) const { return storage == other.storage; }

// ---- JSON coding ---------------------------------------------------------

namespace {

using json = nlohmann::json;

constexpr int maxDepth = 256;
// A file that reads empty or undecodable may be half-written by another
// program: it is read again after this pause, twice at least, and for up to
// two seconds while it keeps changing.
constexpr auto halfWrittenPause = std::chrono::milliseconds(50);
constexpr int minRereads = 2;
constexpr int maxRereadsWhileChanging = 40;
// A file that reads empty or undecodable after those re-reads keeps the
// values last read from it until it has stayed so this long: another program
// may be writing it in place slowly, and a setting that read as its default
// for a moment would switch things (a session disarmed, then armed again).
constexpr auto damagedFileGrace = std::chrono::seconds(2);
constexpr const char* dataTag = "$data";
constexpr const char* dateTag = "$date";

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const Data& data) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += base64Alphabet[n & 63];
    }
    if (i + 1 == data.size()) {
        const unsigned n = data[i] << 16;
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        const unsigned n = (data[i] << 16) | (data[i + 1] << 8);
        out += base64Alphabet[(n >> 18) & 63];
        out += base64Alphabet[(n >> 12) & 63];
        out += base64Alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Data> unbase64(const std::string& text) {
    Data out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const char* at = std::strchr(base64Alphabet, c);
        if (!at || c == '\0') return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(at - base64Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

json toJson(const Value& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Data>) {
                return json{{dataTag, base64(v)}};
            } else if constexpr (std::is_same_v<T, Time::Date>) {
                return json{{dateTag, v.sinceReferenceDate}};
            } else if constexpr (std::is_same_v<T, Array>) {
                json array = json::array();
                for (const auto& item : v) array.push_back(toJson(item));
                return array;
            } else if constexpr (std::is_same_v<T, Dictionary>) {
                json object = json::object();
                for (const auto& [key, item] : v) object[key] = toJson(item);
                return object;
            } else {
                return json(v);
            }
        },
        value.storage);
}

std::optional<Value> fromJson(const json& j, int depth) {
    if (depth > maxDepth) return std::nullopt;
    switch (j.type()) {
        case json::value_t::boolean: return Value(j.get<bool>());
        case json::value_t::number_integer: return Value(static_cast<long long>(j.get<std::int64_t>()));
        case json::value_t::number_unsigned: {
            const auto u = j.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<long long>(u));
            return Value(static_cast<double>(u));
        }
        case json::value_t::number_float: return Value(j.get<double>());
        case json::value_t::string: return Value(j.get<std::string>());
        case json::value_t::array: {
            // An element that does not decode (a null, say) is dropped; the
            // rest of the list, and every other setting, still count.
            Array array;
            for (const auto& item : j) {
                if (auto v = fromJson(item, depth + 1)) array.push_back(std::move(*v));
            }
            return Value(std::move(array));
        }
        case json::value_t::object: {
            if (j.size() == 1 && j.contains(dataTag) && j[dataTag].is_string()) {
                if (auto data = unbase64(j[dataTag].get<std::string>())) return Value(std::move(*data));
                return std::nullopt;
            }
            if (j.size() == 1 && j.contains(dateTag) && j[dateTag].is_number())
                return Value(Time::Date{j[dateTag].get<double>()});
            Dictionary dictionary;
            for (const auto& [key, item] : j.items()) {
                // A null member, or one that does not decode, is a key that is
                // not set, not a damaged file.
                if (auto v = fromJson(item, depth + 1)) dictionary.emplace(key, std::move(*v));
            }
            return Value(std::move(dictionary));
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::string encode(const Dictionary& values) {
    return toJson(Value(values)).dump(2) + "\n";
}

std::optional<Dictionary> decode(std::string_view text) {
    // Deeply nested input is refused before the parser recurses into it.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto value = fromJson(parsed, 0);
    if (!value || !value->get<Dictionary>()) return std::nullopt;
    return *value->get<Dictionary>();
}

// ---- coercions -----------------------------------------------------------

namespace {

// The leading integer of a string, as the platform reads one: white space,
// an optional sign, digits; 0 when there are none.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

double leadingDouble(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    if (end == start || std::isnan(value)) return 0;
    return value;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

std::int64_t truncate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

std::string shortest(double d) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

}  // namespace

// ---- Defaults ------------------------------------------------------------

struct Defaults::State {
    mutable std::mutex mutex;
    Dictionary registered;
    mutable Dictionary stored;
    // What the cache was read from; a change of any of these means another
    // writer replaced the file.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNanos = 0;
        off_t size = -1;
        bool exists = false;
        bool operator==(const Identity&) const = default;
    };
    mutable std::optional<Identity> identity;
    // The damaged file last reported, so it is reported once.
    mutable std::optional<Identity> reportedDamage;
    // The file as our own last write left it, so the watcher can tell our
    // writes from another process's.
    std::optional<Identity> ownWrite;
    // A change that could not be written: the cache holds more than the file.
    mutable bool unsaved = false;
    // Since when the file has read empty or undecodable while the cache kept
    // the values last read from it; whether it held text (to be set aside
    // before a write replaces it).
    mutable std::optional<std::chrono::steady_clock::time_point> heldSince;
    mutable bool heldFileHasText = false;

    // The stored values as the key observers were last told of them; none
    // until the first key observer.
    std::optional<Dictionary> announced;

    struct Observer {
        std::optional<Dispatch::Queue> queue;
        std::function<void()> run;
        // A key observer hears only these keys; the others hear everything.
        bool scoped = false;
        std::vector<std::string> keys;
    };
    std::mutex observersMutex;
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    std::uint64_t nextObserver = 1;

    std::unique_ptr<FileEvents::Source> events;
    std::thread watcher;
    std::atomic<bool> watching{false};
};

namespace {

std::mutex domainsMutex;
std::map<std::string, std::shared_ptr<Defaults>>& domainObjects() {
    // Domains live for the process, as the platform's do, exit included.
    static auto* objects = new std::map<std::string, std::shared_ptr<Defaults>>();
    return *objects;
}

Defaults::State::Identity readIdentity(const std::filesystem::path& path) {
    Defaults::State::Identity identity;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        identity.exists = true;
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.modifiedNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        identity.size = st.st_size;
    }
    return identity;
}

std::mutex reporterMutex;
std::function<void(const std::string&)>& problemReporter() {
    static auto* reporter = new std::function<void(const std::string&)>();
    return *reporter;
}
std::vector<std::string>& unreportedProblems() {
    static auto* problems = new std::vector<std::string>();
    return *problems;
}

void reportProblem(const std::string& message) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> guard(reporterMutex);
        if (!problemReporter()) {
            // Kept for the reporter; a bounded few, the first ones matter most.
            if (unreportedProblems().size() < 32) unreportedProblems().push_back(message);
            return;
        }
        reporter = problemReporter();
    }
    reporter(message);
}

int lockDomain(const std::filesystem::path& path) {
    const std::string lockPath = path.string() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return fd;
}

// Moves the damaged file aside, unless a writer replaced it meanwhile.
void setAside(const std::filesystem::path& path, const Defaults::State::Identity& damaged, const std::string& reason,
              bool locked) {
    const int lockFd = locked ? -1 : lockDomain(path);
    std::string outcome;
    if (readIdentity(path) == damaged) {
        // A copy set aside before is the user's too: the next one gets a number.
        for (int n = 1;; ++n) {
            const std::string aside = path.string() + ".unreadable" + (n == 1 ? "" : "." + std::to_string(n));
            if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
                outcome = "; moved to " + aside;
                break;
            }
            if (errno == EEXIST && n < 1000) continue;
            outcome = "; could not move it aside: " + std::string(std::strerror(errno));
            break;
        }
    }
    if (lockFd >= 0) ::close(lockFd);
    if (!outcome.empty()) reportProblem("preferences: " + path.string() + " could not be read (" + reason + ")" + outcome);
}

// With the state's mutex held: reload when the file changed since the last
// read. `locked`: the domain's lock file is held too.
//
// Our own writes replace the file in one step, but another program (an
// editor without atomic saves, a sync tool) may rewrite it in place, so a
// file that reads empty or undecodable is read again after short pauses,
// for as long as it keeps changing; only one that stays so is set aside.
bool graceOver(const Defaults::State& state) {
    return state.heldSince && std::chrono::steady_clock::now() - *state.heldSince >= damagedFileGrace;
}

void refresh(const std::filesystem::path& path, Defaults::State& state, bool locked = false) {
    auto current = readIdentity(path);
    if (state.identity && *state.identity == current && !graceOver(state)) return;
    const auto replaceStored = [&](Dictionary values) {
        state.stored = std::move(values);
        state.unsaved = false;
        state.heldSince.reset();
    };
    std::optional<std::string> text;
    std::string reason;
    for (int reread = 0;; ++reread) {
        state.identity = current;
        if (!current.exists) {
            replaceStored({});
            return;
        }
        text = FileManager::readFile(path, fileLimit);
        if (!text) break;
        if (auto values = decode(*text)) {
            replaceStored(std::move(*values));
            return;
        }
        std::this_thread::sleep_for(halfWrittenPause);
        const auto after = readIdentity(path);
        const bool stillChanging = !(after == current);
        if (reread + 1 >= (stillChanging ? maxRereadsWhileChanging : minRereads)) break;
        current = after;
    }
    if (text && !state.stored.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (!state.heldSince) state.heldSince = now;
        state.heldFileHasText = !text->empty();
        if (now - *state.heldSince < damagedFileGrace) return;
    }
    replaceStored({});
    if (text) {
        if (text->empty()) return;  // nothing in it to keep
        reason = "not a valid settings file";
    } else if (errno == ENOENT) {
        return;
    } else if (errno == EFBIG) {
        reason = "larger than " + std::to_string(fileLimit / (1024 * 1024)) + " MiB";
    } else if (errno == ENODEV) {
        reason = "not a regular file";
    } else {
        reason = std::strerror(errno);
    }
    if (state.reportedDamage && *state.reportedDamage == current) return;
    state.reportedDamage = current;
    setAside(path, current, reason, locked);
}

// With the state's mutex held: the keys whose stored value differs from the
// one announced, which becomes the stored one.
std::vector<std::string> takeChangedKeys(Defaults::State& state) {
    std::vector<std::string> changed;
    if (!state.announced) return changed;
    const Dictionary& before = *state.announced;
    const Dictionary& now = state.stored;
    for (const auto& [key, value] : now) {
        const auto it = before.find(key);
        if (it == before.end() || !(it->second == value)) changed.push_back(key);
    }
    for (const auto& [key, value] : before)
        if (!now.count(key)) changed.push_back(key);
    if (!changed.empty()) state.announced = now;
    return changed;
}

}  // namespace

std::filesystem::path Defaults::fileFor(const std::string& domain) {
    return FileManager::userConfigDirectory() / "quillmoor" / (domain + ".json");
}

std::shared_ptr<Defaults> Defaults::standard() { return forDomain(QUILLMOOR_BUNDLE_ID); }

std::shared_ptr<Defaults> Defaults::forDomain(const std::string& domain) {
    const auto path = fileFor(domain);
    std::lock_guard<std::mutex> guard(domainsMutex);
    auto& slot = domainObjects()[path.string()];
    if (!slot) slot.reset(new Defaults(domain, path));
    return slot;
}

Defaults::Defaults(std::string domain, std::filesystem::path path)
    : domain_(std::move(domain)), path_(std::move(path)), state_(std::make_unique<State>()) {}

Defaults::~Defaults() {
    if (state_->watcher.joinable()) {
        state_->events->stop();
        state_->watcher.join();
    }
}

void Defaults::registerDefaults(const Dictionary& values) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    for (const auto& [key, value] : values) state_->registered.insert_or_assign(key, value);
}

std::optional<Value> Defaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    refresh(path_, *state_);
    if (auto it = state_->stored.find(key); it != state_->stored.end()) return it->second;
    if (auto it = state_->registered.find(key); it != state_->registered.end()) return it->second;
    return std::nullopt;
}

std::optional<Value> Defaults::persistedObjectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    refresh(path_, *state_);
    if (state_->unsaved) {
        // A failed write left the change in memory only: answer from the file.
        const auto text = FileManager::readFile(path_, fileLimit);
        const auto values = text ? decode(*text) : std::nullopt;
        if (!values) return std::nullopt;
        if (auto it = values->find(key); it != values->end()) return it->second;
        return std::nullopt;
    }
    if (auto it = state_->stored.find(key); it != state_->stored.end()) return it->second;
    return std::nullopt;
}

Dictionary Defaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    refresh(path_, *state_);
    Dictionary all = state_->registered;
    for (const auto& [key, value] : state_->stored) all.insert_or_assign(key, value);
    return all;
}

bool Defaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return false;
    if (const auto* b = value->get<bool>()) return *b;
    if (const auto* i = value->get<std::int64_t>()) return *i != 0;
    if (const auto* d = value->get<double>()) return *d != 0;
    if (const auto* s = value->get<std::string>()) {
        if (equalsIgnoringCase(*s, "yes") || equalsIgnoringCase(*s, "true")) return true;
        if (equalsIgnoringCase(*s, "no") || equalsIgnoringCase(*s, "false")) return false;
        return leadingInteger(*s) != 0;
    }
    return false;
}

std::int64_t Defaults::integerForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (const auto* b = value->get<bool>()) return *b ? 1 : 0;
    if (const auto* i = value->get<std::int64_t>()) return *i;
    if (const auto* d = value->get<double>()) return truncate(*d);
    if (const auto* s = value->get<std::string>()) return leadingInteger(*s);
    return 0;
}

double Defaults::doubleForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (const auto* b = value->get<bool>()) return *b ? 1 : 0;
    if (const auto* i = value->get<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* d = value->get<double>()) return *d;
    if (const auto* s = value->get<std::string>()) return leadingDouble(*s);
    return 0;
}

std::optional<std::string> Defaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (const auto* s = value->get<std::string>()) return *s;
    if (const auto* b = value->get<bool>()) return std::string(*b ? "1" : "0");
    if (const auto* i = value->get<std::int64_t>()) return std::to_string(*i);
    if (const auto* d = value->get<double>()) return shortest(*d);
    return std::nullopt;
}

std::optional<Array> Defaults::arrayForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (value && value->get<Array>()) return *value->get<Array>();
    return std::nullopt;
}

std::optional<Dictionary> Defaults::dictionaryForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (value && value->get<Dictionary>()) return *value->get<Dictionary>();
    return std::nullopt;
}

std::optional<Data> Defaults::dataForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (value && value->get<Data>()) return *value->get<Data>();
    return std::nullopt;
}

template <>
bool Defaults::value(const Key<bool>& key) const {
    return objectForKey(key.name) ? boolForKey(key.name) : key.defaultValue;
}

template <>
std::int64_t Defaults::value(const Key<std::int64_t>& key) const {
    return objectForKey(key.name) ? integerForKey(key.name) : key.defaultValue;
}

template <>
double Defaults::value(const Key<double>& key) const {
    return objectForKey(key.name) ? doubleForKey(key.name) : key.defaultValue;
}

template <>
std::string Defaults::value(const Key<std::string>& key) const {
    return stringForKey(key.name).value_or(key.defaultValue);
}

template <>
Array Defaults::value(const Key<Array>& key) const {
    return arrayForKey(key.name).value_or(key.defaultValue);
}

void Defaults::modify(const std::function<void(Dictionary&)>& change) {
    std::vector<std::string> changedKeys;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        // The lock file serialises read-modify-write across processes.
        const int lockFd = lockDomain(path_);
        refresh(path_, *state_, lockFd >= 0);
        // The write replaces a file that reads as damaged while its last
        // values are kept: what it holds is set aside first.
        if (state_->heldSince && state_->heldFileHasText && state_->identity &&
            !(state_->reportedDamage && *state_->reportedDamage == *state_->identity)) {
            state_->reportedDamage = state_->identity;
            setAside(path_, *state_->identity, "not a valid settings file", lockFd >= 0);
        }
        const Dictionary before = state_->stored;
        change(state_->stored);
        // A change to what the file already holds writes nothing: the launch
        // sets many keys to the values they have.
        const bool unchanged = state_->stored == before && state_->identity && state_->identity->exists &&
                               readIdentity(path_) == *state_->identity;
        if (!unchanged) {
            if (FileManager::writeAtomically(path_, encode(state_->stored), 0600)) {
                state_->identity = readIdentity(path_);
                state_->ownWrite = state_->identity;
                state_->unsaved = false;
                state_->heldSince.reset();
            } else {
                state_->unsaved = true;
                reportProblem("preferences: could not save " + path_.string() + ": " + std::strerror(errno));
            }
        }
        // When the write failed the change stays in memory: the identity is
        // still the one on disk, so the next read keeps the cache.
        if (lockFd >= 0) ::close(lockFd);
        // Changes of another process read in here are announced too.
        changedKeys = takeChangedKeys(*state_);
    }
    notify(true, changedKeys);
}

void Defaults::set(const std::string& key, Value value) {
    modify([&](Dictionary& stored) { stored.insert_or_assign(key, std::move(value)); });
}

void Defaults::removeObject(const std::string& key) {
    modify([&](Dictionary& stored) { stored.erase(key); });
}

void Defaults::notify(bool everyObserver, const std::vector<std::string>& changedKeys) {
    const auto hears = [&](const State::Observer& observer) {
        if (!observer.scoped) return everyObserver;
        for (const auto& key : observer.keys)
            if (std::find(changedKeys.begin(), changedKeys.end(), key) != changedKeys.end()) return true;
        return false;
    };
    std::vector<std::shared_ptr<State::Observer>> observers;
    {
        std::lock_guard<std::mutex> guard(state_->observersMutex);
        for (const auto& [id, observer] : state_->observers)
            if (hears(*observer)) observers.push_back(observer);
    }
    for (const auto& observer : observers) {
        if (observer->queue) {
            std::weak_ptr<State::Observer> weak = observer;
            observer->queue->async([weak] {
                if (auto live = weak.lock()) live->run();
            });
        } else {
            observer->run();
        }
    }
}

Observation Defaults::add(std::vector<std::string> keys, std::optional<Dispatch::Queue> queue, std::function<void()> run,
                          bool scoped) {
    if (scoped) {
        std::lock_guard<std::mutex> guard(state_->mutex);
        if (!state_->announced) {
            refresh(path_, *state_);
            state_->announced = state_->stored;
        }
    }
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> guard(state_->observersMutex);
        id = state_->nextObserver++;
        auto observer = std::make_shared<State::Observer>();
        observer->queue = std::move(queue);
        observer->run = std::move(run);
        observer->scoped = scoped;
        observer->keys = std::move(keys);
        state_->observers.emplace(id, std::move(observer));
    }
    startWatching();
    return Observation(weak_from_this(), id);
}

Observation Defaults::addObserver(Dispatch::Queue queue, std::function<void()> observer) {
    return add({}, std::move(queue), std::move(observer), false);
}

Observation Defaults::addObserver(std::function<void()> observer) {
    return add({}, std::nullopt, std::move(observer), false);
}

Observation Defaults::observe(std::vector<std::string> keys, Dispatch::Queue queue, std::function<void()> observer) {
    return add(std::move(keys), std::move(queue), std::move(observer), true);
}

void Defaults::removeObserver(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(state_->observersMutex);
    state_->observers.erase(id);
}

void Defaults::startWatching() {
    if (state_->watching.exchange(true)) return;
    // Set up here, not on the thread: a folder that cannot be watched starts
    // no thread (one that ended at once would never be joined), and the next
    // observer tries again.
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    auto events = FileEvents::Source::open();
    if (events &&
        events->watch(path_.parent_path(), FileEvents::movedTo | FileEvents::written | FileEvents::deleted) >= 0) {
        state_->events = std::move(events);
        state_->watcher = std::thread([this] { watch(); });
        return;
    }
    state_->watching = false;
}

void Defaults::watch() {
    const std::string name = path_.filename().string();
    auto seen = readIdentity(path_);
    for (;;) {
        // While a damaged file's last values are kept, wake when they stop
        // being kept, so that a file that stays damaged is announced.
        std::optional<double> timeout;
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            if (state_->heldSince) {
                const std::chrono::duration<double> left = *state_->heldSince + damagedFileGrace - std::chrono::steady_clock::now();
                timeout = std::max(left.count(), 0.0) + 0.01;
            }
        }
        const auto wake = state_->events->wait(timeout);
        if (wake.stopped) break;
        bool ours = false;
        for (const auto& event : wake.events)
            if (event.name == name) ours = true;
        bool changed = false;
        std::vector<std::string> changedKeys;
        {
            // Under the state's lock: a write of ours is either not begun or
            // finished with `ownWrite` recorded.
            std::lock_guard<std::mutex> guard(state_->mutex);
            const auto current = readIdentity(path_);
            if (ours && !(current == seen)) {
                seen = current;
                changed = !(state_->ownWrite && *state_->ownWrite == current);
            } else if (graceOver(*state_)) {
                changed = true;  // the kept values have run out: the file reads as it is
            } else if (state_->announced && !(*state_->announced == state_->stored)) {
                changed = true;  // a read ran them out first, and announced nothing
            }
            if (!changed) continue;
            if (state_->announced || graceOver(*state_)) {
                refresh(path_, *state_);
                if (state_->announced) changedKeys = takeChangedKeys(*state_);
            }
        }
        if (changed) notify(true, changedKeys);
    }
}

void setProblemReporter(std::function<void(const std::string&)> reporter) {
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> guard(reporterMutex);
        problemReporter() = std::move(reporter);
        if (problemReporter()) pending.swap(unreportedProblems());
    }
    for (const auto& message : pending) reportProblem(message);
}

// ---- Observation ---------------------------------------------------------

Observation::~Observation() { cancel(); }

Observation::Observation(Observation&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

Observation& Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        cancel();
        owner_ = std::move(other.owner_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Observation::cancel() {
    if (id_ == 0) return;
    if (auto owner = owner_.lock()) owner->removeObserver(id_);
    id_ = 0;
}

}  // namespace Preferences
