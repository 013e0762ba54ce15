#include "Platform/Log/UnifiedLog.h"
#include "Platform/FileManager/FileManager.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(UnifiedLog, RendersArgumentsWithTheirPrivacy) {
    struct Case { const char* format; std::vector<Log::Arg> args; const char* text; };
    const Case cases[] = {
        {"%{public}s", {std::string("kernel flag set")}, "kernel flag set"},
        {"peer %s", {std::string("secret")}, "peer <private>"},               // unmarked strings are private
        {"peer %{private}s", {std::string("secret")}, "peer <private>"},
        {"code %d", {std::int64_t{-536870212}}, "code -536870212"},           // numbers are public
        {"code %{private}d", {std::int64_t{5}}, "code <private>"},
        {"%{public}@ at %{public}lld%%", {std::string("ok"), std::int64_t{100}}, "ok at 100%"},
        {"%u", {std::uint64_t{18446744073709551615ull}}, "18446744073709551615"},
        {"%.2f s", {0.5}, "0.50 s"},
        {"0x%08x", {std::uint64_t{0xE0034100}}, "0xe0034100"},
        {"%{public}s and %{public}s", {std::string("one")}, "one and <missing>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Log::render(c.format, c.args), c.text) << c.format;
}

TEST(UnifiedLog, WritesEntriesWithSubsystemCategoryAndType) {
    TempHome home;
    const Log::Logger logger("com.orvane.quillmoor", "diagnostics");
    logger.log(Log::Type::defaultType, "first line\nsecond \\ line\r\n");
    logger.logf(Log::Type::error, "clear FAILED (IOReturn %{public}d) for %s", -536870212, "/private/path");
    logger.log(Log::Type::debug, "not kept without QUILLMOOR_LOG_DEBUG");

    const auto entries = Log::readEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.orvane.quillmoor");
    EXPECT_EQ(entries[0].category, "diagnostics");
    EXPECT_EQ(entries[0].type, Log::Type::defaultType);
    EXPECT_EQ(entries[0].message, "first line\nsecond \\ line\r\n");  // escaped in the store, whole when read
    EXPECT_EQ(entries[0].pid, getpid());
    EXPECT_EQ(entries[1].type, Log::Type::error);
    EXPECT_EQ(entries[1].message, "clear FAILED (IOReturn -536870212) for <private>");
    EXPECT_FALSE(logger.isEnabled(Log::Type::debug));
    EXPECT_TRUE(logger.isEnabled(Log::Type::info));
}

TEST(UnifiedLog, AStoreThatCannotBeWrittenIsIgnored) {
    TempHome home;
    const auto blocked = home.root() / "blocked";
    ASSERT_TRUE(FileManager::writeAtomically(blocked, "a file, not a folder"));
    ::setenv("QUILLMOOR_SIM_DIR", blocked.c_str(), 1);
    const Log::Logger logger("com.orvane.quillmoor", "test");
    logger.log(Log::Type::fault, "dropped");
    EXPECT_TRUE(Log::readEntries().empty());
}

}  // namespace
