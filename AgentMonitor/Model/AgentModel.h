#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The enumerations of the agent thread model. Raw texts equal the case names;
// construction from raw text is exact and case-sensitive.

enum class AgentProvider : std::uint8_t { claude = 0, codex = 1, grok = 2, opencode = 3 };
enum class AgentSignal : std::uint8_t { registry = 0, eventLog = 1 };
enum class AgentUncertainty : std::uint8_t { unrecognizedState = 0, missingTurnBoundaries = 1, staleEvidence = 2 };
enum class WaitReason : std::uint8_t { approval = 0, input = 1, dialog = 2, other = 3 };
enum class StopReason : std::uint8_t { finished = 0, interrupted = 1, failed = 2, exited = 3 };

// Raw-text tables, one per enumeration, in declaration order.
template <class E> struct EnumRawTexts;
template <> struct EnumRawTexts<AgentProvider> {
    static constexpr std::array<std::string_view, 4> texts{"claude", "codex", "grok", "opencode"};
};
template <> struct EnumRawTexts<AgentSignal> {
    static constexpr std::array<std::string_view, 2> texts{"registry", "eventLog"};
};
template <> struct EnumRawTexts<AgentUncertainty> {
    static constexpr std::array<std::string_view, 3> texts{"unrecognizedState", "missingTurnBoundaries", "staleEvidence"};
};
template <> struct EnumRawTexts<WaitReason> {
    static constexpr std::array<std::string_view, 4> texts{"approval", "input", "dialog", "other"};
};
template <> struct EnumRawTexts<StopReason> {
    static constexpr std::array<std::string_view, 4> texts{"finished", "interrupted", "failed", "exited"};
};

template <class E>
constexpr std::string_view rawValue(E value) {
    return EnumRawTexts<E>::texts[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::optional<E> fromRaw(std::string_view text) {
    const auto& texts = EnumRawTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <class E>
constexpr std::array<E, EnumRawTexts<E>::texts.size()> allCases() {
    std::array<E, EnumRawTexts<E>::texts.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

// "Claude Code", "Codex", "Grok", "OpenCode".
std::string_view displayName(AgentProvider provider);

// What an agent is doing: waiting with a reason, stopped with a reason, or
// running. Stored in one byte: the case in the top two bits, the reason's
// ordinal in the low six (waiting 0-3, stopped 64-67, running 128).
class AgentActivity {
public:
    enum class Case : std::uint8_t { waiting = 0, stopped = 1, running = 2 };

    static constexpr AgentActivity waiting(WaitReason r) { return AgentActivity(static_cast<std::uint8_t>(r)); }
    static constexpr AgentActivity stopped(StopReason r) { return AgentActivity(static_cast<std::uint8_t>(64 + static_cast<int>(r))); }
    static constexpr AgentActivity running() { return AgentActivity(128); }
    // The value of a stored byte, or none when the byte is no activity.
    static std::optional<AgentActivity> fromByte(std::uint8_t byte);

    constexpr Case kind() const { return static_cast<Case>(byte_ >> 6); }
    constexpr std::uint8_t byte() const { return byte_; }
    constexpr bool isRunning() const { return kind() == Case::running; }
    constexpr bool isStopped() const { return kind() == Case::stopped; }
    constexpr bool isWaiting() const { return kind() == Case::waiting; }
    constexpr std::optional<WaitReason> waitReason() const {
        if (!isWaiting()) return std::nullopt;
        return static_cast<WaitReason>(byte_ & 0x3f);
    }
    constexpr std::optional<StopReason> stopReason() const {
        if (!isStopped()) return std::nullopt;
        return static_cast<StopReason>(byte_ & 0x3f);
    }

    // "waiting", "stopped" or "running".
    std::string_view label() const;
    // The reason's raw text; none for running.
    std::optional<std::string_view> reason() const;

    constexpr bool operator==(const AgentActivity&) const = default;

private:
    constexpr explicit AgentActivity(std::uint8_t byte) : byte_(byte) {}
    std::uint8_t byte_;
};

template <> struct std::hash<AgentActivity> {
    std::size_t operator()(const AgentActivity& a) const noexcept { return a.byte(); }
};
