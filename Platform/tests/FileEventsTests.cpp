#include "Platform/FileEvents/FileEvents.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Waits until an event for `name` with one of `kinds` comes, or five tries.
bool sees(FileEvents::Source& source, const std::string& name, uint32_t kinds) {
    for (int tries = 0; tries < 5; ++tries) {
        const auto wake = source.wait(5.0);
        for (const auto& event : wake.events)
            if (event.name == name && (event.kinds & kinds)) return true;
    }
    return false;
}

TEST(FileEvents, ReportsEntriesOfAWatchedFolderByName) {
    TempHome home;
    const fs::path folder = home.root() / "watched";
    fs::create_directories(folder);
    auto source = FileEvents::Source::open();
    ASSERT_TRUE(source);
    ASSERT_GE(source->watch(folder, FileEvents::written | FileEvents::movedTo | FileEvents::created | FileEvents::deleted), 0);

    std::ofstream(folder / "a.plist") << "x";
    EXPECT_TRUE(sees(*source, "a.plist", FileEvents::written));

    std::ofstream(folder / ".tmp") << "y";
    fs::rename(folder / ".tmp", folder / "b.plist");
    EXPECT_TRUE(sees(*source, "b.plist", FileEvents::movedTo));

    fs::create_directory(folder / "module");
    EXPECT_TRUE(sees(*source, "module", FileEvents::isFolder));

    fs::remove(folder / "a.plist");
    EXPECT_TRUE(sees(*source, "a.plist", FileEvents::deleted));
}

TEST(FileEvents, RefusesWhatCannotBeWatched) {
    TempHome home;
    auto source = FileEvents::Source::open();
    ASSERT_TRUE(source);
    EXPECT_LT(source->watch(home.root() / "missing", FileEvents::written), 0);
    std::ofstream(home.root() / "file") << "x";
    EXPECT_LT(source->watch(home.root() / "file", FileEvents::written), 0);  // folders only

    // A link to a folder is watched through the link only when asked.
    fs::create_directories(home.root() / "real");
    fs::create_directory_symlink(home.root() / "real", home.root() / "link");
    EXPECT_LT(source->watch(home.root() / "link", FileEvents::written, false), 0);
    EXPECT_GE(source->watch(home.root() / "link", FileEvents::written, true), 0);
}

TEST(FileEvents, StopWakesAWaitAndEveryLaterOne) {
    TempHome home;
    auto source = FileEvents::Source::open();
    ASSERT_TRUE(source);
    ASSERT_GE(source->watch(home.root(), FileEvents::written), 0);
    auto waiting = std::async(std::launch::async, [&] { return source->wait(std::nullopt).stopped; });
    source->stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(source->stopped());
    EXPECT_TRUE(source->wait(std::nullopt).stopped);
}

TEST(FileEvents, ReportsOtherDescriptorsAndTimesOut) {
    TempHome home;
    auto source = FileEvents::Source::open();
    ASSERT_TRUE(source);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);

    auto idle = source->wait(0.05, {fds[0]});
    EXPECT_FALSE(idle.stopped);
    EXPECT_TRUE(idle.events.empty());
    EXPECT_TRUE(idle.readyOthers.empty());

    ::close(fds[1]);  // a hang-up counts, as a process descriptor's exit does
    auto ready = source->wait(5.0, {-1, fds[0]});
    EXPECT_EQ(ready.readyOthers, std::vector<std::size_t>{1});
    ::close(fds[0]);
}

}  // namespace
