/*
 * Keeps made-up processes in a map keyed by pid and answers the process source's questions from
 * it. The setters change that map while reads return copies, so a caller keeps a snapshot that
 * later changes do not reach. A single mutex guards the map, the read counters and the host names,
 * and each method holds it for its whole body.
 */
#include "AgentMonitor/Process/FakeProcessTable.h"

void FakeProcessTable::put(Process process) {
    std::lock_guard lock(mutex_);
    const auto pid = process.info.pid;
    // The last pid added counts, not the highest: adding 50 and then 7 leaves 7 as the newest.
    // Replacing 50 afterwards changes nothing, as when a running process starts another program.
    if (!processes_.contains(pid)) newest_ = pid;
    processes_.insert_or_assign(pid, std::move(process));
}

void FakeProcessTable::remove(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    // The newest pid and the read counts stay, so a pid put back later counts as handed out anew
    // while its count carries on.
    processes_.erase(pid);
}

void FakeProcessTable::update(std::int32_t pid, const std::function<void(Process&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    // The callback runs with the mutex held and must not call this table, as the mutex is not
    // recursive. An unknown pid skips it.
    if (it != processes_.end()) change(it->second);
}

std::optional<FakeProcessTable::Process> FakeProcessTable::process(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second;
}

int FakeProcessTable::argumentReads() const {
    std::lock_guard lock(mutex_);
    return argumentReads_;
}

int FakeProcessTable::infoReads(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    auto it = infoReads_.find(pid);
    return it == infoReads_.end() ? 0 : it->second;
}

std::vector<std::int32_t> FakeProcessTable::allPids() {
    std::lock_guard lock(mutex_);
    std::vector<std::int32_t> out;
    for (const auto& [pid, p] : processes_) out.push_back(pid);
    return out;
}

std::optional<ProcessInspector::Info> FakeProcessTable::info(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so failed reads of an absent pid show up too.
    ++infoReads_[pid];
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.info;
}

std::optional<std::string> FakeProcessTable::argumentArea(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end() || !it->second.argumentsReadable) return std::nullopt;
    // Unlike record reads, only successful ones count.
    ++argumentReads_;
    const auto& p = it->second;
    return buildArgumentArea(p.executable.value_or(""), p.argv, p.environment);
}

std::optional<std::string> FakeProcessTable::currentDirectory(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.cwd;
}

std::optional<std::string> FakeProcessTable::executablePath(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.executable;
}

std::vector<std::string> FakeProcessTable::openFilePaths(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return {};
    return it->second.openFiles;
}

std::optional<bool> FakeProcessTable::runsSameProgram(std::int32_t pid, const ProcessInspector::Info& known) {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    // The start time tells a reused pid from the same process under an equal name. An absent pid
    // gives false, not none.
    return it != processes_.end() && it->second.info.name == known.name &&
           it->second.info.startSeconds == known.startSeconds;
}

std::optional<std::int64_t> FakeProcessTable::newestPid() {
    std::lock_guard lock(mutex_);
    return newest_;
}

std::string FakeProcessTable::pidDomain() {
    std::lock_guard lock(mutex_);
    return pidDomain_;
}

void FakeProcessTable::setPidDomain(std::string domain) {
    std::lock_guard lock(mutex_);
    pidDomain_ = std::move(domain);
}

std::string FakeProcessTable::machineId() {
    std::lock_guard lock(mutex_);
    return machineId_;
}

std::optional<std::string> FakeProcessTable::pidNamespace() {
    std::lock_guard lock(mutex_);
    return pidNamespace_;
}

void FakeProcessTable::setPidHost(std::string machineId, std::optional<std::string> pidNamespace) {
    std::lock_guard lock(mutex_);
    machineId_ = std::move(machineId);
    pidNamespace_ = std::move(pidNamespace);
}
