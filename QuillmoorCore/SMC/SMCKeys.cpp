#include "QuillmoorCore/SMC/SMCKeys.h"

#include <bit>
#include <cmath>
#include <cstring>

std::optional<SMCCode> SMCCode::fromString(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    uint32_t packed = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return std::nullopt;
        packed = packed << 8 | byte;
    }
    return SMCCode(packed);
}

SMCCode SMCCode::literal(const char (&text)[5]) { return *fromString(std::string_view(text, 4)); }

std::string SMCCode::description() const {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((value >> (24 - 8 * i)) & 0xFF);
    // UTF-8 with invalid sequences replaced by U+FFFD.
    std::string text;
    for (int i = 0; i < 4;) {
        const unsigned char c = bytes[i];
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= 4 && !(length == 2 && c < 0xC2);
        for (int k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && length == 3) {
            const unsigned char next = bytes[i + 1];
            valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
        }
        if (valid && length == 4) {
            const unsigned char next = bytes[i + 1];
            valid = c <= 0xF4 && !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
        }
        if (valid) {
            text.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        } else {
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return text;
}

SMCCode SMCValue::floatType() { static const SMCCode code = SMCCode::literal("flt "); return code; }
SMCCode SMCValue::fpe2Type() { static const SMCCode code = SMCCode::literal("fpe2"); return code; }
SMCCode SMCValue::uint8Type() { static const SMCCode code = SMCCode::literal("ui8 "); return code; }
SMCCode SMCValue::uint16Type() { static const SMCCode code = SMCCode::literal("ui16"); return code; }
SMCCode SMCValue::uint32Type() { static const SMCCode code = SMCCode::literal("ui32"); return code; }

std::optional<double> SMCValue::number() const {
    const auto& b = bytes;
    if (type == floatType() && b.size() == 4) {
        const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return static_cast<double>(std::bit_cast<float>(bits));
    }
    if (type == fpe2Type() && b.size() == 2) return (uint32_t(b[0]) << 8 | b[1]) / 4.0;
    if (type == uint8Type() && b.size() == 1) return b[0];
    if (type == uint16Type() && b.size() == 2) return uint32_t(b[0]) << 8 | b[1];
    if (type == uint32Type() && b.size() == 4) {
        return static_cast<double>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> SMCValue::encode(double value, SMCCode type, int size) {
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    if (value == 0) value = 0;  // negative zero counts as zero
    if (type == floatType() && size == 4) {
        const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
        return std::vector<uint8_t>{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    }
    if (type == fpe2Type() && size == 2) {
        const double scaled = value * 4;
        if (scaled > 65535) return std::nullopt;
        const auto n = static_cast<uint32_t>(scaled);
        return std::vector<uint8_t>{uint8_t(n >> 8), uint8_t(n)};
    }
    const bool whole = std::floor(value) == value;
    if (type == uint8Type() && size == 1) {
        if (value > 255 || !whole) return std::nullopt;
        return std::vector<uint8_t>{static_cast<uint8_t>(value)};
    }
    if (!whole) return std::nullopt;
    if (type == uint16Type() && size == 2 && value <= 65535) {
        const auto n = static_cast<uint32_t>(value);
        return std::vector<uint8_t>{uint8_t(n >> 8), uint8_t(n)};
    }
    return std::nullopt;
}

namespace SMCParamBlock {

std::optional<Command> commandFromRaw(uint8_t raw) {
    switch (raw) {
        case 5: return Command::readKey;
        case 6: return Command::writeKey;
        case 9: return Command::getKeyInfo;
        default: return std::nullopt;
    }
}

uint32_t readUInt32(const std::vector<uint8_t>& block, size_t offset) {
    return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
           uint32_t(block[offset + 3]) << 24;
}

void writeUInt32(std::vector<uint8_t>& block, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

std::vector<uint8_t> block(SMCCode key, Command command) {
    std::vector<uint8_t> bytes(size, 0);
    writeUInt32(bytes, keyOffset, key.value);
    bytes[commandOffset] = static_cast<uint8_t>(command);
    return bytes;
}

bool validSize(int dataSize) { return dataSize >= 1 && dataSize <= maxDataSize; }

}  // namespace

std::vector<uint8_t> keyInfoInput(SMCCode key) { return block(key, Command::getKeyInfo); }

std::optional<std::vector<uint8_t>> readInput(SMCCode key, const SMCKeyInfo& info) {
    if (!validSize(info.dataSize)) return std::nullopt;
    auto bytes = block(key, Command::readKey);
    writeUInt32(bytes, dataSizeOffset, static_cast<uint32_t>(info.dataSize));
    return bytes;
}

std::optional<std::vector<uint8_t>> writeInput(SMCCode key, const SMCKeyInfo& info, const std::vector<uint8_t>& data) {
    if (!validSize(info.dataSize) || data.size() != static_cast<size_t>(info.dataSize)) return std::nullopt;
    auto bytes = block(key, Command::writeKey);
    writeUInt32(bytes, dataSizeOffset, static_cast<uint32_t>(info.dataSize));
    std::memcpy(bytes.data() + dataOffset, data.data(), data.size());
    return bytes;
}

std::optional<uint8_t> result(const std::vector<uint8_t>& output) {
    if (output.size() != size) return std::nullopt;
    return output[resultOffset];
}

std::optional<SMCKeyInfo> keyInfo(const std::vector<uint8_t>& output) {
    if (result(output) != success) return std::nullopt;
    const uint32_t dataSize = readUInt32(output, dataSizeOffset);
    if (dataSize == 0 || dataSize > static_cast<uint32_t>(maxDataSize)) return std::nullopt;
    return SMCKeyInfo{static_cast<int>(dataSize), SMCCode(readUInt32(output, dataTypeOffset))};
}

std::optional<SMCValue> value(const std::vector<uint8_t>& output, const SMCKeyInfo& info) {
    if (result(output) != success || !validSize(info.dataSize)) return std::nullopt;
    return SMCValue{info.dataType, std::vector<uint8_t>(output.begin() + dataOffset,
                                                        output.begin() + dataOffset + info.dataSize)};
}

}  // namespace SMCParamBlock

namespace HelperFanKeys {
namespace {

std::optional<SMCCode> fanKey(int fan, const char* suffix) {
    if (fan < firstIndex || fan > lastIndex) return std::nullopt;
    return SMCCode::fromString(std::string("F") + char('0' + fan) + suffix);
}

}  // namespace

SMCCode count() { static const SMCCode code = SMCCode::literal("FNum"); return code; }

std::vector<SMCCode> modes(int fan) {
    std::vector<SMCCode> keys;
    for (const char* suffix : {"Md", "md"}) {
        if (auto key = fanKey(fan, suffix)) keys.push_back(*key);
    }
    return keys;
}

std::optional<SMCCode> target(int fan) { return fanKey(fan, "Tg"); }
std::optional<SMCCode> minimum(int fan) { return fanKey(fan, "Mn"); }
std::optional<SMCCode> maximum(int fan) { return fanKey(fan, "Mx"); }
std::optional<SMCCode> actual(int fan) { return fanKey(fan, "Ac"); }

}  // namespace HelperFanKeys
