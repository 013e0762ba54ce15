/*
 * Checks how the newest rate-limit record is found among Codex session files. Tests lay out
 * rollout files in year, month and day folders, set their modification times to match the story,
 * and read through a reader. Modification times decide whether an older file is still worth
 * opening, so they must be set after the last write. The counters for file reads and cache entries
 * reveal work that the result alone would hide, and a second reader is created wherever a cached
 * answer would spoil the check.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <filesystem>

#include "AgentMonitor/Accounts/CodexUsageReader.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/TimeBase.h"
#include "AgentMonitor/tests/TempHome.h"

namespace {

// The two ids differ only in their last two characters, so a match on a shortened id would confuse
// them.
const char* kSession1 = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const char* kSession2 = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a6c";

// Builds one complete line with its newline. Only the primary percentage varies; the secondary one
// stays at 3. The extra text lands inside rate_limits after another field, so it must begin with a
// comma.
std::string tokenCount(const std::string& time, double percent, const std::string& extra = "") {
    return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{)" +
           R"("primary":{"used_percent":)" + std::to_string(percent) +
           R"(,"window_minutes":300,"resets_at":1900000000},"secondary":{"used_percent":3,"window_minutes":10080,"resets_at":1900500000})" +
           extra + "}}}\n";
}

// Has token_count as message content and not as a type, so a bare text search would take it for a
// record.
std::string otherLine(const std::string& time) {
    return R"({"timestamp":")" + time + R"(","type":"response_item","payload":{"type":"message","content":"token_count"}})" "\n";
}

std::string rolloutName(const char* session) { return std::string("rollout-2025-06-01T10-00-00-") + session + ".jsonl"; }

// The parse result is dereferenced directly, so the text must be a valid time.
double unixOf(const std::string& iso) { return AgentTime::toUnix(*Iso8601::parse(iso)); }

// The buffer starts at the largest size the output could need and is then cut to the size really
// written.
std::string compress(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

struct UsageFixture : ::testing::Test {
    TempHome home;
    CodexUsageReader reader;
    std::string day(const char* ymd) const { return std::string(".codex/sessions/") + ymd; }
    // The time is set after the write, because writing would replace it with the current time.
    void rollout(const std::string& folder, const char* session, const std::string& content, const std::string& mtime) {
        home.write(folder + "/" + rolloutName(session), content);
        home.touch(folder + "/" + rolloutName(session), unixOf(mtime));
    }
};

TEST_F(UsageFixture, NewestRecordNamesItsSession) {
    // The newest record is neither the first nor the last line: 42 must beat the earlier 20, and
    // the line after it must be passed over.
    rollout(day("2025/06/01"), kSession1,
            tokenCount("2025-06-01T10:00:00Z", 20) + tokenCount("2025-06-01T10:05:00Z", 42) + otherLine("2025-06-01T10:06:00Z"),
            "2025-06-01T10:06:00Z");
    auto snap = reader.read(home / ".codex");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->threadId, std::string("codex:") + kSession1);
    EXPECT_EQ(snap->limits.windows[0].usedPercent, 42);
    // The time is that of the record, 10:05, not the file's modification time, 10:06.
    EXPECT_EQ(snap->limits.at, Iso8601::parse("2025-06-01T10:05:00Z"));
    EXPECT_FALSE(reader.read(home / "missing"));
}

TEST_F(UsageFixture, SkipsFilesWithoutRecordsAndForeignLimits) {
    // The newest file has no token_count line; the older one has one.
    rollout(day("2025/06/01"), kSession2, otherLine("2025-06-01T12:00:00Z"), "2025-06-01T12:00:00Z");
    // Of the three records here the last has empty limits and the one before it names another
    // limit, so both are passed over and the oldest, with 30, is the answer.
    rollout(day("2025/06/01"), kSession1,
            tokenCount("2025-06-01T11:00:00Z", 30) + tokenCount("2025-06-01T11:10:00Z", 99, R"(,"limit_id":"other")") +
                R"({"timestamp":"2025-06-01T11:20:00Z","type":"event_msg","payload":{"type":"token_count","rate_limits":{}}})" "\n",
            "2025-06-01T11:20:00Z");
    auto snap = reader.read(home / ".codex");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->threadId, std::string("codex:") + kSession1);
    EXPECT_EQ(snap->limits.windows[0].usedPercent, 30);
}

TEST_F(UsageFixture, WalksIntoThePreviousMonthAndStopsEarly) {
    // The newest day is alone in its month; the second day is the previous month's newest.
    rollout(day("2025/06/01"), kSession1, tokenCount("2025-06-01T12:00:00Z", 10), "2025-06-01T12:00:00Z");
    rollout(day("2025/05/31"), kSession2, tokenCount("2025-05-31T11:59:59Z", 80), "2025-06-01T11:59:59Z");
    // Lies in a third day folder, which the list of recent rollouts leaves out: it holds two
    // files.
    home.write(day("2025/05/01") + "/" + rolloutName(kSession2), tokenCount("2025-05-01T00:00:00Z", 1));
    auto files = CodexUsageReader::recentRollouts(home / ".codex");
    ASSERT_EQ(files.size(), 2u);
    // The newest day comes first, so the second entry is from the last day of May.
    EXPECT_NE(files[1].first.find("/2025/05/31/"), std::string::npos);
    // A file modified at 11:59:59 is within a second of a 12:00:00 record: still read.
    reader.read(home / ".codex");
    EXPECT_EQ(reader.fileReads(), 2);
    // Now two seconds older than the 12:00:00 record, so the file cannot hold anything newer and
    // is not opened.
    home.touch(day("2025/05/31") + "/" + rolloutName(kSession2), unixOf("2025-06-01T11:59:58Z"));
    // The first reader has both files in its cache and its counter already stands at 2.
    CodexUsageReader fresh;
    fresh.read(home / ".codex");
    EXPECT_EQ(fresh.fileReads(), 1);
}

TEST_F(UsageFixture, PlainTwinWinsOverCompressedCopy) {
    const std::string folder = day("2025/06/01");
    rollout(folder, kSession1, tokenCount("2025-06-01T10:00:00Z", 11), "2025-06-01T10:00:00Z");
    // The compressed copy has the later record and the later modification time, so choosing by
    // time would give 77. The plain file wins because the two share a name.
    home.write(folder + "/" + rolloutName(kSession1) + ".zst", compress(tokenCount("2025-06-01T10:30:00Z", 77)));
    home.touch(folder + "/" + rolloutName(kSession1) + ".zst", unixOf("2025-06-01T10:30:00Z"));
    auto snap = reader.read(home / ".codex");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->limits.windows[0].usedPercent, 11);
    // Alone, the compressed file is decoded.
    std::filesystem::remove(home / (folder + "/" + rolloutName(kSession1)));
    CodexUsageReader fresh;
    EXPECT_EQ(fresh.read(home / ".codex")->limits.windows[0].usedPercent, 77);
}

TEST_F(UsageFixture, CachesUntilTheFileChanges) {
    const std::string folder = day("2025/06/01");
    rollout(folder, kSession1, otherLine("2025-06-01T10:00:00Z"), "2025-06-01T10:00:00Z");
    EXPECT_FALSE(reader.read(home / ".codex"));
    EXPECT_FALSE(reader.read(home / ".codex"));
    EXPECT_EQ(reader.fileReads(), 1);  // an absent result is cached too
    // The file grows, so the cached "no record" no longer holds and it is read a second time.
    home.append(folder + "/" + rolloutName(kSession1), tokenCount("2025-06-01T10:01:00Z", 5));
    EXPECT_TRUE(reader.read(home / ".codex"));
    EXPECT_EQ(reader.fileReads(), 2);
}

TEST_F(UsageFixture, BackwardReadStaysWithinItsBudget) {
    const std::string folder = day("2025/06/01");
    std::string content = tokenCount("2025-06-01T10:00:00Z", 64);
    // Well over 4 MiB of other lines after the only record; the last line has no newline.
    const std::string filler = otherLine("2025-06-01T10:00:01Z");
    while (content.size() < 4 * 1024 * 1024 + 300000) content += filler;
    // This record ends the file and loses its newline on the next line, so it shows that an
    // unfinished last line is still parsed.
    content += tokenCount("2025-06-01T10:00:02Z", 65);
    content.pop_back();
    rollout(folder, kSession1, content, "2025-06-01T10:00:02Z");
    const std::string path = home / (folder + "/" + rolloutName(kSession1));
    EXPECT_EQ(CodexUsageReader::latestLimits(path, CodexUsageReader::plainByteBudget)->windows[0].usedPercent, 65);
    // Cuts just after the last remaining newline, which drops the record with 65. The only record
    // left is the one with 64 at the very start.
    std::string older = content.substr(0, content.rfind('\n') + 1);
    home.write(folder + "/" + rolloutName(kSession1), older);
    EXPECT_FALSE(CodexUsageReader::latestLimits(path, CodexUsageReader::plainByteBudget));
    // The larger budget covers the whole file and finds 64, so the empty result above came from
    // the budget and not from an unreadable record.
    EXPECT_EQ(CodexUsageReader::latestLimits(path, 8 * 1024 * 1024)->windows[0].usedPercent, 64);
}

TEST_F(UsageFixture, CompressedFilesOfAtMostSixteenMiBAreDecoded) {
    // A compressed record padded with a skippable frame, which decoders pass over, to an exact size.
    auto padded = [](std::size_t size) {
        std::string bytes = compress(tokenCount("2025-06-01T10:00:00Z", 33));
        // The frame header takes 8 bytes: a four-byte marker and the length of the padding, lowest
        // byte first. For a size of 1000 and a record of 200 bytes the padding is 792, and 200 + 8
        // + 792 = 1000.
        const std::size_t skip = size - bytes.size() - 8;
        const unsigned char header[8] = {0x50, 0x2A, 0x4D, 0x18, static_cast<unsigned char>(skip),
                                         static_cast<unsigned char>(skip >> 8), static_cast<unsigned char>(skip >> 16),
                                         static_cast<unsigned char>(skip >> 24)};
        bytes.append(reinterpret_cast<const char*>(header), sizeof header);
        bytes.append(skip, '\0');
        return bytes;
    };
    const std::string folder = day("2025/06/01");
    const std::string name = rolloutName(kSession1) + ".zst";
    // The limit is inclusive: a file of exactly that size is decoded, and one byte more is
    // refused.
    for (auto [size, read] : {std::pair{CodexUsageReader::largestCompressedFile, true},
                              {CodexUsageReader::largestCompressedFile + 1, false}}) {
        home.write(folder + "/" + name, padded(size));
        // Guards the padding arithmetic, since a size off by one would test the wrong side of the
        // limit.
        ASSERT_EQ(std::filesystem::file_size(home / (folder + "/" + name)), size);
        CodexUsageReader fresh;
        auto snap = fresh.read(home / ".codex");
        EXPECT_EQ(snap.has_value(), read) << size;
        if (snap) {
            EXPECT_EQ(snap->limits.windows[0].usedPercent, 33);
        }
    }
}

TEST(CodexUsageReaderLines, TypeMustAppearEarly) {
    // The 600 filler characters push the type field beyond the part of the line in which it is
    // looked for.
    std::string late = R"({"timestamp":"2025-06-01T10:00:00Z","pad":")" + std::string(600, 'x') +
                       R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":1}}}})";
    EXPECT_FALSE(CodexUsageReader::limits(late));
    EXPECT_TRUE(CodexUsageReader::limits(tokenCount("2025-06-01T10:00:00Z", 1)));
}

TEST_F(UsageFixture, PrunesTheCacheToTheFilesOfTheLatestRead) {
    // One reader serves every home: 62 homes of one file each, then a home of three.
    for (int i = 0; i < 62; ++i) {
        const std::string h = "home" + std::to_string(i);
        // Modification times do not matter here, as each home has a single file and nothing to
        // compare it with.
        home.write(h + "/sessions/2025/06/01/" + rolloutName(kSession1), tokenCount("2025-06-01T10:00:00Z", i));
        reader.read(home / h);
    }
    // Each read touched one home, yet the entries of earlier homes are still there, so reading
    // another home does not by itself prune the cache.
    EXPECT_EQ(reader.cacheSize(), 62u);
    rollout("big/sessions/2025/06/01", kSession1, tokenCount("2025-06-01T10:00:00Z", 1), "2025-06-01T10:00:00Z");
    rollout("big/sessions/2025/06/01", kSession2, tokenCount("2025-06-01T10:00:00Z", 2), "2025-06-01T10:00:00Z");
    // Has "x" where the other names have a time, and is still picked up as a rollout.
    home.write("big/sessions/2025/06/01/rollout-x-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a7d.jsonl",
               tokenCount("2025-06-01T10:00:00Z", 3));
    // All three files get the time of their records, so none is old enough to be skipped and each
    // one enters the cache.
    home.touch("big/sessions/2025/06/01/rollout-x-0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a7d.jsonl", unixOf("2025-06-01T10:00:00Z"));
    reader.read(home / "big");
    // The 62 old entries and 3 new ones would make 65, which does trigger pruning, and only the
    // files of this read are kept.
    EXPECT_EQ(reader.cacheSize(), 3u);
}

}  // namespace
