/*
 * Checks how a signing record is parsed, matched against a requirement text and tied to the file
 * or process that carries it. Files are copied into a temporary home, where SigningForgery alters
 * or reseals them; a record that does not count comes back as nullopt, the same as no record at
 * all. Library validation is fed hand-built memory-map lines, so each case can pair a file, a path
 * and permissions freely. The process tests fork children that run this unsigned test program,
 * then let them exec or die.
 */
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SignedImage.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Sim/Process.h"
#include "SigningForgery.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using CodeSigning::Requirement;
using CodeSigning::SigningRecord;
namespace Image = CodeSigning::Image;

// A program the build signs (its record: identifier <bundle id>.sim).
const std::filesystem::path signedProgram = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/quillmoor-sim";

// Builds a requirement with comments and certificate-field clauses around the two parts that
// Requirement keeps, the identifier and the leaf's team. Both arguments go between quotes
// unescaped, so they must contain neither quotes nor backslashes.
std::string developerRequirement(const std::string& identifier, const std::string& team) {
    return "identifier \"" + identifier +
           "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */"
           " and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */"
           " and certificate leaf[subject.OU] = \"" + team + "\"";
}

TEST(SigningRecord, ParsesOnlyTheSealedFormat) {
    // parseSealed judges only the form of a record. Whether the digest and signature fit a program
    // is decided by recordOfExecutable, so values of the right length are enough here.
    const std::string digest(64, 'a'), signature(128, '0');
    const std::string head = "QUILLMOOR-SIGNING-RECORD-V2\nidentifier=com.x.app\nteam=T1\n";
    const std::string whole = head + "digest=" + digest + "\nsignature=" + signature + "\n";
    struct Case { std::string text; bool sealed; };
    // The digest must be exactly 64 lower-case hex digits: substr(1) leaves 63 and 'A' is upper
    // case, and both are refused. Zero bytes after the record are accepted because the section is
    // larger than the text, but one other byte after them is not.
    const Case cases[] = {
        {whole, true},
        {whole + std::string(100, '\0'), true},                     // the section's room
        {whole + std::string(3, '\0') + "x", false},                 // bytes after the record
        {head, false},                                               // not sealed yet
        {head + "digest=" + digest + "\n", false},
        {head + "digest=" + digest.substr(1) + "\nsignature=" + signature + "\n", false},
        {head + "digest=" + std::string(64, 'A') + "\nsignature=" + signature + "\n", false},
        {head + "signature=" + signature + "\ndigest=" + digest + "\n", false},  // out of order
        {whole + "extra=1\n", false},
        {whole.substr(0, whole.size() - 1), false},                  // cut short
        {"QUILLMOOR-SIGNING-RECORD-V1\nidentifier=com.x.app\nteam=T1\n", false},
        {"QUILLMOOR-SIGNING-RECORD-V2\nidentifier=\nteam=T1\ndigest=" + digest + "\nsignature=" + signature + "\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Image::parseSealed(c.text).has_value(), c.sealed) << c.text;
    const auto parsed = Image::parseSealed(whole);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, "com.x.app");
    EXPECT_EQ(parsed->teamID, "T1");
    // sealedText must give back the same bytes that were parsed, field order and final newline
    // included.
    EXPECT_EQ(Image::sealedText(*parsed), whole);
    // The signing tool reads the identity from either form.
    EXPECT_EQ(Image::identityOf(head + std::string(8, '\0')), (std::pair<std::string, std::string>{"com.x.app", "T1"}));
    EXPECT_EQ(Image::identityOf(whole), (std::pair<std::string, std::string>{"com.x.app", "T1"}));
}

TEST(Requirement, ParsesTheIdentifierAndTheLeafTeam) {
    const auto parsed = Requirement::parse(developerRequirement("com.orvane.quillmoor.helper", "QM7ORVANE2"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, "com.orvane.quillmoor.helper");
    EXPECT_EQ(parsed->teamID, "QM7ORVANE2");

    const auto teamOnly = Requirement::parse("anchor apple generic and certificate leaf[subject.OU] = TEAM");
    ASSERT_TRUE(teamOnly);
    // An identifier the text does not mention stays nullopt, not an empty string, so it sets no
    // condition. The team may also stand without quotes, as here.
    EXPECT_EQ(teamOnly->identifier, std::nullopt);
    EXPECT_EQ(teamOnly->teamID, "TEAM");
    // Past the C++ escapes, the parser sees "we\"ird" and turns the backslash and quote into a
    // plain quote.
    EXPECT_EQ(Requirement::parse("identifier \"we\\\"ird\"")->identifier, "we\"ird");
}

TEST(Requirement, RefusesWhatItCannotCheck) {
    // One clause that cannot be checked refuses the whole text. Skipping it instead would admit
    // programs that the full requirement excludes.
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
        // The record carries the identifier "a" and team "T" that several of these texts name, so
        // a false here comes from refusing the text and not from a mismatch.
        EXPECT_FALSE(CodeSigning::satisfies(SigningRecord{"a", "T"}, text)) << text;
    }
}

TEST(Requirement, MatchesIdentifierAndTeamExactly) {
    const std::string requirement = developerRequirement("com.orvane.quillmoor", "QM7");
    struct Case { SigningRecord record; bool satisfied; };
    // The second case begins with the required identifier and still fails, so no prefix counts;
    // "qm7" against "QM7" shows that case matters as well.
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
    // The path is a symbolic link to the running test program, so reading by path agrees with
    // ownRecord().
    EXPECT_EQ(CodeSigning::recordOfExecutable("/proc/self/exe"), std::nullopt);
}

// The record counts only on the code it was sealed with.
TEST(SignedExecutable, ARecordOnOtherCodeOrChangedCodeCountsForNothing) {
    TempHome home;
    const auto dir = home.root() / "bin";
    // Another signed program of this build, and a program the build never
    // signed (the record is added as a new section).
    const auto other = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/tools/pmset";
    const auto unsignedProgram = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/quillmoor-codesign";
    // The first argument supplies the code, the second the record and the third names the result.
    // The record itself is genuine in both copies, so only its tie to the sealed code can rule it
    // out.
    ASSERT_TRUE(SigningForgery::withCopiedRecord(unsignedProgram, signedProgram, dir / "copied-onto-unsigned"));
    ASSERT_TRUE(SigningForgery::withCopiedRecord(other, signedProgram, dir / "copied-onto-other"));
    ASSERT_TRUE(SigningForgery::withOneByteChanged(signedProgram, dir / "one-byte-changed"));
    for (const char* name : {"copied-onto-unsigned", "copied-onto-other", "one-byte-changed"})
        EXPECT_EQ(CodeSigning::recordOfExecutable(dir / name), std::nullopt) << name;

    // A byte-for-byte copy is the same code; the build's key may seal it
    // under another identity, and only then does that identity count.
    const auto copy = dir / "copy";
    std::filesystem::copy_file(signedProgram, copy);
    // The copy has another path and inode, so the seal depends on the contents and not on where
    // the file lies.
    EXPECT_EQ(CodeSigning::recordOfExecutable(copy), CodeSigning::recordOfExecutable(signedProgram));
    ASSERT_TRUE(SigningForgery::resealed(copy, "com.example.other", "ZZ9OTHERS1"));
    EXPECT_EQ(CodeSigning::recordOfExecutable(copy), (SigningRecord{"com.example.other", "ZZ9OTHERS1"}));
    // Passing nullopt twice keeps the identity and renews only the seal. That the changed file
    // then counts shows it was the stale seal, not a damaged file, that ruled it out above.
    ASSERT_TRUE(SigningForgery::resealed(dir / "one-byte-changed", std::nullopt, std::nullopt));
    EXPECT_TRUE(CodeSigning::recordOfExecutable(dir / "one-byte-changed"));
}

TEST(SignedExecutable, DoesNotCountWhenOthersCouldModifyIt) {
    TempHome home;
    const auto folder = home.root() / "bundle";
    std::filesystem::create_directories(folder);
    ::chmod(home.root().c_str(), 0700);
    ::chmod(folder.c_str(), 0755);
    const auto copy = folder / "program";
    std::filesystem::copy_file(signedProgram, copy);
    // The link lies in the 0700 home folder, outside the folder whose mode changes. A verdict that
    // looked at the link's own folder would stay the same in every case.
    const auto link = home.root() / "link";
    std::filesystem::create_symlink(copy, link);

    // Both modes matter: whoever can write to the folder can replace a 0755 file by renaming
    // another over it, without ever writing to the file.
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
    // The read is capped at 1 GiB (1 << 30 bytes).
    const auto whole = FileManager::readFile(signedProgram, std::size_t{1} << 30);
    ASSERT_TRUE(whole);
    // The text case contains a record's heading but is no ELF file, so searching for the words
    // would not be enough. 64 bytes are exactly the header of a 64-bit ELF file, whose offsets
    // then lead past the end of the data; the reader has to check them against the file's size.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"text", "#!/bin/sh\necho QUILLMOOR-SIGNING-RECORD-V1\n"},
        {"header-only", whole->substr(0, 64)},
        {"truncated", whole->substr(0, whole->size() / 2)},
    };
    for (const auto& [name, contents] : files) {
        const auto path = home.root() / name;
        // Mode 0755 leaves the contents as the reason for the missing record, since a file
        // writable by others would be ruled out anyway.
        ASSERT_TRUE(FileManager::writeAtomically(path, contents, 0755));
        EXPECT_EQ(CodeSigning::recordOfExecutable(path), std::nullopt) << name;
    }
    EXPECT_EQ(CodeSigning::recordOfExecutable(home.root() / "absent"), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfExecutable(home.root()), std::nullopt);  // a folder
}

// Library validation over a memory map: code counts when it is the
// program's own file, or a file only root can change in folders only root
// can write; any other file-backed executable mapping is foreign.
TEST(LibraryValidation, TakesOnlyTheProgramsOwnCodeAndRootsLibraries) {
    TempHome home;
    // A system library this test runs with, and a copy in a folder of its own user.
    std::string system;
    {
        // Takes the first executable mapping of libc from this process's own map, so the test
        // finds the library wherever the system keeps it. The path is whatever follows the first
        // slash of the line.
        std::ifstream maps("/proc/self/maps");
        for (std::string l; std::getline(maps, l) && system.empty();)
            if (l.find(" r-xp ") != std::string::npos && l.find("/libc.so") != std::string::npos) system = l.substr(l.find('/'));
    }
    ASSERT_FALSE(system.empty());
    const auto copy = home.root() / "lib/libc.so.6";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(system, copy);
    struct stat systemFile {}, copyFile {};
    ASSERT_EQ(::stat(system.c_str(), &systemFile), 0);
    ASSERT_EQ(::stat(copy.c_str(), &copyFile), 0);
    // Writes one line in the format of /proc/<pid>/maps: device numbers in hex, the inode in
    // decimal. The path is separate from the stat data, so a case can show one file's path over
    // another file's inode.
    auto line = [](const char* perms, const struct stat& st, const std::string& path) {
        char text[1024];
        std::snprintf(text, sizeof text, "7f0000000000-7f0000001000 %s 00000000 %02x:%02x %llu                %s\n", perms,
                      major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino), path.c_str());
        return std::string(text);
    };
    struct Case {
        const char* what;
        std::string maps;
        bool ownIsTheCopy;
        std::optional<std::string> foreign;
    };
    // A foreign mapping is reported by the path its line shows, including a " (deleted)" ending.
    // Only executable mappings with a file behind them are judged, so r--p and anonymous code
    // pass. The case with three lines shows that the scan goes on after a good line. A complete
    // line that cannot be read refuses the map, while a last line without its newline is ignored.
    const Case cases[] = {
        {"the program's own file", line("r-xp", copyFile, copy), true, std::nullopt},
        {"a system library", line("r-xp", systemFile, system), false, std::nullopt},
        {"a library in a folder of its user", line("r-xp", copyFile, copy), false, copy.string()},
        {"that file mapped as data", line("r--p", copyFile, copy), false, std::nullopt},
        {"anonymous code", "7f0000000000-7f0000001000 r-xp 00000000 00:00 0 \n", false, std::nullopt},
        {"a system library deleted since", line("r-xp", systemFile, system + " (deleted)"), false, system + " (deleted)"},
        {"a path that is not the mapped file", line("r-xp", copyFile, system), false, system},
        {"after root's code, one of its user",
         line("r-xp", systemFile, system) + line("r-xp", copyFile, copy) + line("r-xp", systemFile, system), false,
         copy.string()},
        {"a line that is no mapping", "not a mapping\n", false, "a map that cannot be read"},
        {"a line without its inode", "7f0000000000-7f0000001000 r-xp 00000000 08:01\n", false, "a map that cannot be read"},
        {"a last line cut short", line("r-xp", systemFile, system) + "7f0000001000-7f00", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Device 0 with inode 0 matches none of the mapped files, so the exception for the
        // program's own file applies only where ownIsTheCopy is set.
        const dev_t device = c.ownIsTheCopy ? copyFile.st_dev : 0;
        const ino_t inode = c.ownIsTheCopy ? copyFile.st_ino : 0;
        EXPECT_EQ(CodeSigning::foreignCode(c.maps, device, inode), c.foreign) << c.what;
    }
}

// A library of the program's team counts as its own code only where its
// record counts, on the very file that is mapped.
TEST(LibraryValidation, TakesALibraryOfTheProgramsTeamOnlyOnItsSealedFile) {
    TempHome home;
    const auto built = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Frameworks/quillmoor-https.so";
    // The team is read from the built library itself, so the test holds whichever team the build
    // signs with.
    const auto team = CodeSigning::recordOfExecutable(built);
    ASSERT_TRUE(team) << built;
    const auto folder = home.root() / "Frameworks";
    std::filesystem::create_directories(folder);
    ::chmod(home.root().c_str(), 0700);
    const auto sealed = folder / "sealed.so", otherTeam = folder / "other-team.so", changed = folder / "changed.so";
    std::filesystem::copy_file(built, sealed);
    std::filesystem::copy_file(built, otherTeam);
    // Only the team changes and the seal is renewed, so this copy has a valid record and can be
    // refused for its team alone.
    ASSERT_TRUE(SigningForgery::resealed(otherTeam, std::nullopt, "ZZ9OTHERS1"));
    ASSERT_TRUE(SigningForgery::withOneByteChanged(built, changed));
    const auto open = folder / "open";
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0777);
    // The same bytes as sealed.so, so the 0777 folder is all that sets the two apart.
    std::filesystem::copy_file(built, open / "sealed.so");

    // `file` supplies the device and inode, `shown` the path. They differ in one case, where the
    // path leads to a sealed library but the inode is that of the changed one.
    auto line = [](const std::filesystem::path& file, const std::filesystem::path& shown) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        char text[1024];
        std::snprintf(text, sizeof text, "7f0000000000-7f0000001000 r-xp 00000000 %02x:%02x %llu                %s\n",
                      major(st.st_dev), minor(st.st_dev), static_cast<unsigned long long>(st.st_ino), shown.c_str());
        return std::string(text);
    };
    struct Case {
        const char* what;
        std::string maps;
        std::optional<std::string> team;
        bool foreign;
    };
    // The first three cases use the same map line and vary only the program's team: its own team
    // accepts the library, no team or another team makes it foreign.
    const Case cases[] = {
        {"sealed for the program's team", line(sealed, sealed), team->teamID, false},
        {"with no team to take", line(sealed, sealed), std::nullopt, true},
        {"for a program of another team", line(sealed, sealed), "ZZ9OTHERS1", true},
        {"sealed for another team", line(otherTeam, otherTeam), team->teamID, true},
        {"changed since it was sealed", line(changed, changed), team->teamID, true},
        {"the sealed file's path on another mapped file", line(changed, sealed), team->teamID, true},
        {"in a folder others may write to", line(open / "sealed.so", open / "sealed.so"), team->teamID, true},
    };
    // The zero device and inode rule out the own-file exception, which leaves the library's record
    // to decide.
    for (const auto& c : cases)
        EXPECT_EQ(CodeSigning::foreignCode(c.maps, 0, 0, c.team).has_value(), c.foreign) << c.what;
}

// The per-message check notices that the checked process exec'd another
// program or exited, though its pid and start time stay what they were.
TEST(CheckedProcess, NoticesAnExecAndAnExit) {
    const auto requirement = Requirement::parse(developerRequirement("com.example.app", "T1"));
    ASSERT_TRUE(requirement);
    // The pipe holds the child in read() until the parent has checked it, so the exec cannot come
    // before the first check.
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit if the exec does not happen, so it never returns into the
    // test runner or flushes output buffers copied from the parent.
    if (child == 0) {
        char c;
        if (::read(go[0], &c, 1) == 1) ::execl("/bin/sleep", "sleep", "10", nullptr);
        ::_exit(1);
    }
    // Read before the exec and used again afterwards: exec keeps both the pid and the start time,
    // so these two alone cannot reveal the new program.
    const auto started = Sim::processStartTime(child);
    ASSERT_TRUE(started);
    CodeSigning::CheckedProcess process(child, *started, {});
    EXPECT_EQ(process.check(*requirement), CodeSigning::Refusal::notSigned);  // this unsigned program
    // A refused check still records what the process was running, so unchanged() has something to
    // compare with.
    EXPECT_TRUE(process.unchanged());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    bool noticed = false;
    // The write only wakes the child and the exec follows at some later moment, so this polls up
    // to 1000 times, 2 ms apart, about 2 s in all.
    for (int i = 0; i < 1000 && !noticed; ++i) {
        noticed = !process.unchanged();
        if (!noticed) ::usleep(2000);
    }
    EXPECT_TRUE(noticed);
    // The start time is still equal, so the change was noticed by other means.
    EXPECT_EQ(Sim::processStartTime(child), started);
    EXPECT_EQ(process.check(*requirement), CodeSigning::Refusal::gone);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(go[0]);
    ::close(go[1]);
    // The child has been reaped by now, so its pid and start time describe no running process. A
    // new object has to report that on its first check, with no earlier one to compare against.
    CodeSigning::CheckedProcess exited(child, *started, {});
    EXPECT_EQ(exited.check(*requirement), CodeSigning::Refusal::gone);
    EXPECT_FALSE(exited.unchanged());
}

TEST(SignedProcess, UnsignedOrVanishedProcessesHaveNoRecord) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // After fork the child still runs the parent's executable, so it has no record either.
    EXPECT_EQ(CodeSigning::recordOfProcess(child), std::nullopt);  // runs this unsigned program
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // waitpid has removed the child entirely; after the kill alone its pid would remain as a
    // zombie.
    EXPECT_EQ(CodeSigning::recordOfProcess(child), std::nullopt);
    // 0 and -1 are not the pid of any single process, and must give nullopt like a vanished one.
    EXPECT_EQ(CodeSigning::recordOfProcess(0), std::nullopt);
    EXPECT_EQ(CodeSigning::recordOfProcess(-1), std::nullopt);
}

}  // namespace
