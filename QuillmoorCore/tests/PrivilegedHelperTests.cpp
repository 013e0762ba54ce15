/*
 * Pins down the contract between an application and its privileged helper: names, signing
 * requirement, integers on the wire, the packed restore result and the numbering of calls. Many
 * checks compare with literal numbers and strings, so a renumbered enumeration fails here even if
 * everything still compiles. The identity tests work on real files and child processes in a
 * temporary home. The dispatch test passes calls to a recording helper and reads back which method
 * ran with which arguments.
 */
#include "QuillmoorCore/PrivilegedHelper.h"

#include "CoreTestSupport.h"
#include "Platform/CodeSigning/CodeSigning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <fcntl.h>

namespace {

TEST(HelperContract, LabelsAndBundleIdentifiers) {
    EXPECT_EQ(PrivilegedHelper::label("com.orvane.quillmoor"), "com.orvane.quillmoor.helper");
    // "x.helper" is the telling case: its label ends in the suffix twice, and only one may be
    // taken off again.
    for (const char* id : {"com.orvane.quillmoor", "a", "x.helper"})
        EXPECT_EQ(PrivilegedHelper::appBundleID(PrivilegedHelper::label(id)), std::string(id));
    // The suffix must stand at the very end, with its dot and with something in front of it;
    // ".helper" alone would leave an empty identifier.
    for (const char* label : {".helper", "com.orvane.quillmoor", "", "helper", "com.orvane.quillmoor.helperx"})
        EXPECT_EQ(PrivilegedHelper::appBundleID(label), std::nullopt) << label;
    EXPECT_EQ(PrivilegedHelper::protocolVersion, 6);
    EXPECT_EQ(PrivilegedHelper::executableName, "QuillmoorHelper");
}

TEST(HelperContract, RequirementTextPinsIdentifierAndTeam) {
    const std::string text = PrivilegedHelper::requirement("x.y", "T");
    EXPECT_EQ(text,
              "identifier \"x.y\" and anchor apple generic"
              " and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */"
              " and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */"
              " and certificate leaf[subject.OU] = \"T\"");
    EXPECT_EQ(std::count(text.begin(), text.end(), '"'), 4);  // one pair around each value
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The signing check of the platform layer reads exactly this text.
    const std::string pinned = PrivilegedHelper::requirement("com.orvane.quillmoor.helper", "QM7");
    EXPECT_TRUE(CodeSigning::satisfies({"com.orvane.quillmoor.helper", "QM7"}, pinned));
    // Each refused identity differs from the pinned one in a single field, so a check that looked
    // at only the identifier or only the team would fail one of these lines.
    EXPECT_FALSE(CodeSigning::satisfies({"com.orvane.quillmoor", "QM7"}, pinned));
    EXPECT_FALSE(CodeSigning::satisfies({"com.orvane.quillmoor.helper", "EVIL"}, pinned));
}

// Checks that fromRaw takes the values 1 to count and that wireValue gives each back unchanged.
// For a count of 2, the inputs 0, -1 and 3 must give nothing. Adding an enumerator therefore means
// raising the count passed in below, or the check just past the end fails.
template <class E>
void expectRawRange(std::int64_t count) {
    EXPECT_EQ(fromRaw<E>(0), std::nullopt);
    EXPECT_EQ(fromRaw<E>(-1), std::nullopt);
    EXPECT_EQ(fromRaw<E>(count + 1), std::nullopt);
    for (std::int64_t raw = 1; raw <= count; ++raw) {
        const auto value = fromRaw<E>(raw);
        // ASSERT leaves only this function, before the empty optional would be dereferenced; the
        // calling test goes on with the next enumeration.
        ASSERT_TRUE(value) << raw;
        EXPECT_EQ(wireValue(*value), raw);
    }
}

TEST(HelperContract, WireEnumerationsCountFromOne) {
    expectRawRange<HelperSettingRequest>(2);
    expectRawRange<HelperSettingResult>(9);
    expectRawRange<BootPreferenceRequest>(5);
    expectRawRange<SMCWriteRequest>(4);
    expectRawRange<SMCReadRequest>(5);
    expectRawRange<SystemTouchIDUnlockRequest>(3);
    expectRawRange<BatteryLowPowerRequest>(3);
    expectRawRange<BatteryLowPowerResult>(8);
    expectRawRange<HelperWakeResult>(6);
    // The range checks would still pass if two enumerators swapped places, so these lines tie
    // names to their numbers.
    EXPECT_EQ(wireValue(HelperSettingResult::refused), 9);
    EXPECT_EQ(wireValue(SMCWriteRequest::fanSpeed), 4);
    EXPECT_EQ(wireValue(HelperWakeResult::unsupported), 6);
}

TEST(HelperContract, RestorePropertiesOfTheEnumerations) {
    // In both enumerations the values 2 to 6 settle a restore, while 1 and those from 7 up leave
    // it open. The dereference relies on each number in the loop being a valid raw value.
    for (std::int64_t raw = 1; raw <= 9; ++raw)
        EXPECT_EQ(settlesRestore(*fromRaw<HelperSettingResult>(raw)), raw >= 2 && raw <= 6) << raw;
    for (std::int64_t raw = 1; raw <= 8; ++raw)
        EXPECT_EQ(settlesRestore(*fromRaw<BatteryLowPowerResult>(raw)), raw >= 2 && raw <= 6) << raw;

    EXPECT_FALSE(isRestore(BootPreferenceRequest::preventLidAndPower));
    EXPECT_FALSE(isRestore(BootPreferenceRequest::preventLidOnly));
    EXPECT_TRUE(isRestore(BootPreferenceRequest::restore));
    EXPECT_TRUE(isRestore(BootPreferenceRequest::restoreAppliedLidAndPower));
    EXPECT_TRUE(isRestore(BootPreferenceRequest::restoreAppliedLidOnly));
    // An empty optional gives the plain restore, each prevent request gives the restore for the
    // same setting, and a plain restore maps to itself.
    EXPECT_EQ(restoreRequest(std::optional<BootPreferenceRequest>{}), BootPreferenceRequest::restore);
    EXPECT_EQ(restoreRequest(BootPreferenceRequest::preventLidAndPower), BootPreferenceRequest::restoreAppliedLidAndPower);
    EXPECT_EQ(restoreRequest(BootPreferenceRequest::preventLidOnly), BootPreferenceRequest::restoreAppliedLidOnly);
    EXPECT_EQ(restoreRequest(BootPreferenceRequest::restore), BootPreferenceRequest::restore);
    EXPECT_EQ(restoreRequest(true), SystemTouchIDUnlockRequest::restoreApplied);
    EXPECT_EQ(restoreRequest(false), SystemTouchIDUnlockRequest::restore);
}

// The SMC result is the high byte and the low power result the low byte, the reverse of their
// order in the initializer: nothingToRestore is 4 and restored is 3, so 4 × 256 + 3 = 1027.
TEST(HelperContract, SessionRestoreResultPacksTwoBytes) {
    const HelperSessionRestoreResult pair{BatteryLowPowerResult::restored, HelperSettingResult::nothingToRestore};
    EXPECT_EQ(pair.rawValue(), 1027);
    EXPECT_EQ(HelperSessionRestoreResult::fromRaw(1027), pair);
    EXPECT_TRUE(pair.settled());
    // The first two values need more than two bytes and -1 is negative. The rest have a half out
    // of range: a zero in one or both bytes, 9 in the low byte where 8 is the highest, or 10 in
    // the high byte where 9 is.
    for (std::int64_t raw : {65536LL, 70000LL, -1LL, 0LL, 256LL * 3 + 0, 256LL * 3 + 9, 256LL * 0 + 3, 256LL * 10 + 3})
        EXPECT_EQ(HelperSessionRestoreResult::fromRaw(raw), std::nullopt) << raw;
    // Both halves at their highest value, 2312 in all. With the bytes taken the other way round, 9
    // would land on the enumeration that ends at 8.
    EXPECT_EQ(HelperSessionRestoreResult::fromRaw(256 * 9 + 8),
              (HelperSessionRestoreResult{BatteryLowPowerResult::invalidRequest, HelperSettingResult::refused}));

    // A pair is settled only when both halves are. Each unsettled case joins one settled half with
    // one that is not, so neither half can be ignored; unsupported counts as settled.
    struct Case { BatteryLowPowerResult lowPower; HelperSettingResult smc; bool settled; };
    const Case cases[] = {
        {BatteryLowPowerResult::alreadyOn, HelperSettingResult::unsupported, true},
        {BatteryLowPowerResult::keptUserChange, HelperSettingResult::restored, true},
        {BatteryLowPowerResult::engaged, HelperSettingResult::restored, false},
        {BatteryLowPowerResult::restored, HelperSettingResult::failed, false},
        {BatteryLowPowerResult::invalidRequest, HelperSettingResult::restored, false},
        {BatteryLowPowerResult::restored, HelperSettingResult::refused, false},
    };
    for (const auto& c : cases) EXPECT_EQ((HelperSessionRestoreResult{c.lowPower, c.smc}).settled(), c.settled);
}

TEST(HelperExecutableIdentity, NoticesAReplacedFile) {
    CoreTestHome home;
    const auto path = home.root() / "QuillmoorHelper";
    std::filesystem::copy_file(testHelperProgram(), path);
    const auto launch = HelperExecutableIdentity::of(path);
    ASSERT_TRUE(launch);
    EXPECT_FALSE(HelperExecutableIdentity::isReplaced(launch, HelperExecutableIdentity::of(path)));
    // With no identity from launch there is nothing to compare, so neither an absent nor a present
    // file counts as replaced.
    EXPECT_FALSE(HelperExecutableIdentity::isReplaced(std::nullopt, std::nullopt));
    EXPECT_FALSE(HelperExecutableIdentity::isReplaced(std::nullopt, launch));

    // A copy with a new inode and the same modification time is a replacement.
    const auto copy = home.root() / "copy";
    // The copy is made while the first file still exists, so the two must have different inodes.
    // Removing the old file first could let its inode number be used again.
    std::filesystem::copy_file(path, copy);
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Carrying the times over leaves the modification time unable to tell the two files apart.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, copy.c_str(), times, 0);
    std::filesystem::rename(copy, path);
    const auto now = HelperExecutableIdentity::of(path);
    ASSERT_TRUE(now);
    // Confirms that the times did carry over; otherwise the next check could pass on the time
    // alone and prove nothing about the inode.
    EXPECT_EQ(now->modified, launch->modified);
    EXPECT_TRUE(HelperExecutableIdentity::isReplaced(launch, now));

    std::filesystem::remove(path);
    EXPECT_EQ(HelperExecutableIdentity::of(path), std::nullopt);
    // A missing file counts as replaced here because the identity at launch is known, unlike the
    // empty launch identity above.
    EXPECT_TRUE(HelperExecutableIdentity::isReplaced(launch, std::nullopt));
}

TEST(HelperContract, OwnSigningIdentityComesFromTheRunningProgram) {
    CoreTestHome home;
    // This test program carries no signing record.
    EXPECT_EQ(PrivilegedHelper::ownSigningIdentity(), std::nullopt);

    Child signedChild = spawnProgram(testHelperProgram(), {"identity"});
    const std::string line = signedChild.readLine();
    EXPECT_EQ(signedChild.wait(), 0);
    EXPECT_TRUE(line.starts_with(std::string(QUILLMOOR_BUNDLE_ID) + ".core-test-helper ")) << line;
    // The text after the bundle identifier is 18 characters with its space, so a size beyond 19
    // leaves at least two for the team.
    EXPECT_GT(line.size(), std::string(QUILLMOOR_BUNDLE_ID).size() + 19);  // and a team

    // The same program where others could modify it does not count.
    const auto loose = home.root() / "loose";
    std::filesystem::copy_file(testHelperProgram(), loose);
    ::chmod(loose.c_str(), 0777);
    // Nothing waits for this child in the test; its destructor kills and reaps it.
    Child looseChild = spawnProgram(loose, {"identity"});
    EXPECT_EQ(looseChild.readLine(), "none");
}

// A helper that changes nothing: each method turns its name and arguments into text, and the reply
// is the number of calls so far. The replies thus show that each call was answered, and in which
// order.
struct RecordingHelper : QuillmoorHelperProtocol {
    std::vector<std::string> calls;
    void record(std::string call, Reply& reply) {
        calls.push_back(std::move(call));
        reply(static_cast<std::int64_t>(calls.size()));
    }
    void protocolVersion(Reply r) override { record("version", r); }
    void batteryLowPowerMode(std::int64_t a, Reply r) override { record("lowPower " + std::to_string(a), r); }
    void scheduleWake(std::int64_t a, Reply r) override { record("schedule " + std::to_string(a), r); }
    void cancelWake(Reply r) override { record("cancel", r); }
    void smcWrite(std::int64_t a, std::int64_t b, Reply r) override { record("smcWrite " + std::to_string(a) + " " + std::to_string(b), r); }
    void smcWriteSent(std::int64_t a, std::int64_t b, std::int64_t c, Reply r) override {
        record("smcWriteSent " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c), r);
    }
    void smcRead(std::int64_t a, std::int64_t b, Reply r) override { record("smcRead " + std::to_string(a) + " " + std::to_string(b), r); }
    void bootPreference(std::int64_t a, Reply r) override { record("boot " + std::to_string(a), r); }
    void batteryWakeSources(std::int64_t a, Reply r) override { record("wake sources " + std::to_string(a), r); }
    void systemTouchIDUnlock(std::int64_t a, std::int64_t b, Reply r) override {
        record("touch id " + std::to_string(a) + " " + std::to_string(b), r);
    }
    void restoreSessionSettings(Reply r) override { record("restore session", r); }
};

TEST(HelperContract, WireCallsReachTheirMethods) {
    RecordingHelper helper;
    std::vector<std::int64_t> replies;
    auto reply = [&](std::int64_t v) { replies.push_back(v); };
    EXPECT_TRUE(dispatchHelperCall(helper, 1, {}, reply));
    // The three arguments all differ, so a dispatcher that passed them on in another order would
    // change the recorded text.
    EXPECT_TRUE(dispatchHelperCall(helper, 6, {4, 503, 1'700'000'000}, reply));
    EXPECT_TRUE(dispatchHelperCall(helper, 10, {1, 1'700'000'000}, reply));
    EXPECT_TRUE(dispatchHelperCall(helper, 11, {}, reply));
    // A refused call must reach neither the helper nor the reply. The exact lists below prove it,
    // as they hold the four accepted calls alone.
    EXPECT_FALSE(dispatchHelperCall(helper, 12, {}, reply));       // no such method
    EXPECT_FALSE(dispatchHelperCall(helper, 0, {}, reply));
    EXPECT_FALSE(dispatchHelperCall(helper, 5, {1}, reply));       // wrong argument count
    EXPECT_FALSE(dispatchHelperCall(helper, 1, {7}, reply));
    EXPECT_EQ(helper.calls, (std::vector<std::string>{"version", "smcWriteSent 4 503 1700000000",
                                                      "touch id 1 1700000000", "restore session"}));
    EXPECT_EQ(replies, (std::vector<std::int64_t>{1, 2, 3, 4}));
    // Each colon after the name stands for one integer argument, three here, and "reply:" for the
    // reply block. A method without integers joins "WithReply:" to its name instead.
    EXPECT_EQ(selector(HelperMethod::smcWriteSent), "smcWriteSent:::reply:");
    EXPECT_EQ(selector(HelperMethod::restoreSessionSettings), "restoreSessionSettingsWithReply:");
}

}  // namespace
