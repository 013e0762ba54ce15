/*
 * Checks how the text tmutil prints becomes a TimeMachineReading, first through parse() alone,
 * then through whole reads. The fixture's tests steer a simulated tmutil by setting a backup
 * running or planting a fault, then turn the dispatch loop until the completion has filled the
 * shared answers list. The rule behind the expectations is that output without a readable answer
 * gives unknown rather than idle.
 */
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/TimeMachineStatusProbe.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Control.h"
#include "Platform/Time/Clock.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A line counts only when Running, a value of 0 or 1 and the semicolon are all it holds besides
// white space; other lines are passed over. So "Running = 1; Stopping = 0;" is skipped and the
// "Running = 0;" below it gives idle.
TEST(TimeMachineStatusProbeParse, TheFirstRunningLineDecides) {
    const struct {
        const char* name;
        std::string text;
        TimeMachineReading expected;
    } cases[] = {
        {"idle", "Backup session status:\n{\n    ClientID = \"com.apple.backupd\";\n    Running = 0;\n}\n", TimeMachineReading::idle},
        {"backing up", "Backup session status:\n{\n    BackupPhase = Copying;\n    Running = 1;\n}\n", TimeMachineReading::backingUp},
        {"tabs and spaces around the equals sign", "\t Running\t=\t1 ;  ", TimeMachineReading::backingUp},
        {"no-break and wide spaces", "Running\u00a0=\u30001;\u2003", TimeMachineReading::backingUp},
        {"first match wins", "Running = 0;\nRunning = 1;\n", TimeMachineReading::idle},
        {"carriage returns", "status\rRunning = 1;\r", TimeMachineReading::backingUp},
        {"CRLF", "status\r\n    Running = 0;\r\n", TimeMachineReading::idle},
        {"line and paragraph separators", "a\u2028Running = 1;\u2029b", TimeMachineReading::backingUp},
        {"next line and form feed", "a\u0085\fRunning=0;\vb", TimeMachineReading::idle},
        {"another key on the line does not count", "Running = 1; Stopping = 0;\nRunning = 0;\n", TimeMachineReading::idle},
        {"only lines with other keys", "{ Running = 1; Stopping = 0; }", TimeMachineReading::unknown},
        {"empty output", "", TimeMachineReading::unknown},
        {"blank lines", "\n\n  \n", TimeMachineReading::unknown},
        {"another value", "Running = \"maybe\";\nRunning = 2;", TimeMachineReading::unknown},
        {"no semicolon", "Running = 1", TimeMachineReading::unknown},
        {"truncated before the value", "Backup session status:\n{\n    Running =", TimeMachineReading::unknown},
        {"lower-case key", "running = 1;", TimeMachineReading::unknown},
        {"invalid bytes", std::string("\xff\xfe Running = 1;\n\xc3", 17), TimeMachineReading::unknown},
        {"invalid bytes on another line", std::string("\xff\xfe\nRunning = 1;\n", 16), TimeMachineReading::backingUp},
        {"a very long line", std::string(200000, 'x') + "\nRunning = 0;", TimeMachineReading::idle},
        {"a very long line ending like the match", std::string(200000, ' ') + "xRunning = 0;", TimeMachineReading::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeMachineStatusProbe::parse(c.text), c.expected) << c.name;
}

// The probe over the simulated Mac's own tmutil.
class TimeMachineStatusProbeTool : public ::testing::Test {
protected:
    // Members are built from the top and destroyed from the bottom, so the home and the loop exist
    // before the probe and outlive it.
    TempHome home;
    Dispatch::TestLoop loop;
    TimeMachineStatusProbe probe{Tools::tmutilPath, {"status"}, 3.0};

    // Every completion, with whether it ran on the main thread.
    std::vector<std::pair<TimeMachineReading, bool>> answers;

    void readOnce() {
        probe.read([this](TimeMachineReading r) { answers.push_back({r, Dispatch::isMainThread()}); });
    }
    std::optional<TimeMachineReading> readAndWait() {
        // Waits for one more answer than there was, so earlier reads in the same test don't
        // satisfy it. A time-out returns nullopt, which equals no reading and so fails the
        // caller's comparison.
        const size_t before = answers.size();
        readOnce();
        if (!loop.runUntil([&] { return answers.size() > before; }, 10.0)) return std::nullopt;
        EXPECT_TRUE(answers.back().second) << "the completion runs on the main thread";
        return answers.back().first;
    }
};

TEST_F(TimeMachineStatusProbeTool, ReadsTheBackupStateTheMacShows) {
    EXPECT_EQ(readAndWait(), TimeMachineReading::idle);
    ASSERT_EQ(Tools::setBackupRunning(true), Sim::Control::Result::done);
    EXPECT_EQ(readAndWait(), TimeMachineReading::backingUp);
    ASSERT_EQ(Tools::setBackupRunning(false), Sim::Control::Result::done);
    EXPECT_EQ(readAndWait(), TimeMachineReading::idle);
}

TEST_F(TimeMachineStatusProbeTool, EveryFailureOfTheToolReadsUnknown) {
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"non-zero exit", [] { Sim::Control::injectFailure("tmutil.status", 1, 1); }},
        {"exit with output", [] { Tools::setFault("tmutil", {.exitStatus = 75, .times = 1}); }},
        {"unexpected text", [] { Tools::setFault("tmutil", {.stdoutText = "Running=\"maybe\";\n", .times = 1}); }},
        {"truncated output", [] { Tools::setFault("tmutil", {.stdoutText = "Backup session status:\n{\n    Runn", .times = 1}); }},
        {"nothing printed", [] { Tools::setFault("tmutil", {.stdoutText = "", .times = 1}); }},
    };
    // With a backup running, a read that slipped past its fault would give backingUp, not unknown.
    // Each fault is spent by the read after it, so the last read sees the running backup again.
    Tools::setBackupRunning(true);
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(readAndWait(), TimeMachineReading::unknown) << c.name;
    }
    EXPECT_EQ(readAndWait(), TimeMachineReading::backingUp) << "the tool works again after its faults";
}

TEST_F(TimeMachineStatusProbeTool, AMissingToolStartsNoChildAndReadsUnknown) {
    ASSERT_EQ(Tools::setFault("tmutil", {.missing = true}), Sim::Control::Result::done);
    EXPECT_FALSE(Tools::executable(Tools::tmutilPath));
    // Asked directly too, because through read() a missing tool looks the same as one that ran and
    // failed.
    EXPECT_EQ(TimeMachineStatusProbe::runTool(Tools::tmutilPath, {"status"}, 3.0), std::nullopt);
    EXPECT_EQ(readAndWait(), TimeMachineReading::unknown);
    EXPECT_EQ(TimeMachineStatusProbe::runTool("/usr/bin/not-a-tool", {}, 3.0), std::nullopt);
    ASSERT_EQ(Tools::clearFault("tmutil"), Sim::Control::Result::done);
    EXPECT_EQ(readAndWait(), TimeMachineReading::idle);
}

TEST_F(TimeMachineStatusProbeTool, AHungToolIsEndedAfterItsTimeOut) {
    // The hanging tool is given text that would parse as idle, so the unknown below shows that the
    // time-out outweighs it.
    Tools::setFault("tmutil", {.hang = true, .stdoutText = "Running = 0;\n"});
    const auto start = Time::awakeNanos();
    readOnce();
    loop.runUntilIdle();  // the probe now waits for the tool
    // 2.9 s stays under the probe's 3.0 s limit, and the further 0.2 s makes 3.1 s, just past it.
    loop.advance(2.9);
    EXPECT_TRUE(answers.empty()) << "still within the 3 s";
    loop.advance(0.2);
    ASSERT_TRUE(loop.runUntil([&] { return !answers.empty(); }, 10.0));
    EXPECT_EQ(answers[0].first, TimeMachineReading::unknown);
    EXPECT_GE(double(Time::awakeNanos() - start) / 1e9, 3.0);
}

TEST_F(TimeMachineStatusProbeTool, BackToBackReadsEachAnswerOnce) {
    Tools::setBackupRunning(true);
    readOnce();
    readOnce();
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 2; }, 10.0));
    // A predicate that is never true keeps the loop turning for 0.05 s, so a completion that ran
    // twice would show up as a third answer.
    loop.runUntil([] { return false; }, 0.05);
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& [reading, onMain] : answers) {
        EXPECT_EQ(reading, TimeMachineReading::backingUp);
        EXPECT_TRUE(onMain);
    }
}

TEST_F(TimeMachineStatusProbeTool, HugeOutputIsDrainedAndOnlyItsHeadKept) {
    // Filler carries the text at least 100000 bytes past outputLimit, so a Running line after it
    // lies outside what is kept and one before it lies inside. The second read also shows that
    // overlong output is no failure by itself.
    std::string huge = "Backup session status:\n{\n";
    while (huge.size() < TimeMachineStatusProbe::outputLimit + 100000) huge += "    Percent = \"0.25\";\n";
    Tools::setFault("tmutil", {.stdoutText = huge + "    Running = 1;\n}\n", .times = 1});
    EXPECT_EQ(readAndWait(), TimeMachineReading::unknown) << "the line past the kept head is not seen";
    Tools::setFault("tmutil", {.stdoutText = "Running = 0;\n" + huge, .times = 1});
    EXPECT_EQ(readAndWait(), TimeMachineReading::idle);
}

}  // namespace
