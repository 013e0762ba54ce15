#pragma once

// SMC keys, typed values and the 80-byte parameter block of the AppleSMC
// user client. Pure value code: builds and decodes bytes, touches nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A four-character key or type name, packed big-endian.
struct SMCCode {
    uint32_t value = 0;

    SMCCode() = default;
    explicit constexpr SMCCode(uint32_t packed) : value(packed) {}
    // Exactly four bytes, each from 0x20 to 0x7E.
    static std::optional<SMCCode> fromString(std::string_view text);
    // For literals that are valid by construction.
    static SMCCode literal(const char (&text)[5]);

    std::string description() const;
    bool operator==(const SMCCode&) const = default;
};

template <>
struct std::hash<SMCCode> {
    size_t operator()(const SMCCode& code) const noexcept { return std::hash<uint32_t>()(code.value); }
};

struct SMCKeyInfo {
    int dataSize = 0;
    SMCCode dataType;
    bool operator==(const SMCKeyInfo&) const = default;
};

struct SMCValue {
    SMCCode type;
    std::vector<uint8_t> bytes;

    bool operator==(const SMCValue&) const = default;

    static SMCCode floatType();   // "flt "
    static SMCCode fpe2Type();    // "fpe2"
    static SMCCode uint8Type();   // "ui8 "
    static SMCCode uint16Type();  // "ui16"
    static SMCCode uint32Type();  // "ui32"

    // Nothing when the type is unknown or the byte count does not fit it.
    std::optional<double> number() const;
    // The bytes that put `value` into a key of that type and size.
    static std::optional<std::vector<uint8_t>> encode(double value, SMCCode type, int size);
};

namespace SMCParamBlock {

inline constexpr size_t size = 80;
inline constexpr uint32_t selector = 2;
inline constexpr int maxDataSize = 32;
inline constexpr uint8_t success = 0;
inline constexpr uint8_t keyNotFound = 0x84;

inline constexpr size_t keyOffset = 0;
inline constexpr size_t dataSizeOffset = 28;
inline constexpr size_t dataTypeOffset = 32;
inline constexpr size_t resultOffset = 40;
inline constexpr size_t commandOffset = 42;
inline constexpr size_t dataOffset = 48;

enum class Command : uint8_t { readKey = 5, writeKey = 6, getKeyInfo = 9 };
std::optional<Command> commandFromRaw(uint8_t raw);

std::vector<uint8_t> keyInfoInput(SMCCode key);
std::optional<std::vector<uint8_t>> readInput(SMCCode key, const SMCKeyInfo& info);
std::optional<std::vector<uint8_t>> writeInput(SMCCode key, const SMCKeyInfo& info, const std::vector<uint8_t>& bytes);

std::optional<uint8_t> result(const std::vector<uint8_t>& output);
std::optional<SMCKeyInfo> keyInfo(const std::vector<uint8_t>& output);
std::optional<SMCValue> value(const std::vector<uint8_t>& output, const SMCKeyInfo& info);

// Little-endian fields of a block, shared with the simulated SMC.
uint32_t readUInt32(const std::vector<uint8_t>& block, size_t offset);
void writeUInt32(std::vector<uint8_t>& block, size_t offset, uint32_t value);

}  // namespace SMCParamBlock

// Access to the SMC keys (the helper's transport, or a fake).
class HelperSMCIO {
public:
    virtual ~HelperSMCIO() = default;
    virtual std::optional<SMCValue> read(SMCCode key) = 0;
    // True only when the SMC reported success.
    virtual bool write(SMCCode key, const std::vector<uint8_t>& bytes) = 0;
};

// Fan keys exist for fans 0 to 9 only: a key name has four characters.
namespace HelperFanKeys {

inline constexpr int firstIndex = 0;
inline constexpr int lastIndex = 9;
inline constexpr uint8_t automatic = 0;
inline constexpr uint8_t manual = 1;

SMCCode count();  // "FNum"
// "F<i>Md" then "F<i>md"; empty outside 0 to 9.
std::vector<SMCCode> modes(int fan);
std::optional<SMCCode> target(int fan);
std::optional<SMCCode> minimum(int fan);
std::optional<SMCCode> maximum(int fan);
std::optional<SMCCode> actual(int fan);

}  // namespace HelperFanKeys
