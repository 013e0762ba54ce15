/*
 * Plays the SMC's side of an 80-byte exchange against a key table that lives in a JSON file. Every
 * entry point in the SimulatedSMC namespace takes the file lock first, then loads or stores the
 * whole state, so nothing is cached between calls and processes see each other's changes. A write
 * to a fan's mode or target key is followed by a settling step that recomputes the fan's speeds.
 * Code that turns speeds into key bytes must agree with SMCState::number on type and byte order.
 */
#include "Platform/SMC/SimulatedSMC.h"

#include "Platform/Sim/SimState.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Sim {
namespace {

using json = nlohmann::json;

// Least significant byte first: 1500.0f has the bits 0x44BB8000 and becomes 00 80 BB 44.
// SMCState::number reads it back in the same order.
std::vector<uint8_t> floatBytes(float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

std::string fanKey(int fan, const char* suffix) { return "F" + std::to_string(fan) + suffix; }

// ---- the file and its lock

class Locked : Sim::StateFileLock {
public:
    Locked() : Sim::StateFileLock("smc.lock") {}
};

std::filesystem::path statePath() { return Sim::stateDirectory() / "smc.json"; }

// JSON object names are strings, so fan numbers are written as text and fromJson turns them back
// with stoi. A field added here must be read there too, or it is lost at the next load.
json toJson(const SMCState& state) {
    json keys = json::object();
    for (const auto& [name, entry] : state.keys) keys[name] = {{"type", entry.type}, {"bytes", entry.bytes}};
    json rpm = json::object();
    for (const auto& [fan, speed] : state.systemRPM) rpm[std::to_string(fan)] = speed;
    json pending = json::object();
    for (const auto& [name, p] : state.pending) pending[name] = {{"bytes", p.bytes}, {"reads", p.reads}};
    const auto& f = state.faults;
    return {
        {"keys", keys},
        {"systemRPM", rpm},
        {"readBackLag", state.readBackLag},
        {"pending", pending},
        {"faults",
         {{"failingReads", f.failingReads}, {"failingWrites", f.failingWrites}, {"ignoredWrites", f.ignoredWrites}}},
    };
}

// Every field is required: a missing name, a wrong type or a fan name that doesn't start with a
// number throws, and the whole state is given up rather than half filled.
std::optional<SMCState> fromJson(const json& j) {
    try {
        SMCState state;
        for (const auto& [name, entry] : j.at("keys").items()) {
            state.keys[name] = {entry.at("type").get<std::string>(), entry.at("bytes").get<std::vector<uint8_t>>()};
        }
        for (const auto& [fan, speed] : j.at("systemRPM").items()) state.systemRPM[std::stoi(fan)] = speed.get<double>();
        state.readBackLag = j.at("readBackLag").get<int>();
        for (const auto& [name, p] : j.at("pending").items()) {
            state.pending[name] = {p.at("bytes").get<std::vector<uint8_t>>(), p.at("reads").get<int>()};
        }
        const auto& f = j.at("faults");
        state.faults.failingReads = f.at("failingReads").get<std::set<std::string>>();
        state.faults.failingWrites = f.at("failingWrites").get<std::set<std::string>>();
        state.faults.ignoredWrites = f.at("ignoredWrites").get<std::set<std::string>>();
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Caller holds the lock.
SMCState load() {
    std::ifstream in(statePath());
    if (!in) return SMCState::standardMac();
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return SMCState::standardMac();
    return fromJson(parsed).value_or(SMCState::standardMac());
}

// Caller holds the lock.
void store(const SMCState& state) {
    const auto path = statePath();
    const auto tmp = path.string() + ".tmp";
    {
        // The enclosing block closes the stream before the rename, so buffered text reaches the
        // temporary file first. The rename then replaces the old file in one step.
        std::ofstream out(tmp, std::ios::trunc);
        out << toJson(state).dump(1);
        if (!out) return;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
}

// ---- the SMC's behaviour

uint32_t readUInt32(const uint8_t* block, size_t offset) {
    return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
           uint32_t(block[offset + 3]) << 24;
}

void writeUInt32(uint8_t* block, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string keyName(uint32_t packed) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name.push_back(static_cast<char>((packed >> shift) & 0xFF));
    return name;
}

uint32_t packed(const std::string& code) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(i < code.size() ? code[i] : ' ');
    return value;
}

// Puts a speed into a key in the key's own type.
void setSpeed(SMCState& state, const std::string& key, double rpm) {
    auto it = state.keys.find(key);
    if (it == state.keys.end()) return;
    auto& entry = it->second;
    // Also turns NaN into 0, since the comparison inside std::max is then false and its first
    // argument wins. The integer cast below needs a non-negative value.
    rpm = std::max(0.0, rpm);
    if (entry.type == "flt " && entry.bytes.size() == 4) {
        entry.bytes = floatBytes(static_cast<float>(rpm));
    } else if ((entry.type == "fpe2" || entry.type == "ui16") && entry.bytes.size() == 2) {
        // fpe2 counts in quarters, high byte first: 1500 is stored as 6000, bytes 17 70. The cap
        // keeps the number within two bytes, which limits fpe2 to 16383.75.
        const auto n = static_cast<uint32_t>(std::min(65535.0, entry.type == "fpe2" ? rpm * 4 : rpm));
        entry.bytes = {uint8_t(n >> 8), uint8_t(n)};
    }
}

struct FanKey {
    int fan;
    std::string suffix;
};

// Only one-digit fan numbers fit a four-character key, so the ten fans standardMac allows, 0 to 9,
// are all that can be named.
std::optional<FanKey> parseFanKey(const std::string& key) {
    if (key.size() != 4 || key[0] != 'F' || key[1] < '0' || key[1] > '9') return std::nullopt;
    return FanKey{key[1] - '0', key.substr(2)};
}

// Either spelling of the mode key is accepted, "Md" first; a mode key that isn't one byte long
// counts as absent.
std::optional<uint8_t> fanMode(const SMCState& state, int fan) {
    for (const char* suffix : {"Md", "md"}) {
        auto it = state.keys.find(fanKey(fan, suffix));
        if (it != state.keys.end() && it->second.bytes.size() == 1) return it->second.bytes[0];
    }
    return std::nullopt;
}

// What the firmware does after a key changed: a fan in automatic mode runs
// at its system speed and shows it as its target; a fan in manual mode runs
// at its target, within its maximum.
void settleFan(SMCState& state, int fan) {
    const auto mode = fanMode(state, fan);
    if (!mode) return;
    const std::string target = fanKey(fan, "Tg");
    if (*mode == 0) {
        const double rpm = state.systemRPM.count(fan) ? state.systemRPM[fan] : state.number(fanKey(fan, "Mn")).value_or(0);
        setSpeed(state, target, rpm);
        setSpeed(state, fanKey(fan, "Ac"), rpm);
        return;
    }
    double rpm = state.number(target).value_or(0);
    // Only the actual speed is capped. With a maximum of 6000, a target of 9000 stays 9000 and the
    // fan shows 6000.
    if (auto maximum = state.number(fanKey(fan, "Mx"))) rpm = std::min(rpm, *maximum);
    setSpeed(state, fanKey(fan, "Ac"), rpm);
}

}  // namespace

SMCState SMCState::standardMac(int fans) {
    fans = std::clamp(fans, 0, 10);
    SMCState state;
    state.keys["ACLC"] = {"ui8 ", {0}};
    state.keys["FNum"] = {"ui8 ", {static_cast<uint8_t>(fans)}};
    for (int fan = 0; fan < fans; ++fan) {
        state.keys[fanKey(fan, "Md")] = {"ui8 ", {0}};
        state.systemRPM[fan] = 1500 + 100 * fan;
        state.setFloat(fanKey(fan, "Tg"), static_cast<float>(state.systemRPM[fan]));
        state.setFloat(fanKey(fan, "Ac"), static_cast<float>(state.systemRPM[fan]));
        state.setFloat(fanKey(fan, "Mn"), 1200);
        state.setFloat(fanKey(fan, "Mx"), 6000);
    }
    return state;
}

void SMCState::setFloat(const std::string& key, float value) { keys[key] = {"flt ", floatBytes(value)}; }

// Gives nothing for a missing key, an unhandled type or a byte count that doesn't match the type.
// Only "flt " is low byte first; fpe2 and ui16 are high byte first, so fpe2 bytes 17 70 give 6000
// / 4 = 1500.
std::optional<double> SMCState::number(const std::string& key) const {
    auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    const auto& b = it->second.bytes;
    const auto& type = it->second.type;
    if (type == "flt " && b.size() == 4) {
        return std::bit_cast<float>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    if (type == "fpe2" && b.size() == 2) return (uint32_t(b[0]) << 8 | b[1]) / 4.0;
    if (type == "ui16" && b.size() == 2) return uint32_t(b[0]) << 8 | b[1];
    if (type == "ui8 " && b.size() == 1) return b[0];
    return std::nullopt;
}

namespace SimulatedSMC {

SMCState snapshot() {
    Locked lock;
    return load();
}

void reset(const SMCState& state) {
    Locked lock;
    store(state);
}

void update(const std::function<void(SMCState&)>& change) {
    Locked lock;
    SMCState state = load();
    change(state);
    store(state);
}

// Both blocks must be 80 bytes long. Offsets used: key 0, size 28, type 32, result 40, command 42,
// data 48. A problem the SMC itself reports goes into the result byte and still returns a value.
std::optional<std::string> exchange(const uint8_t* input, uint8_t* output) {
    Locked lock;
    SMCState state = load();
    // Kept to tell whether anything needs storing. Even a read can change the state, by counting
    // down a pending entry.
    const SMCState before = state;
    std::string change;

    std::memset(output, 0, 80);
    std::memcpy(output, input, 48);  // the reply echoes key, size and command
    output[40] = resultSuccess;
    const std::string key = keyName(readUInt32(input, 0));
    const uint8_t command = input[42];
    auto it = state.keys.find(key);

    switch (command) {
        case 9: {  // key info
            if (it == state.keys.end()) {
                output[40] = resultKeyNotFound;
                break;
            }
            writeUInt32(output, 28, static_cast<uint32_t>(it->second.bytes.size()));
            writeUInt32(output, 32, packed(it->second.type));
            break;
        }
        case 5: {  // read
            // Checked before the missing-key test, so it also fails reads of keys that aren't in
            // the table. Key info isn't affected.
            if (state.faults.failingReads.count(key)) return std::nullopt;
            if (it == state.keys.end()) {
                output[40] = resultKeyNotFound;
                break;
            }
            if (readUInt32(input, 28) != it->second.bytes.size()) {
                output[40] = resultBadSize;
                break;
            }
            std::vector<uint8_t> shown = it->second.bytes;
            if (auto p = state.pending.find(key); p != state.pending.end()) {
                shown = p->second.bytes;
                // With a lag of 2, the first read leaves 1, the second reaches 0 and drops the
                // entry; both still show the old bytes, and the third read shows the new ones.
                if (--p->second.reads <= 0) state.pending.erase(p);
            }
            std::memcpy(output + 48, shown.data(), std::min<size_t>(shown.size(), 32));
            break;
        }
        case 6: {  // write
            if (it == state.keys.end()) {
                output[40] = resultKeyNotFound;
                break;
            }
            const size_t size = readUInt32(input, 28);
            // Data starts at 48 of 80 bytes, so at most 32 fit; the limit keeps the copy below
            // inside the input.
            if (size != it->second.bytes.size() || size > 32) {
                output[40] = resultBadSize;
                break;
            }
            if (state.faults.failingWrites.count(key)) {
                output[40] = resultRefused;
                break;
            }
            if (state.faults.ignoredWrites.count(key)) break;
            const std::vector<uint8_t> old = it->second.bytes;
            it->second.bytes.assign(input + 48, input + 48 + size);
            // Built before the fan settles, so the trace shows the bytes that were sent, even when
            // automatic mode then overwrites the target.
            change = "writeKey " + key + " " + hex(it->second.bytes);
            if (auto fan = parseFanKey(key)) {
                if (fan->suffix == "Md" || fan->suffix == "md" || fan->suffix == "Tg") {
                    settleFan(state, fan->fan);
                }
            }
            // Only the written key lags, not speeds that settling changed. Another write during
            // the lag restarts the count and shows the bytes which that write replaced.
            if (state.readBackLag > 0) state.pending[key] = {old, state.readBackLag};
            break;
        }
        default:
            output[40] = resultBadCommand;
            break;
    }
    if (!(state == before)) store(state);
    return change;
}

}  // namespace SimulatedSMC
}  // namespace Sim
