/*
 * Runs ZstdLineStreamer::forEachLine over small files written to a temporary directory: lines
 * split across frames, truncated and corrupt data, absent or foreign input, an overlong line and a
 * FIFO. Each test goes through stream(), which pairs the returned flag with the lines handed over,
 * so a test can ask for a false result and for lines at once. Lines delivered before a failure are
 * expected to stay delivered.
 */
#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"

#include "AgentMonitor/Readers/tests/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using ReaderTest::TempDir;
using ReaderTest::writeFile;
using ReaderTest::zstdFrame;

namespace {

struct Streamed {
    bool ok = false;
    std::vector<std::string> lines;
};

// Copies each line, so the result does not depend on how long the string_view passed to the
// callback stays valid.
Streamed stream(const std::string& path) {
    Streamed r;
    r.ok = ZstdLineStreamer::forEachLine(path, [&](std::string_view line) { r.lines.emplace_back(line); });
    return r;
}

} // namespace

TEST(ZstdLineStreamer, LineAcrossFrameBoundaryIsHandedOverWhole) {
    TempDir dir;
    const std::string path = dir / "rollout.jsonl.zst";
    // The second record is cut after its colon, so the unfinished text must be carried from the
    // first frame into the second.
    writeFile(path, zstdFrame("{\"a\":1}\n{\"b\":") + zstdFrame("2}\n\n{\"c\":3}\r\n"));
    Streamed r = stream(path);
    EXPECT_TRUE(r.ok);
    // Blank lines give nothing; a carriage return before the newline stays.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}\r"}));
}

TEST(ZstdLineStreamer, LastLineWithoutNewlineNeedsACompleteFrame) {
    TempDir dir;
    const std::string path = dir / "x.zst";
    std::string frame = zstdFrame("first\nsecond\nlast-without-newline", 1);
    writeFile(path, frame);
    Streamed whole = stream(path);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.lines, (std::vector<std::string>{"first", "second", "last-without-newline"}));

    // Truncated in the last frame: complete lines only, and false.
    std::string big;
    // At 37 bytes or more a line this exceeds 700,000 bytes. A zstd block holds at most 128 KB, so
    // the text spans several blocks, and cutting 7 bytes off the end leaves the earlier ones
    // decodable.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + " of a file still being written\n";
    big += "unterminated";
    std::string compressed = zstdFrame(big, 1);
    writeFile(path, compressed.substr(0, compressed.size() - 7));
    Streamed cut = stream(path);
    EXPECT_FALSE(cut.ok);
    ASSERT_FALSE(cut.lines.empty());
    // Without the end of the frame, a tail with no newline cannot be told from a line still being
    // written, so it must not be handed over.
    for (const auto& l : cut.lines) EXPECT_NE(l, "unterminated");
    EXPECT_EQ(cut.lines.front(), "line 0 of a file still being written");
}

TEST(ZstdLineStreamer, FailuresReportFalse) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        // Tells an absent file from an existing one of zero bytes; the content is empty in both
        // cases.
        bool create;
    };
    const Case cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"not zstd", "{\"plain\":\"json\"}\n", true},
    };
    for (const auto& c : cases) {
        const std::string path = dir / (std::string(c.name) + ".zst");
        if (c.create) writeFile(path, c.content);
        Streamed r = stream(path);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_TRUE(r.lines.empty()) << c.name;
    }
}

TEST(ZstdLineStreamer, CorruptFrameKeepsEarlierLines) {
    TempDir dir;
    const std::string path = dir / "x.zst";
    std::string second = zstdFrame("third\nfourth\n");
    // XOR with a nonzero value is sure to change the byte. The length stays the same and the first
    // frame is untouched.
    second[second.size() / 2] ^= 0x5A;
    second[second.size() / 2 + 1] ^= 0x33;
    writeFile(path, zstdFrame("first\nsecond\n") + second + std::string(64, 'x'));
    Streamed r = stream(path);
    EXPECT_FALSE(r.ok);
    // A minimum rather than an exact count, since the damaged frame may yield lines before its
    // error shows.
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "first");
    EXPECT_EQ(r.lines[1], "second");
}

TEST(ZstdLineStreamer, OverlongLineIsDroppedAndTheRestKept) {
    TempDir dir;
    const std::string path = dir / "x.zst";
    std::string content = "before\n";
    // An overlong line is not a failure: the result stays true and reading resumes after the next
    // newline.
    content.append(ZstdLineStreamer::maxLineLength + 1000, 'z');
    content += "\nafter\n";
    writeFile(path, zstdFrame(content, 1));
    Streamed r = stream(path);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "before");
    EXPECT_EQ(r.lines[1], "after");
}

TEST(ZstdLineStreamer, RefusesFifoWithoutBlocking) {
    TempDir dir;
    const std::string path = dir / "fifo.zst";
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Streamed r = stream(path);
    EXPECT_FALSE(r.ok);
}
