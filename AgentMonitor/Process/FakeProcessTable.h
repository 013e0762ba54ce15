#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AgentMonitor/Process/ProcessInspector.h"

// An in-memory process table for tests: processes are added, changed and
// removed by the test while the monitor reads them.
class FakeProcessTable final : public ProcessSource {
public:
    struct Process {
        ProcessInspector::Info info;
        std::optional<std::string> executable;
        std::vector<std::string> argv;  // empty with `argumentsReadable` false means unreadable
        std::vector<std::string> environment;  // "KEY=value" entries
        bool argumentsReadable = true;
        std::optional<std::string> cwd;
        std::vector<std::string> openFiles;
    };

    // Adds or replaces the process under its pid; a pid not in the table is
    // handed out anew (it becomes the newest pid).
    void put(Process process);
    void remove(std::int32_t pid);
    void update(std::int32_t pid, const std::function<void(Process&)>& change);
    std::optional<Process> process(std::int32_t pid) const;
    // How many argument areas were read (the scanner should read each process once).
    int argumentReads() const;
    // How many kernel records were read, per pid.
    int infoReads(std::int32_t pid) const;

    std::vector<std::int32_t> allPids() override;
    std::optional<ProcessInspector::Info> info(std::int32_t pid) override;
    std::optional<std::string> argumentArea(std::int32_t pid) override;
    std::optional<std::string> currentDirectory(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::vector<std::string> openFilePaths(std::int32_t pid) override;
    // Compares names without counting a record read, as the live source's cheap check does.
    std::optional<bool> runsSameProgram(std::int32_t pid, const ProcessInspector::Info& known) override;
    std::optional<std::int64_t> newestPid() override;
    std::string pidDomain() override;
    // The domain the table's pids belong to ("darwin" until set).
    void setPidDomain(std::string domain);
    std::string machineId() override;
    std::optional<std::string> pidNamespace() override;
    // The machine id and pid namespace a Linux table names (empty and none until set).
    void setPidHost(std::string machineId, std::optional<std::string> pidNamespace);

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, Process> processes_;
    int argumentReads_ = 0;
    std::map<std::int32_t, int> infoReads_;
    std::optional<std::int64_t> newest_;
    std::string pidDomain_ = "darwin";
    std::string machineId_;
    std::optional<std::string> pidNamespace_;
};
