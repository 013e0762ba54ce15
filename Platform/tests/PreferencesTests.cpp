/*
 * Stores, reads and watches settings kept in one JSON file per domain, and checks what happens
 * when that file is shared, damaged, replaced or cannot be written. A Defaults object answers
 * reads from the file's values, then from registered defaults, and each set or removal is
 * announced to observers, directly or through a queue. Other processes are played by this same
 * program, started again with QUILL_PREFS_CHILD, or by writing the file behind the object's back.
 * TempHome comes first in each test because it decides where the domain files live; observers on
 * the main queue also need a TestLoop that is turned.
 */
#include "Platform/Preferences/Preferences.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Dispatch/Dispatch.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Preferences::Array;
using Preferences::Data;
using Preferences::Defaults;
using Preferences::Dictionary;
using Preferences::Value;

// Re-run of this test program as another process that writes preferences:
// QUILL_PREFS_CHILD=<domain>:<prefix>:<count> sets <prefix><i> = i.
const bool childRan = [] {
    // This runs while globals are initialised, before main, so a child does its writes and leaves
    // without starting any test.
    const char* job = std::getenv("QUILL_PREFS_CHILD");
    if (!job) return false;
    const std::string text = job;
    // The first and the last colon split the job. In "test.race:child:60" they are at 9 and 15, so
    // the domain is the first 9 characters, the prefix is the 5 from position 10, and the count is
    // 60.
    const auto a = text.find(':'), b = text.rfind(':');
    auto defaults = Defaults::forDomain(text.substr(0, a));
    const int count = std::atoi(text.c_str() + b + 1);
    for (int i = 0; i < count; ++i) defaults->set(text.substr(a + 1, b - a - 1) + std::to_string(i), i);
    // _Exit skips destructors and exit handlers, so each value has to be in the file by the time
    // set returns.
    std::_Exit(0);
}();

// Starts this program again as a writer and returns its process id, or -1 if it could not be
// started. The caller has to check for that before waiting, since waitpid takes -1 to mean any
// child.
pid_t spawnWriter(const std::string& job) {
    std::vector<std::string> env;
    // The environment is copied at the time of the call, so the child gets whatever home folder
    // variables the test has set.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QUILL_PREFS_CHILD=" + job);
    // The pointers are taken once env has stopped growing, because adding a string could move the
    // others and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv takes pointers to writable characters, which a string literal does not give.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Returns the raw wait status. It is 0 just when the child ended by itself with exit code 0, so
// comparing with 0 also rules out a signal.
int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(Preferences, StoresEveryValueTypeInTheDomainFile) {
    TempHome home;
    auto defaults = Defaults::forDomain("test.types");
    EXPECT_EQ(defaults->path(), home.root() / "home/.config/quillmoor/test.types.json");
    // The values are chosen to be easy to lose in JSON. INT64_MAX would round to 2 to the power 63
    // if it passed through a double, 1.0 could come back as an integer, and the bytes 255 and 254
    // occur in no UTF-8 text.
    const Dictionary values{
        {"bool", true},
        {"int", -42},
        {"big", static_cast<long long>(INT64_MAX)},
        {"double", 1.0},
        {"string", "héllo \"quoted\""},
        {"data", Data{0, 1, 2, 255, 254}},
        {"date", Time::Date{721'692'800.5}},
        {"array", Array{1, "two", 3.5}},
        {"dict", Dictionary{{"nested", Dictionary{{"x", false}}}}},
    };
    for (const auto& [key, value] : values) defaults->set(key, value);
    // Decoding the file's own bytes shows that the values reached the disk; asking defaults alone
    // could be answered from memory.
    const auto onDisk = Preferences::decode(*FileManager::readFile(defaults->path()));
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*onDisk, values);  // types survive: 1.0 stays a double, data stays data
    EXPECT_EQ(defaults->dictionaryRepresentation(), values);
    struct stat st {};
    ASSERT_EQ(::stat(defaults->path().c_str(), &st), 0);
    // Settings are readable and writable by their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Preferences, CoercesStoredValuesAsThePlatformDoes) {
    TempHome home;
    auto d = Defaults::forDomain("test.coerce");
    struct Case { Value stored; bool asBool; std::int64_t asInt; double asDouble; std::optional<std::string> asString; };
    // Numbers lose their fraction toward zero, so -2.9 gives -2. Strings give the number they
    // start with after leading blanks, so " 12abc" is 12 and "hello" is 0. As a bool a string is
    // true for YES, true or a number other than 0, which is why "YES" is true and yet 0 as an
    // integer. Arrays and data have no scalar reading and no string.
    const Case cases[] = {
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {7, true, 7, 7.0, "7"},
        {0, false, 0, 0.0, "0"},
        {2.9, true, 2, 2.9, "2.9"},
        {-2.9, true, -2, -2.9, "-2.9"},
        {0.0, false, 0, 0.0, "0"},
        {"YES", true, 0, 0.0, "YES"},
        {"true", true, 0, 0.0, "true"},
        {"No", false, 0, 0.0, "No"},
        {"FALSE", false, 0, 0.0, "FALSE"},
        {" 12abc", true, 12, 12.0, " 12abc"},
        {"3.7", true, 3, 3.7, "3.7"},
        {"-0", false, 0, -0.0, "-0"},
        {"hello", false, 0, 0.0, "hello"},
        {Array{1}, false, 0, 0.0, std::nullopt},
        {Data{1}, false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        d->set("k", c.stored);
        // All rows use the key k, so the encoded value is what tells in a failure which row it
        // was.
        SCOPED_TRACE(Preferences::encode({{"k", c.stored}}));
        EXPECT_EQ(d->boolForKey("k"), c.asBool);
        EXPECT_EQ(d->integerForKey("k"), c.asInt);
        // This comparison takes 0.0 and -0.0 as equal, so the "-0" row does not test the sign.
        EXPECT_DOUBLE_EQ(d->doubleForKey("k"), c.asDouble);
        EXPECT_EQ(d->stringForKey("k"), c.asString);
    }
    EXPECT_FALSE(d->boolForKey("missing"));
    EXPECT_EQ(d->integerForKey("missing"), 0);
    EXPECT_EQ(d->stringForKey("missing"), std::nullopt);
    d->set("list", Array{1, 2});
    EXPECT_EQ(d->arrayForKey("list"), (Array{1, 2}));
    // The typed getters for containers do not convert: a value of another type reads as not set.
    EXPECT_EQ(d->dictionaryForKey("list"), std::nullopt);
    EXPECT_EQ(d->dataForKey("list"), std::nullopt);
}

TEST(Preferences, RegisteredDefaultsApplyUntilAValueIsStored) {
    TempHome home;
    auto d = Defaults::forDomain("test.registered");
    // A registered default is the fallback of this object. It answers typed reads but not
    // persistedObjectForKey, which looks at stored values alone.
    d->registerDefaults({{"lowBatteryDisarm", true}});
    EXPECT_TRUE(d->boolForKey("lowBatteryDisarm"));
    EXPECT_EQ(d->persistedObjectForKey("lowBatteryDisarm"), std::nullopt);
    EXPECT_FALSE(FileManager::readFile(d->path()));  // registration writes nothing

    d->set("lowBatteryDisarm", false);
    EXPECT_FALSE(d->boolForKey("lowBatteryDisarm"));
    // Removing the stored value uncovers the registered one again; it does not leave the key
    // reading false.
    d->removeObject("lowBatteryDisarm");
    EXPECT_TRUE(d->boolForKey("lowBatteryDisarm"));
}

TEST(Preferences, EveryWritePostsTheChangeNotification) {
    TempHome home;
    Dispatch::TestLoop loop;
    auto d = Defaults::forDomain("test.notify");
    int direct = 0;
    int onMain = 0;
    // An observer without a queue is called before set returns, while the one on the main queue
    // waits for the loop. That is why direct is already 4 when onMain is still 0.
    auto directToken = d->addObserver([&] { ++direct; });
    auto mainToken = d->addObserver(Dispatch::Queue::main(), [&] { ++onMain; });
    d->set("a", 1);
    d->set("a", 1);  // the same value again still notifies
    d->removeObject("a");
    d->removeObject("never-there");
    // Two sets and two removals make 4, including the repeated value and the removal of a key that
    // was not there.
    EXPECT_EQ(direct, 4);
    EXPECT_EQ(onMain, 0);  // delivered on the main queue
    loop.runUntilIdle();
    EXPECT_EQ(onMain, 4);

    directToken.cancel();
    // Assigning an empty Observation drops the old one, which ends the registration just as cancel
    // does.
    mainToken = Preferences::Observation();
    d->set("a", 2);
    loop.runUntilIdle();
    EXPECT_EQ(direct, 4);
    EXPECT_EQ(onMain, 4);
}

// The file is written (a new file renamed over the old one) only when what it
// holds changes; the launch sets many keys to the values they already have.
TEST(Preferences, OnlyAChangeOfWhatIsStoredRewritesTheFile) {
    TempHome home;
    auto d = Defaults::forDomain("test.unchanged");
    // A rewrite creates the new file while the old one still exists, so the two cannot share an
    // inode number and a changed number proves a rewrite. 0 stands for no file.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(d->path().c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    d->removeObject("never-there");
    EXPECT_NE(inode(), ino_t(0)) << "a first write makes the file";
    d->set("a", 1);
    d->set("list", Array{Value("x"), Value(2)});
    const ino_t written = inode();
    int notified = 0;
    auto token = d->addObserver([&] { ++notified; });
    d->set("a", 1);
    d->set("list", Array{Value("x"), Value(2)});
    d->removeObject("never-there");
    EXPECT_EQ(inode(), written) << "the same values again";
    EXPECT_EQ(notified, 3) << "and still announced";
    // The steps build on each other: a goes from 1 to 2, then to true, then away, and b appears. A
    // change of type or the arrival of a 0 counts as a change as much as a new number does.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { d->set("a", 2); }, [&] { d->set("a", true); }, [&] { d->removeObject("a"); }, [&] { d->set("b", 0); }}) {
        const ino_t before = inode();
        change();
        EXPECT_NE(inode(), before);
    }
    // A file another program removed is written again, even with the same values.
    std::filesystem::remove(d->path());
    // b is already 0 in memory, so comparing values alone would skip this write and leave the
    // domain without a file.
    d->set("b", 0);
    EXPECT_NE(inode(), ino_t(0));
    EXPECT_EQ(Defaults::forDomain("test.unchanged")->integerForKey("b"), 0);
}

TEST(Preferences, OtherProcessesSeeWritesAndNotifyObservers) {
    TempHome home;
    Dispatch::TestLoop loop;
    auto d = Defaults::forDomain("test.shared");
    std::atomic<int> notified{0};
    auto token = d->addObserver(Dispatch::Queue::main(), [&] { ++notified; });
    // The child is another process with its own copy of the store, so the file is the only way its
    // write can reach d.
    const pid_t child = spawnWriter("test.shared:fromChild:1");
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitFor(child), 0);
    EXPECT_EQ(d->integerForKey("fromChild0"), 0);
    // The child stored 0, which is also what a missing key reads as, so this line is what proves
    // that the key is there.
    EXPECT_TRUE(d->objectForKey("fromChild0"));
    // The read above has already taken in the new value; the observer must hear of it
    // nevertheless.
    EXPECT_TRUE(loop.runUntil([&] { return notified.load() > 0; }));
}

TEST(Preferences, ConcurrentWritersInTwoProcessesLoseNothing) {
    TempHome home;
    auto d = Defaults::forDomain("test.race");
    const pid_t child = spawnWriter("test.race:child:60");
    ASSERT_GT(child, 0);
    // Both processes replace the same file 60 times. A writer that started from values read before
    // the other's last write would drop the other's newest key.
    for (int i = 0; i < 60; ++i) d->set("parent" + std::to_string(i), i);
    ASSERT_EQ(waitFor(child), 0);
    // The snapshot is taken after the child has ended, so it must hold all 120 keys.
    const auto all = d->dictionaryRepresentation();
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(all.count("parent" + std::to_string(i))) << i;
        EXPECT_TRUE(all.count("child" + std::to_string(i))) << i;
    }
}

TEST(Preferences, ADamagedFileReadsAsAnEmptyDomain) {
    TempHome home;
    auto d = Defaults::forDomain("test.damaged");
    std::filesystem::create_directories(d->path().parent_path());
    // The deeply nested row would exhaust the stack of a parser that recurses without a limit. The
    // last row is well-formed JSON whose one key is dropped, which also leaves an empty
    // dictionary.
    const std::string damaged[] = {
        "",
        "{\"quillmoorEnabled\": tr",            // truncated
        "[1, 2, 3]",                            // not a dictionary
        "\x89PNG\r\n\x1a\n garbage \xff\xfe",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"k\": {\"$data\": \"***\"}}",        // data that is not base64
    };
    for (const auto& text : damaged) {
        // The same object reads each file in turn, so it has to notice the replacement and must
        // not answer from the previous row.
        ASSERT_TRUE(FileManager::writeAtomically(d->path(), text));
        EXPECT_EQ(d->objectForKey("quillmoorEnabled"), std::nullopt);
        EXPECT_TRUE(d->dictionaryRepresentation().empty());
    }
    d->set("quillmoorEnabled", true);  // and a write replaces it
    EXPECT_TRUE(d->boolForKey("quillmoorEnabled"));
    EXPECT_TRUE(Preferences::decode(*FileManager::readFile(d->path())));
}

// Collects the problem reports of one test.
struct ReportedProblems {
    std::vector<std::string> lines;
    ReportedProblems() {
        // The reporter keeps a pointer to this object, so the destructor has to uninstall it
        // before lines goes away.
        Preferences::setProblemReporter([this](const std::string& m) { lines.push_back(m); });
        lines.clear();  // what earlier tests left unreported
    }
    ~ReportedProblems() { Preferences::setProblemReporter(nullptr); }
};

TEST(Preferences, AnUnusableFileIsMovedAsideAndReportedOnce) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.aside");
    std::filesystem::create_directories(d->path().parent_path());
    const auto aside = d->path().string() + ".unreadable";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const std::string notJson = "{\"quillmoorEnabled\": tr";
    // The three rows fail at different points: in the text, in the kind of file and in the size. A
    // fifo has no writer here, so a plain blocking open for reading would hang. The oversized file
    // is well-formed and is refused for its length alone, since the limit is already used up by
    // the x characters.
    const Case cases[] = {
        {"truncated", [&] { ASSERT_TRUE(FileManager::writeAtomically(d->path(), notJson)); }, "not a valid settings file"},
        {"fifo", [&] { ::mkfifo(d->path().c_str(), 0600); }, "not a regular file"},
        {"oversized",
         [&] { ASSERT_TRUE(FileManager::writeAtomically(d->path(), "{\"k\": \"" + std::string(Preferences::fileLimit, 'x') + "\"}")); },
         "larger than 4 MiB"},
    };
    for (const auto& c : cases) {
        reports.lines.clear();
        // The previous row left its file under this name; without the removal the next one would
        // get a numbered name and the expected message would not match.
        std::filesystem::remove(aside);
        c.make();
        // The first read moves the file aside and reports it. The second finds no file at all, so
        // it must add no report.
        EXPECT_EQ(d->objectForKey("quillmoorEnabled"), std::nullopt) << c.name;
        EXPECT_EQ(d->objectForKey("quillmoorEnabled"), std::nullopt) << c.name;
        ASSERT_EQ(reports.lines.size(), 1u) << c.name;
        EXPECT_EQ(reports.lines[0], "preferences: " + d->path().string() + " could not be read (" + c.reason + "); moved to " + aside)
            << c.name;
        // symlink_status looks at the name itself without opening it, which also works for the
        // fifo.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(d->path()))) << c.name;
    }
    // What the damaged file held survives the next write, beside the copy set aside before.
    ASSERT_TRUE(FileManager::writeAtomically(d->path(), notJson));
    // No read comes between the damage and this write, so the write itself has to find the bad
    // contents and move them. The plain name still holds the oversized file, hence ".2".
    d->set("quillmoorEnabled", true);
    EXPECT_EQ(FileManager::readFile(aside + ".2"), notJson);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside)));
    EXPECT_TRUE(d->boolForKey("quillmoorEnabled"));
    // An empty file holds nothing to set aside.
    reports.lines.clear();
    ASSERT_TRUE(FileManager::writeAtomically(d->path(), ""));
    d->dictionaryRepresentation();
    EXPECT_TRUE(reports.lines.empty());
}

// Another program leaves the file empty or undecodable for a while (an
// editor writing in place, a sync tool): the values last read are kept for
// 2 s, so a transient read switches nothing; a file that stays so reads as
// it is after that, and the change is announced.
TEST(Preferences, AFileLeftEmptyOrUndecodableKeepsTheLastValuesForTwoSeconds) {
    using namespace std::chrono_literals;
    TempHome home;
    ReportedProblems reports;
    Dispatch::TestLoop loop;
    // Truncates and writes the existing file, so unlike writeAtomically it keeps the inode and
    // readers can meet it empty or half done. It needs the file to exist already.
    const auto writeInPlace = [](const std::filesystem::path& path, const std::string& text) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::string text;
        bool setAside;
    };
    // An emptied file has nothing worth keeping, so it is neither moved nor reported; the
    // undecodable one is both.
    const Case cases[] = {{"emptied", "", false}, {"undecodable", "{\"armWhileAppRunsEnabled\": tr", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.lines.clear();
        // Each row has a domain of its own, so no kept values or pending timer of the first can
        // affect the second.
        auto d = Defaults::forDomain(std::string("test.held.") + c.name);
        const std::string aside = d->path().string() + ".unreadable";
        d->set("armWhileAppRunsEnabled", true);
        int heard = 0;
        auto keyed = d->observe({"armWhileAppRunsEnabled"}, Dispatch::Queue::main(), [&] { ++heard; });
        const std::string good = *FileManager::readFile(d->path());

        // Damaged for a second, then back: nothing switched, nothing announced.
        writeInPlace(d->path(), c.text);
        // One second is inside the 2 s for which the last values are kept, so the read below is
        // answered from them.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(d->boolForKey("armWhileAppRunsEnabled"));
        writeInPlace(d->path(), good);
        // 1 s and 1.5 s make 2.5 s since the damage. A timer that was started then and not called
        // off would have fired by now.
        std::this_thread::sleep_for(1500ms);  // past the 2 s from the damage
        loop.runUntilIdle();
        EXPECT_TRUE(d->boolForKey("armWhileAppRunsEnabled"));
        EXPECT_EQ(heard, 0);
        EXPECT_TRUE(reports.lines.empty());
        EXPECT_FALSE(std::filesystem::exists(aside));

        // Left so: after 2 s it reads as it is, and the observer hears it.
        const auto damagedAt = std::chrono::steady_clock::now();
        writeInPlace(d->path(), c.text);
        // Nothing reads d while the loop waits, so the store has to notice the end of the 2 s by
        // itself.
        ASSERT_TRUE(loop.runUntil([&] { return heard == 1; }, 30.0));
        // The bound is 100 ms under the 2 s, which leaves room for the clock and for the moment at
        // which the store saw the damage.
        EXPECT_GE(std::chrono::steady_clock::now() - damagedAt, 1900ms);
        EXPECT_FALSE(d->boolForKey("armWhileAppRunsEnabled"));
        EXPECT_EQ(std::filesystem::exists(aside), c.setAside);
        EXPECT_EQ(reports.lines.size(), c.setAside ? 1u : 0u);
    }
}

// The kept values run out as a read asks for them, before the watcher wakes
// to announce it: the observer still hears the change, and hears the file
// put back afterwards (a module read off, and was never told it is on again).
TEST(Preferences, AFileLeftEmptyIsAnnouncedWhenAReadEndsTheKeptValuesFirst) {
    using namespace std::chrono_literals;
    TempHome home;
    Dispatch::TestLoop loop;
    auto d = Defaults::forDomain("test.held.read");
    d->set("armWhileAppRunsEnabled", true);
    int heard = 0;
    auto keyed = d->observe({"armWhileAppRunsEnabled"}, Dispatch::Queue::main(), [&] { ++heard; });
    const std::string good = *FileManager::readFile(d->path());
    const auto writeInPlace = [&](const std::string& text) {
        const int fd = ::open(d->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    };
    writeInPlace("");
    // Read without a pause, so the read is first once the 2 s are over.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The deadline of 10 s ends the loop if the kept values were never given up; the assertion
    // below then reports it.
    while (d->boolForKey("armWhileAppRunsEnabled") && std::chrono::steady_clock::now() < end) {}
    ASSERT_FALSE(d->boolForKey("armWhileAppRunsEnabled"));
    // The read has already changed what d answers, so comparing the file with the current values
    // would find no difference. What counts is what the observer was last told.
    EXPECT_TRUE(loop.runUntil([&] { return heard == 1; }, 10.0)) << "the empty file was never announced";
    writeInPlace(good);
    // A second call shows that the store took the empty state as announced; otherwise the restored
    // file would look like no change.
    EXPECT_TRUE(loop.runUntil([&] { return heard == 2; }, 10.0)) << "the file put back was never announced";
    EXPECT_TRUE(d->boolForKey("armWhileAppRunsEnabled"));
}

// A write while the damaged file's values are kept writes them with the
// change, and sets what the damaged file held aside first.
TEST(Preferences, AWriteOverAFileReadAsDamagedKeepsBoth) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.held.write");
    d->set("kept", true);
    // The damage has to be undecodable and not empty, since an empty file would leave nothing to
    // set aside.
    const std::string damaged = "{\"kept\": tr";
    const int fd = ::open(d->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
    ::close(fd);
    EXPECT_TRUE(d->boolForKey("kept"));
    // The new value is added to the kept ones and not to an empty dictionary. Starting from the
    // damaged file would save "added" alone and lose "kept" for good.
    d->set("added", 1);
    const auto stored = Preferences::decode(*FileManager::readFile(d->path()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (Dictionary{{"kept", true}, {"added", 1}}));
    EXPECT_EQ(FileManager::readFile(d->path().string() + ".unreadable"), damaged);
    // The read in between is still within the time of the kept values and reports nothing, so the
    // one report comes from the write.
    EXPECT_EQ(reports.lines.size(), 1u);
}

TEST(Preferences, ANullValueIsAKeyNotSetAndNotADamagedFile) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.null");
    std::filesystem::create_directories(d->path().parent_path());
    // Null is well-formed JSON but no value a key can hold. It is left out at the top level and
    // inside "nested" alike, and the keys beside it are kept.
    ASSERT_TRUE(FileManager::writeAtomically(
        d->path(), "{\"lowBatteryDisarm\": null, \"quillmoorEnabled\": true, \"nested\": {\"gone\": null, \"kept\": 3}}"));
    EXPECT_EQ(d->objectForKey("lowBatteryDisarm"), std::nullopt);
    EXPECT_TRUE(d->boolForKey("quillmoorEnabled"));
    const auto nested = d->dictionaryForKey("nested");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->count("gone"), 0u);
    EXPECT_EQ(nested->count("kept"), 1u);
    EXPECT_TRUE(reports.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(d->path().string() + ".unreadable"));
}

// A value that does not decode drops that element or key, never every setting.
TEST(Preferences, AnUndecodableValueDropsOnlyItself) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.elements");
    std::filesystem::create_directories(d->path().parent_path());
    // Bad entries sit in arrays, in dictionaries and one level deeper, so dropping has to happen
    // at the level where the entry is found.
    ASSERT_TRUE(FileManager::writeAtomically(d->path(), R"({
        "quillmoorEnabled": true,
        "users": ["fanBoost", null, "agentLight"],
        "mixed": [1, {"$data": "***"}, [null, 2], {"a": null, "b": 4}],
        "badData": {"$data": "***"},
        "nested": {"list": [null], "badData": {"$data": "***"}, "kept": 3}
    })"));
    EXPECT_TRUE(d->boolForKey("quillmoorEnabled"));
    EXPECT_EQ(d->arrayForKey("users"), (Array{std::string("fanBoost"), std::string("agentLight")}));
    // Of the four elements the bad data goes entirely. [null, 2] shrinks to [2] and the dictionary
    // keeps b, so an element is cleaned inside before it is judged.
    EXPECT_EQ(d->arrayForKey("mixed"), (Array{1, Array{2}, Dictionary{{"b", 4}}}));
    EXPECT_EQ(d->objectForKey("badData"), std::nullopt);
    // A list whose one element was dropped stays as an empty list; its key does not vanish.
    EXPECT_EQ(d->dictionaryForKey("nested"), (Dictionary{{"list", Array{}}, {"kept", 3}}));
    EXPECT_TRUE(reports.lines.empty());
    EXPECT_FALSE(std::filesystem::exists(d->path().string() + ".unreadable"));
}

// Another program rewrites the file in place (truncate, then write in two
// pieces) while this one changes settings: a half-written file is read again,
// so nothing is set aside and no setting falls back to its default.
TEST(Preferences, AFileRewrittenInPlaceIsReadAgainNotSetAside) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.inplace");
    std::filesystem::create_directories(d->path().parent_path());
    ASSERT_TRUE(FileManager::writeAtomically(d->path(), "{\"keep\": true}"));
    std::atomic<bool> stop{false};
    // The thread uses nothing of d but its path, so the file is where the two sides meet.
    std::thread editor([&] {
        for (int n = 0; !stop; ++n) {
            // The padding of 2000 characters is much longer than the rest, so the middle of the
            // text falls inside it. The first half then ends in an open string and can never be
            // taken for a complete file.
            const std::string text = "{\"keep\": true, \"edited\": " + std::to_string(n) + ", \"pad\": \"" +
                                     std::string(2000, 'p') + "\"}";
            const int fd = ::open(d->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) break;
            const std::size_t half = text.size() / 2;
            [[maybe_unused]] auto a = ::write(fd, text.data(), half);
            // For these 5 ms the file holds half a text, and just before that it was empty. Reads
            // and writes of the other side are bound to meet both states in 40 rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            [[maybe_unused]] auto b = ::write(fd, text.data() + half, text.size() - half);
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool keptEverything = true;
    for (int i = 0; i < 40 && keptEverything; ++i) {
        // The set has to read the file before it replaces it, so this is where a half-written text
        // could cost the "keep" value.
        d->set("counter", i);
        keptEverything = d->boolForKey("keep");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // The editor is stopped and joined before the checks, because a thread still joinable at its
    // destruction ends the program.
    stop = true;
    editor.join();
    EXPECT_TRUE(keptEverything);
    // The message is built only when the check fails, and then lines is not empty, so front() is
    // valid there.
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    EXPECT_FALSE(std::filesystem::exists(d->path().string() + ".unreadable"));
}

TEST(Preferences, EachDamagedFileIsKeptUnderANameOfItsOwn) {
    TempHome home;
    ReportedProblems reports;
    auto d = Defaults::forDomain("test.numbered");
    std::filesystem::create_directories(d->path().parent_path());
    const std::string base = d->path().string() + ".unreadable";
    const std::string damaged[] = {"{\"first\": tr", "{\"second\": fa", "{\"third\": nu"};
    // The first copy gets the plain name and counting starts at 2, so the third is ".3".
    const std::string names[] = {base, base + ".2", base + ".3"};
    for (const auto& text : damaged) {
        ASSERT_TRUE(FileManager::writeAtomically(d->path(), text));
        // This read is what moves the file away, which leaves the path free for the next damaged
        // text.
        EXPECT_TRUE(d->dictionaryRepresentation().empty());
    }
    ASSERT_EQ(reports.lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FileManager::readFile(names[i]), damaged[i]) << names[i];
        EXPECT_TRUE(reports.lines[i].ends_with("; moved to " + names[i])) << reports.lines[i];
    }
}

TEST(Preferences, ProblemsFoundBeforeAReporterIsInstalledReachIt) {
    TempHome home;
    // With no reporter installed, a problem has to be held back until one comes.
    Preferences::setProblemReporter(nullptr);
    auto d = Defaults::forDomain("test.early");
    std::filesystem::create_directories(d->path().parent_path());
    ASSERT_TRUE(FileManager::writeAtomically(d->path(), "not json"));
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    std::vector<std::string> lines;
    // Installing the reporter hands over what was held back during the call itself. It is taken
    // out at once because it refers to the local vector.
    Preferences::setProblemReporter([&](const std::string& m) { lines.push_back(m); });
    Preferences::setProblemReporter(nullptr);
    ASSERT_FALSE(lines.empty());
    // Earlier tests may have left problems too, so the vector can hold more than one line; the
    // newest is the one from this test.
    EXPECT_TRUE(lines.back().starts_with("preferences: " + d->path().string() + " could not be read")) << lines.back();
}

TEST(Preferences, AWriteInPlaceOfASymbolicLinkMakesAPrivateFile) {
    TempHome home;
    auto d = Defaults::forDomain("test.linked");
    std::filesystem::create_directories(d->path().parent_path());
    const auto target = home.root() / "shared.json";
    ASSERT_TRUE(FileManager::writeAtomically(target, "{}\n", 0644));
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, d->path());
    // The new file takes the place of the link itself, so the settings do not end up in the shared
    // target with its wider permissions.
    d->set("quillmoorEnabled", true);
    struct stat st {};
    // lstat does not follow links. With stat a link that was still there would pass as a regular
    // file.
    ASSERT_EQ(::lstat(d->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Preferences, AFolderThatCannotBeWrittenKeepsValuesInMemory) {
    TempHome home;
    ReportedProblems reports;
    const auto blocked = home.root() / "blocked";
    // A file cannot contain a folder, so creating the domain's folder fails whatever rights the
    // test runs with.
    ASSERT_TRUE(FileManager::writeAtomically(blocked, "a file where the folder should be"));
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    auto d = Defaults::forDomain("test.unwritable");
    int notified = 0;
    auto token = d->addObserver([&] { ++notified; });
    d->set("quillmoorEnabled", true);
    // The failed save does not undo the set: reads go on with the new value, and the observer is
    // told as usual, while persistedObjectForKey answers for the file.
    EXPECT_TRUE(d->boolForKey("quillmoorEnabled"));
    EXPECT_EQ(d->persistedObjectForKey("quillmoorEnabled"), std::nullopt) << "the file never took it";
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_TRUE(reports.lines[0].starts_with("preferences: could not save " + d->path().string() + ": ")) << reports.lines[0];
}

}  // namespace

namespace {

TEST(Preferences, TypedKeysReadTheirDefaultUntilAValueIsStored) {
    TempHome home;
    auto d = Defaults::forDomain("test.typed");
    // A typed key carries its name, its type and a last fallback. The order is stored value, then
    // registered default, then the fallback given here.
    const Preferences::Key<bool> on{"typedOn", true};
    const Preferences::Key<std::int64_t> minutes{"typedMinutes", 5};
    const Preferences::Key<double> level{"typedLevel", 0.5};
    const Preferences::Key<std::string> name{"typedName", "staysOn"};
    const Preferences::Key<Array> lengths{"typedLengths", Array{Value(60), Value(120)}};
    EXPECT_TRUE(d->value(on));
    EXPECT_EQ(d->value(minutes), 5);
    EXPECT_EQ(d->value(level), 0.5);
    EXPECT_EQ(d->value(name), "staysOn");
    EXPECT_EQ(d->value(lengths), (Array{Value(60), Value(120)}));

    // A registered value stands before the key's default.
    d->registerDefaults({{"typedMinutes", 7}});
    EXPECT_EQ(d->value(minutes), 7);

    // Stored values are read through their type's coercion.
    d->set(on, false);
    // Keys and plain strings name the same setting, so an untyped value can lie under a typed key.
    // "12 minutes" reads as 12 through the rule that a string gives its leading number, and the
    // integer 2 reads as 2.0.
    d->set("typedMinutes", "12 minutes");
    d->set("typedLevel", 2);
    d->set(name, std::string("sleeps"));
    EXPECT_FALSE(d->value(on));
    EXPECT_EQ(d->value(minutes), 12);
    EXPECT_EQ(d->value(level), 2.0);
    EXPECT_EQ(d->value(name), "sleeps");
    // A value no coercion makes an array of reads as the default.
    d->set("typedLengths", 3);
    EXPECT_EQ(d->value(lengths), (Array{Value(60), Value(120)}));

    // With the stored false gone and nothing registered for this key, the answer is the key's own
    // true again.
    d->removeObject("typedOn");
    EXPECT_TRUE(d->value(on));
}

TEST(Preferences, AKeyObserverHearsOnlyChangesOfItsOwnKeys) {
    TempHome home;
    Dispatch::TestLoop loop;
    auto d = Defaults::forDomain("test.keyed");
    d->set("own", 1);
    d->set("other", 1);
    int heard = 0;
    int everyChange = 0;
    auto keyed = d->observe({"own", "ownToo"}, Dispatch::Queue::main(), [&] { ++heard; });
    auto whole = d->addObserver(Dispatch::Queue::main(), [&] { ++everyChange; });

    // Another process's write: the file replaced behind the store's back.
    const auto writeFile = [&](const std::function<void(Dictionary&)>& edit) {
        auto values = Preferences::decode(*FileManager::readFile(d->path())).value_or(Dictionary{});
        edit(values);
        ASSERT_TRUE(FileManager::writeAtomically(d->path(), Preferences::encode(values), 0600));
    };
    struct Row {
        const char* name;
        std::function<void()> change;
        bool heard;
    };
    // The rows run in order on one store and each starts from what the last one left. "own" goes
    // 1, 2, 2, 2.0, then 7 in the file, then away. The registered default changes nothing stored,
    // so that row also sets "other" to give the whole-domain observer something to hear.
    const std::vector<Row> rows = {
        {"its key set to another value", [&] { d->set("own", 2); }, true},
        {"its second key set for the first time", [&] { d->set("ownToo", "x"); }, true},
        {"another key changed", [&] { d->set("other", 2); }, false},
        {"its value stored again", [&] { d->set("own", 2); }, false},
        {"its value stored again as another type", [&] { d->set("own", 2.0); }, true},
        {"a registered default for it", [&] { d->registerDefaults({{"own", 9}}); d->set("other", 3); }, false},
        {"its key removed", [&] { d->removeObject("ownToo"); }, true},
        {"a key removed that was not there", [&] { d->removeObject("ownToo"); }, false},
        {"its key changed in the file", [&] { writeFile([](Dictionary& v) { v.insert_or_assign("own", Value(7)); }); }, true},
        {"another key changed in the file", [&] { writeFile([](Dictionary& v) { v.insert_or_assign("other", Value(7)); }); }, false},
        {"its key removed from the file", [&] { writeFile([](Dictionary& v) { v.erase("own"); }); }, true},
    };
    for (const auto& row : rows) {
        // The counters keep running over all rows, so each row is judged by the difference.
        const int before = heard;
        const int changesBefore = everyChange;
        row.change();
        // Every row changes something: the whole-domain observer hearing it
        // means the key observer's turn has been queued too.
        ASSERT_TRUE(loop.runUntil([&] { return everyChange > changesBefore; }, 30.0)) << row.name;
        loop.runUntilIdle();
        // The difference must be exactly 1, so a change that is both written by d and then noticed
        // in the file may not be announced twice.
        EXPECT_EQ(heard - before, row.heard ? 1 : 0) << row.name;
    }

    // Cancelled, it hears nothing more.
    keyed.cancel();
    // The whole-domain observer is still registered and serves as proof that the change to "own"
    // went through the loop.
    const int changesBefore = everyChange;
    d->set("own", 3);
    ASSERT_TRUE(loop.runUntil([&] { return everyChange > changesBefore; }, 30.0));
    loop.runUntilIdle();
    // Six of the rows expect a call, and the change after the cancel adds none.
    EXPECT_EQ(heard, 6);
}

TEST(Preferences, AnotherProcessesChangeReadInByAWriteIsAnnouncedOnce) {
    TempHome home;
    Dispatch::TestLoop loop;
    auto d = Defaults::forDomain("test.keyed.race");
    int heard = 0;
    // The observed key is one that d itself does not set, so each call must come from the child's
    // write.
    auto keyed = d->observe({"fromChild0"}, Dispatch::Queue::main(), [&] { ++heard; });
    const pid_t child = spawnWriter("test.keyed.race:fromChild:1");
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitFor(child), 0);
    // Our own write reads the child's in before the watcher may notice it.
    d->set("mine", true);
    // The change can be found in two ways, by the set that reads the file first and by the
    // watcher. Whichever comes first has to announce it, and the other must then see it as known.
    EXPECT_TRUE(loop.runUntil([&] { return heard > 0; }, 30.0));
    // The loop is emptied once more so that a second announcement already queued would be counted.
    loop.runUntilIdle();
    EXPECT_EQ(heard, 1);
}

}  // namespace
