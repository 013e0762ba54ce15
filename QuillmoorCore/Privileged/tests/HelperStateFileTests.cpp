/*
 * Drives the helper's state files on a real temporary folder: records are written as binary
 * property lists, read back, removed, and checked down to their bytes and permission bits. Typed
 * records go through HelperStateFile::write and read, while the backup fixtures go in as raw bytes
 * through writeBytes, so that FileHelperBackupStore meets content a valid record would not
 * produce. The parameterised suite then passes the same store to HelperSettingMachine to see how
 * restore and engage treat a backup that cannot be loaded. The last suite changes owners, modes
 * and links between calls and checks which operations are refused.
 */
#include "QuillmoorCore/Privileged/BatteryPowerMode.h"
#include "QuillmoorCore/Privileged/BatteryWakeSource.h"
#include "QuillmoorCore/Privileged/BootPreference.h"
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"
#include "QuillmoorCore/Privileged/HelperStateFile.h"
#include "QuillmoorCore/Privileged/HelperWake.h"
#include "QuillmoorCore/Privileged/SystemTouchIDUnlock.h"
#include "QuillmoorCore/Privileged/tests/Fakes.h"
#include "QuillmoorCore/Privileged/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace PrivilegedTest;
namespace fs = std::filesystem;

namespace {

// Reads the file unformatted, so whitespace and zero bytes are kept. A file that cannot be opened
// gives an empty vector, not an error.
std::vector<uint8_t> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type bits: a regular file's 0100600 becomes 0600. If lstat fails the expectation is
// recorded and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Writes the value, checks the file on disk, then reads it back as the same type, which needs an
// operator==. A failed ASSERT leaves only this helper, so the calling test goes on with its next
// record.
template <typename T>
void expectRoundTrip(const T& value, const fs::path& url) {
    ASSERT_TRUE(HelperStateFile::write(value, url));
    auto bytes = fileBytes(url);
    // Must come before the next check, which takes the first eight bytes and would run past the
    // end of a shorter file.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    EXPECT_EQ(modeOf(url), 0600u);
    // The folder's mode counts as much as the file's: both must shut out group and others.
    EXPECT_EQ(modeOf(url.parent_path()), 0700u);
    auto back = HelperStateFile::read<T>(url);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == value);
}

TEST(HelperStateFile, EveryStateFileRoundTripsAsBinaryPropertyList) {
    TempFolder temp;
    // The test does not create this folder, so the first write has to do it, with the mode that
    // expectRoundTrip checks.
    const auto folder = temp / "com.orvane.quillmoor.helper";
    expectRoundTrip(HelperSettingBackup<BootPreferenceState>{BootPreferenceState::absent,
                                                             BootPreferenceState::preventLidOnly, std::nullopt},
                    folder / "boot-preference-backup.plist");
    // Goes to the same path as the record before it, so this also covers replacing an existing
    // file, and here "replacing" holds a value.
    expectRoundTrip(HelperSettingBackup<BootPreferenceState>{BootPreferenceState::preventPowerOnly,
                                                             BootPreferenceState::preventLidAndPower,
                                                             BootPreferenceState::preventLidOnly},
                    folder / "boot-preference-backup.plist");
    // Each key gets a file of its own, named after its raw value, with a prior of 1 and an applied
    // value of 0.
    for (auto key : BatteryWakeSource::allKeys) {
        expectRoundTrip(HelperSettingBackup<BatteryWakeSource>{{key, 1}, {key, 0}, std::nullopt},
                        folder / ("battery-" + BatteryWakeSource::rawValue(key) + "-backup.plist"));
    }
    expectRoundTrip(HelperSettingBackup<SystemTouchIDUnlock>{SystemTouchIDUnlock::on, SystemTouchIDUnlock::off,
                                                             std::nullopt},
                    folder / "system-touch-id-unlock-backup.plist");
    using Key = BatteryPowerMode::Key;
    // Prior 2, applied 1 and replacing 0 all differ, so fields swapped in coding or decoding would
    // show up in the comparison.
    expectRoundTrip(HelperSettingBackup<BatteryPowerMode>{{Key::powermode, 2}, {Key::powermode, 1}, BatteryPowerMode{Key::powermode, 0}},
                    folder / "battery-low-power-backup.plist");
    expectRoundTrip(HelperSettingBackup<BatteryPowerMode>{{Key::lowpowermode, 0}, {Key::lowpowermode, 1}, std::nullopt},
                    folder / "adapter-low-power-backup.plist");
    // The half in 2400.5 shows that the floor is not rounded to a whole number, and fan 0 shows
    // that a missing floor comes back as missing, not as zero.
    expectRoundTrip(HelperSMCOverrides{true, {{2, 2400.5}, {0, std::nullopt}}}, folder / "smc-overrides.plist");
    expectRoundTrip(HelperSMCOverrides{false, {}}, folder / "smc-overrides.plist");
    expectRoundTrip(HelperWakeRecord{1767225600, "com.orvane.quillmoor.helper.wake"}, folder / "scheduled-wake.plist");
    // The file layer does not judge the record: a negative time and an empty owner are stored and
    // returned unchanged. Limits on the wake time are applied by HelperWakeMachine::schedule.
    expectRoundTrip(HelperWakeRecord{-5, ""}, folder / "scheduled-wake.plist");
}

TEST(HelperStateFile, CodedFormsUseTheDocumentedKeys) {
    // An absent boot preference is an empty dictionary; an absent floor and
    // "replacing" are left out.
    auto backup = HelperSettingBackup<BootPreferenceState>{BootPreferenceState::absent,
                                                           BootPreferenceState::preventLidOnly, std::nullopt}
                      .toPlist();
    // "prior" is a dictionary without a "value" key, which is how an absent preference differs
    // from one that is set.
    EXPECT_EQ(plist_dict_get_size(PropertyList::item(backup.get(), "prior")), 0u);
    EXPECT_EQ(PropertyList::stringValue(PropertyList::item(PropertyList::item(backup.get(), "applied"), "value")), "%01");
    EXPECT_EQ(PropertyList::item(backup.get(), "replacing"), nullptr);

    auto overrides = HelperSMCOverrides{false, {{3, std::nullopt}}}.toPlist();
    // The node belongs to the tree held by overrides, which must therefore stay in scope while fan
    // is used. at(0) throws on an empty array, which fails the test instead of reading past the
    // end.
    plist_t fan = PropertyList::arrayItems(PropertyList::item(overrides.get(), "fans")).at(0);
    EXPECT_EQ(PropertyList::integerValue(PropertyList::item(fan, "fan")), 3);
    EXPECT_EQ(PropertyList::item(fan, "floorRPM"), nullptr);
}

// Backup fixtures written as property lists by hand.
class BackupFixture : public ::testing::Test {
protected:
    // Declared before url because members are initialised in declaration order and url is built
    // from temp.
    TempFolder temp;
    fs::path url = temp / "helper" / "boot-preference-backup.plist";

    // Codes one boot preference the way a backup nests it: nullopt gives the empty dictionary, a
    // string gives a dictionary with "value".
    static PropertyList::Node state(std::optional<std::string> value) {
        return BootPreferenceState{std::move(value)}.toPlist();
    }
    // Encodes the tree and stores the bytes without going through a typed backup, so a key can be
    // left out at will. A failed ASSERT ends this helper but not the test that called it.
    void writeFixture(PropertyList::Node root) {
        auto bytes = PropertyList::encodeBinary(root.get());
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(HelperStateFile::writeBytes(*bytes, url));
    }
};

// "prior" is an empty dictionary here, which is valid and means absent. That is different from the
// missingPrior fixture below, where the key itself is gone and the backup does not load.
TEST_F(BackupFixture, MissingReplacingLoadsAsAbsent) {
    auto root = PropertyList::dictionary();
    PropertyList::set(root, "prior", state(std::nullopt));
    PropertyList::set(root, "applied", state("%01"));
    writeFixture(std::move(root));
    FileHelperBackupStore<BootPreferenceState> store(url);
    auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->prior, BootPreferenceState::absent);
    EXPECT_EQ(loaded->applied, BootPreferenceState::preventLidOnly);
    EXPECT_FALSE(loaded->replacing);
}

// One row of the parameterised suite. The name becomes part of the test name, so it must be unique
// and made of letters, digits or underscores. The bytes come from a function, so they are built
// when the test runs and not while the suite is being registered.
struct UnusableFixture {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
};

// BackupFixture supplies the temporary folder and url; the parameter interface adds GetParam.
class UnusableBackup : public BackupFixture, public ::testing::WithParamInterface<UnusableFixture> {};

// Runs three steps on one file: loading fails, restoring changes nothing, and engaging replaces
// the file with a backup that loads. The order matters, because the last step destroys the
// fixture.
TEST_P(UnusableBackup, DoesNotLoadAndStaysWhereItIs) {
    const auto bytes = GetParam().bytes();
    ASSERT_TRUE(HelperStateFile::writeBytes(bytes, url));
    FileHelperBackupStore<BootPreferenceState> store(url);
    EXPECT_FALSE(store.load());

    // A restore finds nothing to restore and leaves both setting and file.
    FakeSetting<BootPreferenceState> io(BootPreferenceState::preventLidOnly);
    // The setting holds exactly the value that the fixtures name as applied, so a restore that
    // trusted a half-read backup would have a reason to write.
    EXPECT_EQ(HelperSettingMachine::restore(io, store), HelperSettingResult::nothingToRestore);
    EXPECT_TRUE(io.writes.empty());
    // An unusable file is not deleted or rewritten by load or restore; it stays byte for byte.
    EXPECT_EQ(fileBytes(url), bytes);

    // The next successful engage overwrites it.
    FakeSetting<BootPreferenceState> unset(BootPreferenceState::absent);
    auto target = [](const BootPreferenceState&) { return std::optional(BootPreferenceState::preventLidOnly); };
    // The setting starts absent, so engaging has a real change to make and a new backup to save.
    // The unreadable old file must not block that.
    EXPECT_EQ(HelperSettingMachine::engage<BootPreferenceState>(unset, store, target), HelperSettingResult::engaged);
    EXPECT_TRUE(store.load());
}

std::vector<uint8_t> encoded(PropertyList::Node root) { return *PropertyList::encodeBinary(root.get()); }

// The lambda at the end names each test after its fixture, so a failure shows "truncated" instead
// of an index.
INSTANTIATE_TEST_SUITE_P(
    HelperStateFile, UnusableBackup,
    ::testing::Values(
        UnusableFixture{"missingPrior",
                        [] {
                            auto root = PropertyList::dictionary();
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            return encoded(std::move(root));
                        }},
        UnusableFixture{"priorEqualsApplied",
                        [] {
                            // Both sides hold "%01", so the backup describes no change at all and
                            // is rejected as a whole.
                            auto root = PropertyList::dictionary();
                            PropertyList::set(root, "prior", BootPreferenceState{"%01"}.toPlist());
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            return encoded(std::move(root));
                        }},
        UnusableFixture{"priorNotAKnownValue",
                        [] {
                            // Never written back to the firmware.
                            auto root = PropertyList::dictionary();
                            PropertyList::set(root, "prior", BootPreferenceState{"%ff; rm"}.toPlist());
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            return encoded(std::move(root));
                        }},
        UnusableFixture{"valueOfWrongType",
                        [] {
                            auto root = PropertyList::dictionary();
                            auto prior = PropertyList::dictionary();
                            // The key is right but holds an integer where a string is expected.
                            PropertyList::set(prior, "value", PropertyList::integer(1));
                            PropertyList::set(root, "prior", std::move(prior));
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            return encoded(std::move(root));
                        }},
        UnusableFixture{"stringHoldingNul",
                        [] {
                            // Written with a placeholder, then patched: the
                            // non-ASCII letter makes it a UTF-16 string, whose
                            // "A" becomes U+0000.
                            auto root = PropertyList::dictionary();
                            // The literal is split because a hex escape takes as many hex digits
                            // as follow it: without the break, A and B would be read as part of
                            // \xA9.
                            PropertyList::set(root, "prior", BootPreferenceState{"\xC3\xA9" "AB"}.toPlist());
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            auto bytes = encoded(std::move(root));
                            // Binary property lists store UTF-16 big-endian, so the three
                            // characters take two bytes each, high byte first: 00 E9, 00 41, 00
                            // 42.
                            const uint8_t utf16[] = {0x00, 0xE9, 0x00, 0x41, 0x00, 0x42};
                            auto at = std::search(bytes.begin(), bytes.end(), std::begin(utf16), std::end(utf16));
                            // Index 3 is the low byte of the "A", so 00 41 becomes 00 00. Length
                            // and offsets stay the same, which leaves a well-formed property list
                            // whose string has U+0000 in the middle.
                            if (at != bytes.end()) at[3] = 0x00;
                            return bytes;
                        }},
        UnusableFixture{"corruptBytes",
                        [] {
                            // Starts with the correct eight-byte magic, so checking the header
                            // alone would not be enough to reject it.
                            std::string text = "bplist00\x01\x02garbage that is no property list";
                            return std::vector<uint8_t>(text.begin(), text.end());
                        }},
        UnusableFixture{"truncated",
                        [] {
                            auto root = PropertyList::dictionary();
                            PropertyList::set(root, "prior", BootPreferenceState{"%00"}.toPlist());
                            PropertyList::set(root, "applied", BootPreferenceState{"%01"}.toPlist());
                            auto bytes = encoded(std::move(root));
                            // A binary property list ends in a 32-byte trailer that locates its
                            // objects. Losing 12 bytes cuts into that trailer, although the
                            // objects before it are complete.
                            bytes.resize(bytes.size() - 12);
                            return bytes;
                        }},
        UnusableFixture{"xmlNotBinary",
                        [] {
                            std::string text = "<?xml version=\"1.0\"?><plist><dict/></plist>";
                            return std::vector<uint8_t>(text.begin(), text.end());
                        }},
        UnusableFixture{"empty", [] { return std::vector<uint8_t>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The result answers whether the path is free afterwards, not whether something was deleted: a
// missing file, and even a missing folder, count as success.
TEST(HelperStateFile, RemoveReportsWhetherAFileIsLeft) {
    TempFolder temp;
    EXPECT_TRUE(HelperStateFile::remove(temp / "absent.plist"));
    EXPECT_TRUE(HelperStateFile::remove(temp / "no-folder" / "absent.plist"));
    ASSERT_TRUE(HelperStateFile::writeBytes({1, 2, 3}, temp / "present.plist"));
    EXPECT_TRUE(HelperStateFile::remove(temp / "present.plist"));
    EXPECT_FALSE(fs::exists(temp / "present.plist"));
    // A folder with something in it stands where the file should be. It cannot be removed like a
    // file, so something is left and the result is false.
    fs::create_directories(temp / "busy.plist" / "inside");
    EXPECT_FALSE(HelperStateFile::remove(temp / "busy.plist"));
}

TEST(HelperStateFile, WriteFailuresAreReported) {
    TempFolder temp;
    // The unnamed stream is closed at the end of this statement, so the file exists before it is
    // used as a parent folder below.
    std::ofstream(temp / "plain-file") << "x";
    EXPECT_FALSE(HelperStateFile::writeBytes({1}, temp / "plain-file" / "state.plist"));
    // A file cannot take the place of a folder that is not empty, so this write fails at its
    // target, whereas the one above fails at its parent.
    fs::create_directories(temp / "target-is-folder.plist" / "inside");
    EXPECT_FALSE(HelperStateFile::writeBytes({1}, temp / "target-is-folder.plist"));
    // Nothing half-written is left behind.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(HelperStateFile, CreatesFoldersPrivately) {
    TempFolder temp;
    const auto url = temp / "Application Support" / "com.orvane.quillmoor.helper" / "scheduled-wake.plist";
    // Neither folder level exists yet. Both must end up as 0700, not just the one that holds the
    // file.
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{100, "x.wake"}, url));
    EXPECT_EQ(modeOf(url.parent_path()), 0700u);
    EXPECT_EQ(modeOf(url.parent_path().parent_path()), 0700u);
}

// The daemon runs as root: its folder must admit nobody else.
TEST(HelperStateFileSafety, LooseFolderIsTightenedBeforeUse) {
    TempFolder temp;
    const auto folder = temp / "helper";
    const auto url = folder / "smc-overrides.plist";
    ASSERT_TRUE(HelperStateFile::write(HelperSMCOverrides{true, {}}, url));
    // Each operation meets a different loose mode: read gets 0777, write gets 0720 and remove gets
    // 0701. All three must put the folder back to 0700 and still do their work.
    fs::permissions(folder, fs::perms::all);
    EXPECT_TRUE(HelperStateFile::read<HelperSMCOverrides>(url));
    EXPECT_EQ(modeOf(folder), 0700u);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_write);
    ASSERT_TRUE(HelperStateFile::write(HelperSMCOverrides{false, {{1, std::nullopt}}}, url));
    EXPECT_EQ(modeOf(folder), 0700u);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_TRUE(HelperStateFile::remove(url));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(HelperStateFileSafety, FileLinkedInFromElsewhereIsNotRead) {
    TempFolder temp;
    const auto url = temp / "helper" / "scheduled-wake.plist";
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{1, "x"}, url));
    // The file at url keeps its content, owner and mode; what changes is its link count, now 2.
    // That alone makes read refuse it, since it can be reached by a name outside the private
    // folder.
    fs::create_hard_link(url, temp / "elsewhere.plist");
    EXPECT_FALSE(HelperStateFile::read<HelperWakeRecord>(url));
}

TEST(HelperStateFileSafety, FolderOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
    TempFolder temp;
    const auto folder = temp / "helper";
    const auto url = folder / "boot-preference-backup.plist";
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{1, "x"}, url));
    // Changes the folder's owner but not the file's, so the refusals below come from the folder.
    // Unlike a loose mode, a foreign owner is not corrected.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const auto before = fileBytes(url);
    EXPECT_FALSE(HelperStateFile::read<HelperWakeRecord>(url));
    EXPECT_FALSE(HelperStateFile::write(HelperWakeRecord{2, "y"}, url));
    EXPECT_FALSE(HelperStateFile::remove(url));
    // The refused write and the refused remove must both leave the old record in place.
    EXPECT_EQ(fileBytes(url), before);
}

TEST(HelperStateFileSafety, FileOfAnotherOwnerIsNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    TempFolder temp;
    const auto url = temp / "helper" / "scheduled-wake.plist";
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{1, "x"}, url));
    // The reverse of the test before: the folder keeps its owner and the file alone changes hands.
    ASSERT_EQ(::chown(url.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(HelperStateFile::read<HelperWakeRecord>(url));
}

TEST(HelperStateFileSafety, SymbolicLinksAreNotFollowed) {
    TempFolder temp;
    const auto folder = temp / "helper";
    const auto outside = temp / "outside.plist";
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{7, "planted"}, outside));
    fs::create_directories(folder);
    // Sets 0700 explicitly, because create_directories leaves the mode to the umask. The link is
    // then the one unusual thing about this folder.
    fs::permissions(folder, fs::perms::owner_all);
    const auto url = folder / "scheduled-wake.plist";
    fs::create_symlink(outside, url);
    const auto before = fileBytes(outside);

    EXPECT_FALSE(HelperStateFile::read<HelperWakeRecord>(url));
    // A write replaces the link itself; the file it pointed to is untouched.
    ASSERT_TRUE(HelperStateFile::write(HelperWakeRecord{8, "ours"}, url));
    EXPECT_FALSE(fs::is_symlink(url));
    EXPECT_EQ(fileBytes(outside), before);
    // Shows that the path now holds a real file with the new record, after the link was refused
    // for reading.
    EXPECT_EQ(HelperStateFile::read<HelperWakeRecord>(url), (HelperWakeRecord{8, "ours"}));

    // A state folder that is itself a link is refused.
    const auto linkedFolder = temp / "linked";
    // The folder behind the link is private and holds a record that was just read through its real
    // path, so the refusal can only come from the link.
    fs::create_directory_symlink(folder, linkedFolder);
    EXPECT_FALSE(HelperStateFile::read<HelperWakeRecord>(linkedFolder / "scheduled-wake.plist"));
    EXPECT_FALSE(HelperStateFile::write(HelperWakeRecord{9, "x"}, linkedFolder / "scheduled-wake.plist"));
}

}  // namespace
