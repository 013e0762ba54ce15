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
// dynamic loader's injection variables and code that is neither its own nor
// root's, and cannot be traced by other processes of its user
// (`enforceHardenedRuntime`); a peer check refuses a process that is traced,
// was started with such a variable, has such code mapped, or runs in another
// user or pid namespace, where the kernel lets a sender name another pid as
// its own (`CheckedProcess`).
//
// Requirements are the platform's requirement texts; the identifier and the
// leaf certificate's organisational unit (the team) are what is checked.

#include <filesystem>
#include <cstdint>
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
// The record of the file open on `fd`, found at `canonical` (a real path,
// whose folders are checked); for a library checked before it is loaded
// from that descriptor.
std::optional<SigningRecord> recordOfOpenFile(int fd, const std::filesystem::path& canonical);
// The running process's own record (read from /proc/self/exe).
std::optional<SigningRecord> ownRecord();
// The record of a running process, read from the executable the kernel
// reports for it (/proc/<pid>/exe); nothing for a process that is gone or
// whose executable was replaced or deleted since it started.
//
// A process that is not dumpable hides its /proc files from other processes
// of its user; it can still open its own memory map, environment and
// auxiliary vector and pass them on (`Attestation`; the last two only before
// it stops being dumpable). Where its executable link cannot be read, the
// executable is the file its memory map shows at the program headers'
// address the kernel put in its auxiliary vector at exec, and only while
// that map is still the one of the running program (a process that exec'd
// since has another).
struct Attestation {
    int maps = -1;
    int environment = -1;
    int auxv = -1;
};
std::optional<SigningRecord> recordOfProcess(pid_t pid, const Attestation& attestation = {});
// This process's own attestation; the caller closes the descriptors.
Attestation openOwnAttestation();
// Which of the /proc files of `pid` the descriptor `fd` is open on: "maps",
// "environ" or "auxv"; nothing for any other file.
std::optional<std::string> procFileOf(int fd, pid_t pid);

// The dynamic loader's variables that put other code into a program.
inline constexpr const char* injectionVariables[] = {"LD_PRELOAD", "LD_AUDIT", "LD_LIBRARY_PATH"};

// First thing in a signed program's main: started with an injection
// variable, it starts itself again without them (once; still there after
// that, it refuses to run). Then, as library validation does, it refuses to
// run with code mapped in that is neither its own file nor a library only
// root can change (`foreignCode`), and marks itself not dumpable, so that
// other processes of its user cannot attach to it or write into its memory.
void enforceHardenedRuntime(char** argv);

// Library validation over a memory map (the text of /proc/<pid>/maps): the
// first file-backed executable mapping that is neither the program's own
// file (`device`, `inode`) nor a file owned by root, writable by nobody
// else, in folders the same holds for; its path as the map shows it.
// Nothing when all code is the program's or root's. With `team`, a library
// whose record counts (as for an executable) and names that team is the
// program's too, as library validation takes code of the program's team.
std::optional<std::string> foreignCode(std::string_view maps, dev_t device, ino_t inode,
                                       const std::optional<std::string>& team = std::nullopt);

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

// Why a process is not taken as a peer.
enum class Refusal {
    gone,              // exited, or no longer the process it was
    notSigned,         // no record that counts, or one the requirement refuses
    otherNamespace,    // in another user or pid namespace than this process
    traced,            // a tracer is attached
    injectionVariable, // its environment holds a loader injection variable
    foreignCode,       // code mapped in that is neither its own nor root's
};
const char* describe(Refusal refusal);

// A peer process, checked against a requirement: the whole check once per
// connection and whenever the caller asks again, the cheap one per message.
// Its costly part (the record of the executable, verified from its bytes and
// the folders above it) is kept per pid, start time and executable (device,
// inode, size, times), so it is done again only when one of them changes.
class CheckedProcess {
public:
    // `startTime` is the process's start time when it connected; `passed`
    // what it passed of itself, taken over.
    CheckedProcess(pid_t pid, std::uint64_t startTime, Attestation passed);
    ~CheckedProcess();
    CheckedProcess(const CheckedProcess&) = delete;
    CheckedProcess& operator=(const CheckedProcess&) = delete;

    // Nothing when the process satisfies `requirement`, shares this
    // process's user and pid namespaces, is not traced, holds no injection
    // variable where its environment can be read and has no foreign code
    // mapped; otherwise why not, with what was found in `detail`.
    std::optional<Refusal> check(const Requirement& requirement, std::string* detail = nullptr);
    // For each message, cheap: still the process that was checked, running
    // the program it ran then (its memory map, held open, still reads; it
    // does not once the process exited or exec'd).
    bool unchanged() const;

private:
    pid_t pid_;
    std::uint64_t startTime_;
    Attestation passed_;
    int ownMaps_ = -1;
};

}  // namespace CodeSigning
