// Claude Code sessions recorded the way Claude Code records them on Linux,
// read by the real program: the pid's domain names this machine and pid
// namespace (with or without a machine id) and the process start is the
// kernel's, in clock ticks since boot. A record of another namespace, and a
// record whose pid now runs another process, light nothing.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Time/Clock.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

class LinuxSessionRecords : public RealAppTest {
protected:
    // A live process that sleeps under the given name.
    pid_t start(const std::string& name) {
        const auto program = root_ / "bin" / name;
        std::filesystem::create_directories(program.parent_path());
        if (!std::filesystem::exists(program)) std::filesystem::copy_file("/bin/sleep", program);
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        children_.push_back(pid);
        return pid;
    }

    // Field 22 of the process's stat file, as Claude Code writes it.
    static long long startTicks(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22; ++i) fields >> field;
        return std::stoll(field);
    }
    static std::string machineId() {
        std::string id;
        std::ifstream("/etc/machine-id") >> id;
        return id;
    }
    static std::string pidNamespace() { return std::filesystem::read_symlink("/proc/self/ns/pid").string(); }

    // `procStart` is the member's JSON text.
    void record(pid_t pid, const std::string& sessionId, const std::string& domain, const std::string& procStart,
                const std::string& status, double ageSeconds = 0) {
        const auto folder = root_ / "home/.claude/sessions";
        std::filesystem::create_directories(folder);
        const auto ms = static_cast<long long>((Time::now().unixSeconds() - ageSeconds) * 1000);
        const std::string waiting = status == "waiting" ? R"(,"waitingFor":"permission prompt")" : "";
        const auto path = folder / (std::to_string(pid) + ".json");
        std::ofstream(path.string() + ".tmp")
            << R"({"pid":)" << pid << R"(,"sessionId":")" << sessionId << R"(","cwd":"/work/app","procStart":)"
            << procStart << R"(,"version":"2.1.281","kind":"interactive","entrypoint":"cli","pidDomain":")" << domain
            << R"(","status":")" << status << '"' << waiting << R"(,"statusUpdatedAt":)" << ms << "}";
        std::filesystem::rename(path.string() + ".tmp", path);
    }
};

TEST_F(LinuxSessionRecords, SessionsOfThisMachineAndNamespaceAreSeenAndOthersAreNot) {
    ASSERT_EQ(Sim::Control::setMagSafe3Port(true), Sim::Control::Result::done);
    Preferences::Defaults::standard()->set("agentLightEnabled", true);
    const std::string here = pidNamespace();
    ASSERT_TRUE(here.starts_with("pid:[")) << here;
    const std::string elsewhere = here == "pid:[4026532999]" ? "pid:[4026532998]" : "pid:[4026532999]";

    // Working here, with the machine id.
    const pid_t working = start("claude");
    record(working, "here", "linux:" + machineId() + ":" + here, '"' + std::to_string(startTicks(working)) + '"', "busy");
    // Waiting in another pid namespace, whose pid names a process of ours.
    const pid_t foreign = start("sleep");
    record(foreign, "container", "linux:" + machineId() + ":" + elsewhere, std::to_string(startTicks(foreign)),
           "waiting");
    // A day-old record whose pid was handed out again, to a plain sleep.
    const pid_t reused = start("sleep");
    record(reused, "yesterday", "linux:" + machineId() + ":" + here,
           std::to_string(std::max(0LL, startTicks(reused) - 8640000)), "waiting", 86400);

    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    // The first look sees all three records: only the one of this namespace, still its process's, works.
    ASSERT_TRUE(eventually([&] { return logged("agent light: none -> working"); })) << logText();
    EXPECT_EQ(countContaining("needsYou"), 0u) << logText();

    // Waiting here, written where the machine has no machine id.
    const pid_t asking = start("claude");
    record(asking, "asking", "linux::" + here, std::to_string(startTicks(asking)), "waiting");
    EXPECT_TRUE(eventually([&] { return logged("agent light: working -> needsYou"); })) << logText();
    quitApp(app);
}

}  // namespace
