#pragma once

// The SMC of the simulated Mac: a table of keys (type, size, bytes) kept in
// one file of the simulated Mac's state directory, shared by every process
// under an exclusive file lock. Fans follow their target only in manual
// mode; reads can lag behind writes; failures can be injected.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Sim {

struct SMCKeyEntry {
    std::string type;            // four characters, e.g. "flt ", "ui8 "
    std::vector<uint8_t> bytes;  // as many as the key's size
    bool operator==(const SMCKeyEntry&) const = default;
};

// Faults of single keys; the service, its opening and every call can fail
// through the simulated Mac's failure points ("smc.lookup", "smc.open",
// "smc.call").
struct SMCFaults {
    std::set<std::string> failingReads;   // reads of these keys fail in the kernel
    std::set<std::string> failingWrites;  // writes answer a non-zero result byte
    std::set<std::string> ignoredWrites;  // writes answer success and change nothing
    bool operator==(const SMCFaults&) const = default;
};

struct SMCState {
    std::map<std::string, SMCKeyEntry> keys;
    // The speed each fan runs at under the system's own control.
    std::map<int, double> systemRPM;
    SMCFaults faults;
    // After a write, this many reads of the key still show the old bytes.
    int readBackLag = 0;
    struct Pending {
        std::vector<uint8_t> bytes;
        int reads = 0;
        bool operator==(const Pending&) const = default;
    };
    std::map<std::string, Pending> pending;

    bool operator==(const SMCState&) const = default;

    // A laptop with the MagSafe light and `fans` fans (0 to 10) whose speed
    // keys are single-precision floats.
    static SMCState standardMac(int fans = 2);

    void setFloat(const std::string& key, float value);
    std::optional<double> number(const std::string& key) const;
};

namespace SimulatedSMC {

// Result bytes of an exchange.
inline constexpr uint8_t resultSuccess = 0;
inline constexpr uint8_t resultKeyNotFound = 0x84;
inline constexpr uint8_t resultRefused = 0x82;
inline constexpr uint8_t resultBadSize = 0x85;
inline constexpr uint8_t resultBadCommand = 0x86;

// The state as it is now (the standard Mac until something was stored).
SMCState snapshot();
void reset(const SMCState& state);
// Reads, changes and stores the state under the lock, so that concurrent
// changes from several processes are never lost.
void update(const std::function<void(SMCState&)>& change);

// One 80-byte exchange of the AppleSMC user client, the SMC's side. Nothing
// when the kernel call fails (`output` is then untouched); otherwise what
// the exchange changed ("writeKey ACLC 04"), empty when nothing changed.
std::optional<std::string> exchange(const uint8_t* input, uint8_t* output);

}  // namespace SimulatedSMC

}  // namespace Sim
