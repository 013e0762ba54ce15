/*
 * Answers questions about processes by forwarding them to one shared, replaceable source and
 * tidying what comes back. Queries for a pid below 1 are settled here without reaching the source,
 * and empty paths are dropped or reported as absent. Raw argument areas are the one result that
 * needs decoding: the builder at the end writes the layout and the parser in the middle reads it,
 * so the two must change together. The remaining code is pure logic on its inputs: matching a
 * recorded pid domain against a host, and turning a written start time into seconds.
 */
#include "AgentMonitor/Process/ProcessInspector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

namespace {
// The static is built on the first call, so code running during another file's static
// initialisation still finds a source in place. The atomic lets one thread swap the source while
// others load it.
std::atomic<std::shared_ptr<ProcessSource>>& currentSource() {
    static std::atomic<std::shared_ptr<ProcessSource>> source{makeLinuxProcessSource()};
    return source;
}
}  // namespace

double ProcessInspector::Info::startDate() const { return AgentTime::fromUnix(startUnix()); }

std::shared_ptr<ProcessSource> ProcessInspector::setSource(std::shared_ptr<ProcessSource> source) {
    // Null reinstalls the live source instead of being stored; the queries dereference the loaded
    // pointer without a check and rely on this.
    if (!source) source = makeLinuxProcessSource();
    return currentSource().exchange(std::move(source));
}

// The caller gets its own reference, so a source replaced in the middle of a call stays alive
// until that call is done with it.
std::shared_ptr<ProcessSource> ProcessInspector::source() { return currentSource().load(); }

const std::vector<std::string_view>& ProcessInspector::agentEnvironmentKeys() {
    static const std::vector<std::string_view> keys{"CLAUDE_CONFIG_DIR", "CLAUDE_CODE_CHILD_SESSION", "CODEX_HOME",
                                                    "GROK_HOME",         "XDG_DATA_HOME",             "PWD",
                                                    "QUILLMOOR_AGENT_LAB", "QUILLMOOR_SIM_DIR"};
    return keys;
}

std::vector<std::int32_t> ProcessInspector::allPids() {
    auto pids = source()->allPids();
    std::erase_if(pids, [](std::int32_t pid) { return pid < 1; });
    return pids;
}

std::optional<ProcessInspector::Info> ProcessInspector::info(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    return source()->info(pid);
}

std::optional<ProcessInspector::Arguments> ProcessInspector::arguments(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    auto area = source()->argumentArea(pid);
    if (!area || area->size() < 5) return std::nullopt;
    // Only the agent variables are made into texts: an environment holds
    // hundreds of others.
    return parseArgumentArea(*area, &agentEnvironmentKeys());
}

std::optional<std::string> ProcessInspector::currentDirectory(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    auto dir = source()->currentDirectory(pid);
    if (dir && dir->empty()) return std::nullopt;
    return dir;
}

std::optional<std::string> ProcessInspector::executablePath(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    auto path = source()->executablePath(pid);
    if (path && path->empty()) return std::nullopt;
    return path;
}

std::vector<std::string> ProcessInspector::openFilePaths(std::int32_t pid) {
    if (pid < 1) return {};
    auto paths = source()->openFilePaths(pid);
    std::erase_if(paths, [](const std::string& p) { return p.empty(); });
    return paths;
}

bool ProcessInspector::refreshOpenFilePaths(std::int32_t pid, std::vector<std::string>& paths) {
    if (pid < 1) {
        // An invalid pid has no open files, so its answer is the empty list: that is a change only
        // if `paths` still held something.
        if (paths.empty()) return false;
        paths.clear();
        return true;
    }
    return source()->refreshOpenFilePaths(pid, paths);
}

bool ProcessSource::refreshOpenFilePaths(std::int32_t pid, std::vector<std::string>& paths) {
    auto fresh = openFilePaths(pid);
    // Empty paths must go before the comparison, since `paths` never receives any and a leftover
    // one would make every refresh look like a change. The comparison is by position too: the same
    // files in another order count as changed.
    std::erase_if(fresh, [](const std::string& p) { return p.empty(); });
    if (fresh == paths) return false;
    paths = std::move(fresh);
    return true;
}

std::optional<std::int64_t> ProcessInspector::newestPid() { return source()->newestPid(); }

std::string ProcessInspector::pidDomain() { return source()->pidDomain(); }

ProcessInspector::PidHost ProcessInspector::pidHost() {
    // Loaded once so that all three values describe the same source even if another thread
    // replaces it meanwhile.
    const auto s = source();
    return {s->pidDomain(), s->machineId(), s->pidNamespace()};
}

bool ProcessInspector::isOwnPidDomain(std::string_view domain, const PidHost& host) {
    if (domain == "darwin" || domain == host.system) return true;
    // The size test comes before the index it protects. Requiring the colon keeps a longer name
    // that merely begins with the system's, such as "linuxfoo" on "linux", from matching.
    if (host.system.empty() || !domain.starts_with(host.system) || domain.size() <= host.system.size() ||
        domain[host.system.size()] != ':')
        return false;
    // "<machine id>:<namespace>"; the namespace's own text holds colons.
    const std::string_view rest = domain.substr(host.system.size() + 1);
    // Only the first colon splits: "linux:abc:pid:[4026531836]" gives machine "abc" and namespace
    // "pid:[4026531836]".
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view machine = rest.substr(0, colon);
    const std::string_view space = rest.substr(colon + 1);
    // An empty machine part, as in "linux::pid:[4026531836]", leaves the decision to the namespace
    // alone. A named machine never matches a host whose own id is empty.
    if (!machine.empty() && machine != host.machineId) return false;
    return !space.empty() && host.pidNamespace && space == *host.pidNamespace;
}

std::optional<bool> ProcessInspector::runsSameProgram(std::int32_t pid, const Info& known) {
    if (pid < 1) return false;
    return source()->runsSameProgram(pid, known);
}

// Pids are reused, so a matching start second tells the remembered process from a later one with
// its number. Without a start, any non-zombie process under the pid counts.
bool ProcessInspector::isAlive(std::int32_t pid, std::optional<std::int64_t> startSeconds) {
    auto i = info(pid);
    if (!i || i->isZombie) return false;
    return !startSeconds || i->startSeconds == *startSeconds;
}

std::optional<ProcessInspector::Arguments> ProcessInspector::parseProcArgs(std::string_view bytes) {
    return parseArgumentArea(bytes, nullptr);
}

std::optional<ProcessInspector::Arguments> ProcessInspector::parseArgumentArea(std::string_view bytes,
                                                                             const std::vector<std::string_view>* keys) {
    if (bytes.size() < 5) return std::nullopt;
    std::int32_t argc = 0;
    // Copied rather than cast because the bytes need not be aligned for an int32; the size check
    // above guarantees the four it reads.
    std::memcpy(&argc, bytes.data(), sizeof argc);
    if (argc < 0) return std::nullopt;
    std::size_t i = 4;
    while (i < bytes.size() && bytes[i] != '\0') ++i;  // executable path
    while (i < bytes.size() && bytes[i] == '\0') ++i;  // its padding
    // Views into `bytes`: nothing is copied until a string is chosen for the result.
    std::vector<std::string_view> strings;
    while (i < bytes.size()) {
        const auto nul = bytes.find('\0', i);
        if (nul == std::string_view::npos) break;  // an unterminated tail is ignored
        if (nul == i) {
            // With all arguments collected, an empty string marks the end of the environment, and
            // whatever follows it is not read.
            if (strings.size() >= static_cast<std::size_t>(argc)) break;
            ++i;
            continue;
        }
        strings.push_back(bytes.substr(i, nul - i));
        i = nul + 1;
    }
    Arguments out;
    const std::size_t count = std::min(strings.size(), static_cast<std::size_t>(argc));
    out.argv.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.argv.push_back(Text::repairUtf8(strings[k]));
    // Fewer strings than argc means the area ended inside the arguments: with argc 3 and two
    // strings, those two are returned and the environment stays empty.
    if (strings.size() < static_cast<std::size_t>(argc)) return out;
    for (std::size_t k = count; k < strings.size(); ++k) {
        // "=" is a byte of its own in UTF-8: the raw key is the repaired
        // one's, and a key with damaged bytes is none of the (ASCII) ones kept.
        const auto eq = strings[k].find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = strings[k].substr(0, eq);
        if (keys && std::find(keys->begin(), keys->end(), key) == keys->end()) continue;
        // The split is at the first "=", so "A=b=c" yields "b=c" for A. When a key occurs twice,
        // the later value wins.
        out.environment.insert_or_assign(Text::repairUtf8(key), Text::repairUtf8(strings[k].substr(eq + 1)));
    }
    return out;
}

// The weekday is not checked. "Mon Dec 15 08:13:48 2025" is 20437 days and 29628 seconds after the
// epoch, giving 1765786428.
std::optional<std::int64_t> ProcessInspector::parseClaudeProcStart(std::string_view text) {
    std::vector<std::string_view> pieces = splitBytes(text, ' ');
    if (pieces.size() != 5) return std::nullopt;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long long month = 0;
    for (int m = 0; m < 12; ++m)
        if (pieces[1] == months[m]) month = m + 1;
    if (month == 0) return std::nullopt;
    long long day = 0, year = 0;
    if (!Text::parseInt64(pieces[2], day) || !Text::parseInt64(pieces[4], year)) return std::nullopt;
    std::vector<long long> clock;
    for (auto piece : splitBytes(pieces[3], ':')) {
        long long v = 0;
        if (Text::parseInt64(piece, v)) clock.push_back(v);
    }
    if (clock.size() != 3) return std::nullopt;
    // Fields carry into the next larger one; keep the arithmetic in range.
    constexpr long long limit = 1LL << 40;
    for (long long v : {day, year, clock[0], clock[1], clock[2]})
        if (v > limit || v < -limit) return std::nullopt;
    // The day is added as an offset from the first of the month, so "Jan 32" comes out as February
    // 1.
    const __int128 days = Iso8601::daysFromCivil(year, month, 1) + (day - 1);
    // A year near the limit of 2^40 amounts to about 3.5e19 seconds, more than 64 bits hold; the
    // sum is therefore made in 128 bits and range-checked before narrowing.
    const __int128 seconds = days * 86400 + static_cast<__int128>(clock[0]) * 3600 + clock[1] * 60 + clock[2];
    if (seconds > INT64_MAX || seconds < INT64_MIN) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::string buildArgumentArea(std::string_view executable, const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment) {
    std::string out(4, '\0');
    const auto argc = static_cast<std::int32_t>(argv.size());
    std::memcpy(out.data(), &argc, sizeof argc);
    out.append(executable);
    // The first NUL ends the path and the other three are padding, which the parser skips as a
    // single run of any length.
    out.append(4, '\0');
    for (const auto& a : argv) {
        out.append(a);
        out.push_back('\0');
    }
    // The environment follows the last argument with no separator; only the argc written at the
    // front tells a reader where it begins.
    for (const auto& e : environment) {
        out.append(e);
        out.push_back('\0');
    }
    return out;
}
