#pragma once

// Code signing: every program we build carries a signing record (section
// ".quillsig": identifier and team), sealed at build time with a digest of
// the executable's other bytes and the build's Ed25519 signature over both
// (SignedImage.h). A record counts only when that digest matches the file it
// is read from and the signature verifies with the public key compiled into
// this build, so a record copied onto other code, or code changed after
// signing, counts for nothing. It also counts only when the executable cannot
// be modified by other users: neither the file nor any folder above it may be
// writable by group or others (a sticky folder such as /tmp is fine, since
// others cannot replace what is in it), and the file must still be the one
// at its path (a replaced, "(deleted)" executable does not count).
//
// As the hardened runtime does for signed code, a signed program refuses the
// dynamic loader's injection variables and cannot be traced by other
// processes of its user (`enforceHardenedRuntime`), and a peer check counts a
// process that is traced or was started with such a variable as not signed
// (`mayBeInjected`).
//
// Requirements are the platform's requirement texts; the identifier and the
// leaf certificate's organisational unit (the team) are what is checked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace CodeSigning {

struct SigningRecord {
    std::string identifier;
    std::string teamID;
    bool operator==(const SigningRecord&) const = default;
};

// The record embedded in an executable file; nothing when the file cannot
// be read, holds no sealed record that verifies, or could be modified by
// others.
std::optional<SigningRecord> recordOfExecutable(const std::filesystem::path& executable);
// The running process's own record (read from /proc/self/exe).
std::optional<SigningRecord> ownRecord();
// The record of a running process, read from the executable the kernel
// reports for it (/proc/<pid>/exe); nothing for a process that is gone or
// whose executable was replaced or deleted since it started.
//
// A process that is not dumpable hides its /proc files from other processes
// of its user; it can still open its own memory map and environment and pass
// them on (`Attestation`). Where its executable link cannot be read, the
// record is read from the executable its own memory map names, and only
// while that map is still the one of the running program (a process that
// exec'd since has another).
struct Attestation {
    int maps = -1;
    int environment = -1;
};
std::optional<SigningRecord> recordOfProcess(pid_t pid, const Attestation& attestation = {});
// This process's own attestation; the caller closes the descriptors.
Attestation openOwnAttestation();

// The dynamic loader's variables that put other code into a program.
inline constexpr const char* injectionVariables[] = {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH"};

// First thing in a signed program's main: started with an injection
// variable, it starts itself again without them (once; still there after
// that, it refuses to run), then marks itself not dumpable, so that other
// processes of its user cannot attach to it or write into its memory.
void enforceHardenedRuntime(char** argv);

// Whether code may have been put into a running process: it is being traced,
// or its environment (read from /proc, or from its attestation) holds an
// injection variable. A process that is gone counts as injected.
bool mayBeInjected(pid_t pid, const Attestation& attestation = {});

// A parsed requirement. Clauses are joined by "and"; "identifier" and
// "certificate leaf[subject.OU]" are checked, "anchor apple generic" and
// "certificate ...[field.<oid>]" marker clauses are accepted as met by a
// signing record. Anything else (or, not, parentheses, other clauses) makes
// the text unparseable, and an unparseable requirement is never satisfied.
struct Requirement {
    std::optional<std::string> identifier;
    std::optional<std::string> teamID;

    static std::optional<Requirement> parse(std::string_view text);
    bool isSatisfiedBy(const SigningRecord& record) const;
};

// Whether `record` satisfies the requirement text.
bool satisfies(const SigningRecord& record, std::string_view requirementText);

}  // namespace CodeSigning
