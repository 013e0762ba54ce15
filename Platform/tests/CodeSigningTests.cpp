#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/FileManager/FileManager.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CodeSigning::Requirement;
using CodeSigning::SigningRecord;

// A program the build signs (its record: identifier <bundle id>.sim).
const std::filesystem::path signedProgram = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/quillmoor-sim";

std::string developerRequirement(const std::string& identifier, const std::string& team) {
    return "identifier \"" + identifier +
           "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */"
           " and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */"
           " and certificate leaf[subject.OU] = \"" + team + "\"";
}

TEST(SigningRecord, ParsesOnlyTheEmbeddedFormat) {
    struct Case { std::string text; std::optional<SigningRecord> record; };
    const Case cases[] = {
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=com.x.app\nteam=T1\n", SigningRecord{"com.x.app", "T1"}},
        {std::string("QUILLMOOR-SIGNING-RECORD-V1\nidentifier=a\nteam=T\n") + std::string(2, '\0'), SigningRecord{"a", "T"}},
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=a\nteam=\n", SigningRecord{"a", ""}},  // ad hoc
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=\nteam=T\n", std::nullopt},
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=a\nteam=T", std::nullopt},  // cut short
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=a\n", std::nullopt},
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=a\nteam=T\nextra=1\n", std::nullopt},
        {"QUILLMOOR-SIGNING-RECORD-V2\nidentifier=a\nteam=T\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CodeSigning::parseRecordText(c.text), c.record) << c.text;
    const SigningRecord record{"com.orvane.quillmoor", "QM7"};
    EXPECT_EQ(CodeSigning::parseRecordText(CodeSigning::recordText(record)), record);
}

TEST(Requirement, ParsesTheIdentifierAndTheLeafTeam) {
    const auto parsed = Requirement::parse(developerRequirement("com.orvane.quillmoor.helper", "QM7ORVANE2"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, "com.orvane.quillmoor.helper");
    EXPECT_EQ(parsed->teamID, "QM7ORVANE2");

    const auto teamOnly = Requirement::parse("anchor apple generic and certificate leaf[subject.OU] = TEAM");
    ASSERT_TRUE(teamOnly);
    EXPECT_EQ(teamOnly->identifier, std::nullopt);
    EXPECT_EQ(teamOnly->teamID, "TEAM");
    EXPECT_EQ(Requirement::parse("identifier \"we\\\"ird\"")->identifier, "we\"ird");
}

TEST(Requirement, RefusesWhatItCannotCheck) {
    for (const char* text : {
             "",
             "anchor apple generic",                                    // names nobody
             "identifier \"a\" or identifier \"b\"",
             "identifier \"a\" and (certificate leaf[subject.OU] = \"T\")",
             "identifier \"a\" and info[CFBundleVersion] = \"1\"",
             "identifier \"unterminated",
             "identifier \"a\" and /* open comment",
             "identifier \"a\" and certificate 1[subject.OU] = \"T\"",  // the team is the leaf's
             "identifier \"a\" and identifier \"b\"",
             "identifier \"a\" and",
             "identifier",
         }) {
        EXPECT_EQ(Requirement::parse(text), std::nullopt) << text;
        EXPECT_FALSE(CodeSigning::satisfies(SigningRecord{"a", "T"}, text)) << text;
    }
}

TEST(Requirement, MatchesIdentifierAndTeamExactly) {
    const std::string requirement = developerRequirement("com.orvane.quillmoor", "QM7");
    struct Case { SigningRecord record; bool satisfied; };
    const Case cases[] = {
        {{"com.orvane.quillmoor", "QM7"}, true},
        {{"com.orvane.quillmoor.helper", "QM7"}, false},
        {{"com.orvane.quillmoor", "QM8"}, false},
        {{"com.orvane.quillmoor", "qm7"}, false},
        {{"com.orvane.quillmoor", ""}, false},  // ad hoc signed
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeSigning::satisfies(c.record, requirement), c.satisfied) << c.record.identifier << " " << c.record.teamID;
}

TEST(SignedExecutable, ReadsTheRecordTheBuildEmbedded) {
    const auto record = CodeSigning::recordOfExecutable(signedProgram);
    ASSERT_TRUE(record) << signedProgram;
    EXPECT_EQ(record->identifier, std::string(QUILLMOOR_BUNDLE_ID) + ".sim");
    EXPECT_FALSE(record->teamID.empty());
    // This test program is not signed.
    EXPECT_EQ(CodeSigning::ownRecord(), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfExecutable("/proc/self/exe"), std::nullopt);
}

TEST(SignedExecutable, DoesNotCountWhenOthersCouldModifyIt) {
    TempHome home;
    const auto folder = home.root() / "bundle";
    std::filesystem::create_directories(folder);
    ::chmod(home.root().c_str(), 0700);
    ::chmod(folder.c_str(), 0755);
    const auto copy = folder / "program";
    std::filesystem::copy_file(signedProgram, copy);
    const auto link = home.root() / "link";
    std::filesystem::create_symlink(copy, link);

    struct Case { mode_t file; mode_t folder; bool counts; };
    const Case cases[] = {
        {0755, 0755, true},
        {0775, 0755, false},   // group-writable file
        {0757, 0755, false},   // world-writable file
        {0755, 0775, false},   // group-writable folder
        {0755, 0777, false},   // world-writable folder
        {0755, 01777, true},   // sticky folder: others cannot replace the file
    };
    for (const auto& c : cases) {
        ::chmod(copy.c_str(), c.file);
        ::chmod(folder.c_str(), c.folder);
        EXPECT_EQ(CodeSigning::recordOfExecutable(copy).has_value(), c.counts) << std::oct << c.file << " " << c.folder;
        EXPECT_EQ(CodeSigning::recordOfExecutable(link).has_value(), c.counts) << "through a symbolic link";
    }
    ::chmod(folder.c_str(), 0755);
}

TEST(SignedExecutable, DamagedOrForeignFilesHaveNoRecord) {
    TempHome home;
    const auto whole = FileManager::readFile(signedProgram, std::size_t{1} << 30);
    ASSERT_TRUE(whole);
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"text", "#!/bin/sh\necho QUILLMOOR-SIGNING-RECORD-V1\n"},
        {"header-only", whole->substr(0, 64)},
        {"truncated", whole->substr(0, whole->size() / 2)},
    };
    for (const auto& [name, contents] : files) {
        const auto path = home.root() / name;
        ASSERT_TRUE(FileManager::writeAtomically(path, contents, 0755));
        EXPECT_EQ(CodeSigning::recordOfExecutable(path), std::nullopt) << name;
    }
    EXPECT_EQ(CodeSigning::recordOfExecutable(home.root() / "absent"), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfExecutable(home.root()), std::nullopt);  // a folder
}

TEST(SignedProcess, UnsignedOrVanishedProcessesHaveNoRecord) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(CodeSigning::recordOfProcess(child), std::nullopt);  // runs this unsigned program
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(CodeSigning::recordOfProcess(child), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfProcess(0), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfProcess(-1), std::nullopt);
}

}  // namespace
