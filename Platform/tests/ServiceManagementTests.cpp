#include "Platform/Foundation/Process.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Process.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// A tool at its logical path, run as the helper runs tools: no environment.
ToolRun runTool(const char* logical, std::vector<std::string> args) {
    const auto run = Foundation::runTool(logical, args);
    return {run.exitStatus.value_or(-1), run.output};
}

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string plist(const std::string& label, const std::string& program, bool runAtLoad) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Label</key><string>" + label + "</string>"
           "<key>BundleProgram</key><string>" + program + "</string>"
           "<key>MachServices</key><dict><key>" + label + "</key><true/></dict>" +
           (runAtLoad ? "<key>RunAtLoad</key><true/>" : "") + "</dict></plist>\n";
}

// A bundle whose agent is a tool that hangs until it is stopped.
struct FakeBundle {
    TempHome home;
    std::filesystem::path bundle = home.root() / "Fake.app";
    FakeBundle() {
        writeFile(bundle / "Contents/Library/LaunchAgents/test.agent.plist", plist("test.agent", "Contents/MacOS/agent", true));
        writeFile(bundle / "Contents/Library/LaunchDaemons/test.helper.plist", plist("test.helper", "Contents/MacOS/helper", false));
        std::filesystem::create_directories(bundle / "Contents/MacOS");
        std::filesystem::create_symlink(Tools::builtToolsDirectory() / "pmset", bundle / "Contents/MacOS/agent");
        std::filesystem::create_symlink(Tools::builtToolsDirectory() / "pmset", bundle / "Contents/MacOS/helper");
        ::setenv("QUILLMOOR_BUNDLE_PATH", bundle.c_str(), 1);
        Tools::setFault("pmset", {.hang = true});
    }
    ~FakeBundle() {
        for (const auto& j : Launchd::jobs())
            if (j.pid > 0) ::kill(j.pid, SIGKILL);
        ::unsetenv("QUILLMOOR_BUNDLE_PATH");
    }
};

}  // namespace

TEST(SystemTools, PrintWhatTheMacsToolsPrint) {
    TempHome home;
    auto custom = runTool(Tools::pmsetPath, {"-g", "custom"});
    EXPECT_EQ(custom.status, 0);
    EXPECT_EQ(custom.out.rfind("Battery Power:\n", 0), 0u);
    EXPECT_NE(custom.out.find("AC Power:\n"), std::string::npos);
    EXPECT_NE(custom.out.find(" lowpowermode         0\n"), std::string::npos);

    EXPECT_EQ(runTool(Tools::pmsetPath, {"-c", "lowpowermode", "1"}).status, 0);
    EXPECT_EQ(Tools::settings().ac[1], (std::pair<std::string, long long>{"lowpowermode", 1}));
    EXPECT_EQ(Tools::settings().battery[1], (std::pair<std::string, long long>{"lowpowermode", 0}));
    EXPECT_EQ(runTool(Tools::pmsetPath, {"-b", "womp", "x"}).status, 1);

    EXPECT_EQ(runTool(Tools::nvramPath, {"-p"}).out, "");
    EXPECT_EQ(runTool(Tools::nvramPath, {"BootPreference=%00"}).status, 0);
    EXPECT_EQ(runTool(Tools::nvramPath, {"-p"}).out, "BootPreference\t%00\n");
    EXPECT_EQ(runTool(Tools::nvramPath, {"-d", "BootPreference"}).status, 0);
    EXPECT_EQ(runTool(Tools::nvramPath, {"BootPreference"}).status, 1);

    EXPECT_NE(runTool(Tools::bioutilPath, {"-r", "-s"}).out.find("\tBiometrics for unlock: 1\n"), std::string::npos);

    EXPECT_EQ(runTool(Tools::pmsetPath, {"-g", "sched"}).out, "");
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(1'800'000'000, "com.orvane.quillmoor.helper.wake", "wake"), 0);
    EXPECT_EQ(runTool(Tools::pmsetPath, {"-g", "sched"}).out,
              "Scheduled power events:\n [0]  wake at 1800000000 by 'com.orvane.quillmoor.helper.wake'\n");

    EXPECT_EQ(runTool(Tools::launchctlPath, {"print", "system/nothing.here"}).status, 113);
    EXPECT_EQ(runTool(Tools::openPath, {home.root().string()}).status, 1);  // not an application
    EXPECT_FALSE(Tools::executable("/bin/sh"));
}

// Whether launchd saw the agent's instance end (within a few seconds).
bool within(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool agentStopped() {
    for (int i = 0; i < 500; ++i) {
        if (Launchd::job("test.agent")->pid == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Launchd, RegisteredAgentStartsAndShowsInLaunchctlPrint) {
    FakeBundle f;
    auto agent = ServiceManagement::SMAppService::agent("test.agent.plist");
    EXPECT_EQ(agent.status(), ServiceManagement::Status::notRegistered);
    ASSERT_EQ(agent.registerService(), std::nullopt);
    EXPECT_EQ(agent.status(), ServiceManagement::Status::enabled);
    auto job = Launchd::job("test.agent");
    ASSERT_TRUE(job);
    ASSERT_GT(job->pid, 0);
    EXPECT_TRUE(Sim::isAlive({job->pid, job->pidStartTime}));

    const std::string target = "gui/" + std::to_string(::getuid()) + "/test.agent";
    auto printed = runTool(Tools::launchctlPath, {"print", target});
    EXPECT_EQ(printed.status, 0);
    EXPECT_NE(printed.out.find("\tpid = " + std::to_string(job->pid) + "\n"), std::string::npos) << printed.out;
    // A kickstart leaves the running instance in place.
    EXPECT_EQ(runTool(Tools::launchctlPath, {"kickstart", target}).status, 0);
    EXPECT_EQ(Launchd::job("test.agent")->pid, job->pid);

    // At the next login the registered agent is started again.
    ::kill(job->pid, SIGKILL);
    ASSERT_TRUE(agentStopped());
    Launchd::login();
    auto again = Launchd::job("test.agent");
    ASSERT_GT(again->pid, 0);
    EXPECT_NE(again->pid, job->pid);
    EXPECT_EQ(again->runs, 2);

    // A restart of the Mac logs the user in again: the agent runs anew.
    ::kill(again->pid, SIGKILL);
    ASSERT_TRUE(agentStopped());
    ASSERT_EQ(SimTest::runSim("reboot").first, 0);
    auto restarted = Launchd::job("test.agent");
    EXPECT_GT(restarted->pid, 0);
    EXPECT_EQ(restarted->runs, 3);

    ASSERT_EQ(agent.unregister(), std::nullopt);
    EXPECT_EQ(agent.status(), ServiceManagement::Status::notRegistered);
    EXPECT_TRUE(agent.unregister());  // not registered any more
    EXPECT_EQ(runTool(Tools::launchctlPath, {"print", target}).status, 113);
}

TEST(Launchd, DaemonsCanWaitForApproval) {
    FakeBundle f;
    ASSERT_EQ(Launchd::setApprovalRequired(true), Sim::Control::Result::done);
    auto daemon = ServiceManagement::SMAppService::daemon("test.helper.plist");
    EXPECT_TRUE(daemon.registerService());
    EXPECT_EQ(daemon.status(), ServiceManagement::Status::requiresApproval);
    EXPECT_FALSE(Launchd::startOnDemand("test.helper", true));  // not approved: never started
    EXPECT_EQ(Launchd::job("test.helper")->pid, 0);
    ASSERT_EQ(Launchd::approve("test.helper"), Sim::Control::Result::done);
    EXPECT_EQ(daemon.status(), ServiceManagement::Status::enabled);

    EXPECT_EQ(ServiceManagement::SMAppService::daemon("missing.plist").status(), ServiceManagement::Status::notFound);
    EXPECT_TRUE(ServiceManagement::SMAppService::daemon("missing.plist").registerService());
}

TEST(Launchd, DemandsAtOnceStartTheJobOnceAndRecordTheInstanceThatRuns) {
    FakeBundle f;
    ASSERT_EQ(ServiceManagement::SMAppService::daemon("test.helper.plist").registerService(), std::nullopt);
    // Clients in this process and tools of their own, all at once.
    std::vector<std::optional<int32_t>> started(8);
    std::vector<int> toolStatus(4, -1);
    std::vector<std::thread> demands;
    for (auto& pid : started) demands.emplace_back([&pid] { pid = Launchd::kickstart("test.helper"); });
    for (auto& status : toolStatus)
        demands.emplace_back([&status] { status = runTool(Tools::launchctlPath, {"kickstart", "system/test.helper"}).status; });
    for (auto& t : demands) t.join();

    auto job = Launchd::job("test.helper");
    ASSERT_TRUE(job);
    ASSERT_GT(job->pid, 0);
    EXPECT_TRUE(Sim::isAlive({job->pid, job->pidStartTime}));
    EXPECT_EQ(job->runs, 1);
    for (const auto& pid : started) EXPECT_EQ(pid, job->pid);
    for (int status : toolStatus) EXPECT_EQ(status, 0);
}

static std::string simOutput(const std::string& args) { return SimTest::runSim(args).second; }

TEST(Launchd, SimStatusShowsJobsAndToolSettingsAsLines) {
    FakeBundle f;
    ASSERT_EQ(Launchd::setApprovalRequired(true), Sim::Control::Result::done);
    EXPECT_TRUE(ServiceManagement::SMAppService::daemon("test.helper.plist").registerService());
    ASSERT_EQ(Tools::setNvram("BootPreference", "%00"), Sim::Control::Result::done);

    const std::string status = simOutput("status");
    for (const char* line : {
             "launchd          new daemons wait for approval\n",
             "job test.helper (system): not running, awaiting approval, 0 run(s); ",
             "tools            pmset battery: lidwake 1, lowpowermode 0, standby 1",
             "pmset ac: lidwake 1, lowpowermode 0",
             "nvram: BootPreference=%00\n",
             "Touch ID unlock: on\n",
             "tool fault pmset: hangs, every run\n",
         })
        EXPECT_NE(status.find(line), std::string::npos) << line << "\n" << status;
    EXPECT_EQ(status.find("{\""), std::string::npos) << "no raw JSON:\n" << status;

    const auto json = Sim::Json::parse(simOutput("status --json"), nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["sections"]["launchd"]["jobs"]["test.helper"]["approved"], false);
    EXPECT_EQ(json["sections"]["tools"]["nvram"]["BootPreference"], "%00");
}

TEST(Launchd, ShutDownStopsWhatItStartedAndStartsNothingMore) {
    FakeBundle f;
    ASSERT_EQ(ServiceManagement::SMAppService::agent("test.agent.plist").registerService(), std::nullopt);
    ASSERT_EQ(ServiceManagement::SMAppService::daemon("test.helper.plist").registerService(), std::nullopt);
    ASSERT_TRUE(Launchd::kickstart("test.helper"));
    std::filesystem::create_symlink(Tools::builtToolsDirectory() / "pmset", f.bundle / "Contents/MacOS/Fake");
    ASSERT_EQ(runTool(Tools::openPath, {f.bundle.string()}).status, 0);
    ASSERT_EQ(Launchd::launchedApplications().size(), 1u);

    std::vector<Sim::ProcessIdentity> started = Launchd::launchedApplications();
    for (const char* label : {"test.agent", "test.helper"}) {
        auto job = Launchd::job(label);
        ASSERT_GT(job->pid, 0) << label;
        started.push_back({job->pid, job->pidStartTime});
    }
    Launchd::shutDown();
    for (const auto& p : started) EXPECT_FALSE(Sim::isAlive(p)) << p.pid;
    EXPECT_TRUE(Launchd::launchedApplications().empty());
    EXPECT_EQ(Launchd::job("test.agent")->pid, 0);

    // A machine that is shut down starts nothing: no kickstart, no
    // on-demand start, no login, no application.
    EXPECT_FALSE(Launchd::kickstart("test.agent"));
    EXPECT_FALSE(Launchd::startOnDemand("test.helper", true));
    Launchd::login();
    EXPECT_EQ(Launchd::job("test.agent")->pid, 0);
    EXPECT_EQ(runTool(Tools::openPath, {f.bundle.string()}).status, 1);
    EXPECT_TRUE(Launchd::launchedApplications().empty());
}

// A keep-alive agent ends: the simulated launchd starts it again as its
// KeepAlive asks, no sooner than its ThrottleInterval after its last start.
TEST(Launchd, AKeepAliveJobIsStartedAgainAsItsPropertyListAsks) {
    using namespace std::chrono_literals;
    FakeBundle f;
    enum class End { killed, exitsZero, exitsOne };
    struct Case {
        const char* keepAlive;
        End end;
        bool again;
    };
    const Case cases[] = {
        {"<true/>", End::killed, true},
        {"<true/>", End::exitsZero, true},
        {"<dict><key>SuccessfulExit</key><false/></dict>", End::killed, true},
        {"<dict><key>SuccessfulExit</key><false/></dict>", End::exitsOne, true},
        {"<dict><key>SuccessfulExit</key><false/></dict>", End::exitsZero, false},
        {"<dict><key>SuccessfulExit</key><true/></dict>", End::exitsZero, true},
        {"<dict><key>SuccessfulExit</key><true/></dict>", End::killed, false},
        {"<false/>", End::killed, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string label = "test.keep" + std::to_string(++n);
        SCOPED_TRACE(label + " KeepAlive " + c.keepAlive);
        writeFile(f.bundle / "Contents/Library/LaunchAgents" / (label + ".plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key><string>" + label +
                      "</string><key>BundleProgram</key><string>Contents/MacOS/agent</string><key>RunAtLoad</key><true/>"
                      "<key>KeepAlive</key>" + c.keepAlive + "<key>ThrottleInterval</key><integer>1</integer></dict></plist>\n");
        if (c.end == End::killed) Tools::setFault("pmset", {.hang = true});
        else Tools::setFault("pmset", {.exitStatus = c.end == End::exitsZero ? 0 : 1, .times = 1});
        const auto startedAt = std::chrono::steady_clock::now();
        auto agent = ServiceManagement::SMAppService::agent(label + ".plist");
        ASSERT_EQ(agent.registerService(), std::nullopt);
        const auto first = Launchd::job(label);
        ASSERT_TRUE(first);
        if (c.end == End::killed) {
            ASSERT_GT(first->pid, 0);
            ::kill(first->pid, SIGKILL);
        } else {
            ASSERT_TRUE(within([&] { return Launchd::job(label)->lastExitStatus.has_value(); }, 10s));
        }
        // Started again (a hanging instance), or still not running well past the throttle.
        Tools::setFault("pmset", {.hang = true});
        const auto startedAgain = [&] {
            const auto j = Launchd::job(label);
            return j && j->runs >= 2 && j->pid > 0;
        };
        if (c.again) {
            ASSERT_TRUE(within(startedAgain, 20s));
            EXPECT_GE(std::chrono::steady_clock::now() - startedAt, 900ms) << "not before the throttle";
        } else {
            std::this_thread::sleep_for(2500ms);
            EXPECT_FALSE(startedAgain());
            EXPECT_EQ(Launchd::job(label)->runs, 1);
        }
        if (c.end != End::killed) {
            EXPECT_EQ(Launchd::job(label)->lastExitStatus, c.end == End::exitsZero ? 0 : 1);
        }
        ASSERT_EQ(agent.unregister(), std::nullopt);
    }
}

// The supervisor that keeps jobs alive goes with its Mac's launchd, and
// what it started goes with it.
TEST(Launchd, TheKeepAliveSupervisorEndsAtShutDown) {
    using namespace std::chrono_literals;
    FakeBundle f;
    writeFile(f.bundle / "Contents/Library/LaunchAgents/test.kept.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key><string>test.kept</string>"
              "<key>BundleProgram</key><string>Contents/MacOS/agent</string><key>KeepAlive</key><true/>"
              "<key>ThrottleInterval</key><integer>1</integer></dict></plist>\n");
    ASSERT_EQ(ServiceManagement::SMAppService::agent("test.kept.plist").registerService(), std::nullopt);
    const auto job = Launchd::job("test.kept");
    ASSERT_TRUE(job && job->pid > 0);
    const auto supervisor = Launchd::supervisor();
    ASSERT_TRUE(supervisor);
    EXPECT_NE(SimTest::runSim("status").second.find("keep-alive supervisor pid " + std::to_string(supervisor->pid)), std::string::npos);
    Launchd::shutDown();
    EXPECT_FALSE(Sim::isAlive(*supervisor));
    EXPECT_FALSE(Sim::isAlive({job->pid, job->pidStartTime}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Launchd::job("test.kept")->pid, 0) << "nothing started it again";
}
