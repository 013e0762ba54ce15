/*
 * Converts Keep Awake choices to and from their tokens, reads the offered lengths and the screen
 * choice from preferences, and decides whether agents still hold a session. Tokens and stored
 * values count as untrusted text: a bad token gives none, while a bad preference falls back to a
 * default. The menu's choices are built on the cleaned lengths. The agent verdict asks the shared
 * hold policy first and adds its own grace only once that policy lets go.
 */
#include "Quillmoor/Modules/AgentAware/KeepAwake/KeepAwakeDuration.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

constexpr std::int64_t shortestLength = 15;
constexpr std::int64_t longestLength = 720;
constexpr std::size_t mostLengths = 5;
constexpr double holdCap = 14400;
constexpr double grace = 120;

// Optional sign and digits only, as the standard integer parsing takes them.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // std::from_chars takes a minus but no plus, so a leading plus is stepped over here. "+90"
    // parses as 90 and "-5" as -5, which fromToken then turns away for being below 1.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A number too large for 64 bits comes back as an error and gives none rather than a cut-off
    // value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<KeepAwakeDuration> KeepAwakeDuration::fromToken(const std::string& token) {
    if (token == "indefinitely") return indefinitely();
    if (token == "whileAgentsWork") return whileAgentsWork();
    // A lone "m" has no digits and stops here. "90m" leaves "90" to parse. There is no upper bound
    // on this path, so "1000m" is accepted although the offered lengths end at 720.
    if (token.size() < 2 || token.back() != 'm') return std::nullopt;
    const auto minutes = wholeNumber(std::string_view(token).substr(0, token.size() - 1));
    if (!minutes || *minutes < 1) return std::nullopt;
    return timed(*minutes);
}

std::string KeepAwakeDuration::token() const {
    switch (kind) {
    case Case::timed: return std::to_string(minutes) + "m";
    case Case::indefinitely: return "indefinitely";
    case Case::whileAgentsWork: return "whileAgentsWork";
    }
    return "indefinitely";
}

std::vector<std::int64_t> KeepAwakeDuration::lengths(const Preferences::Defaults& defaults) {
    std::set<std::int64_t> values;
    if (const auto stored = defaults.objectForKey(KeepAwakeKeys::lengths.name)) {
        if (const auto* list = stored->get<Preferences::Array>()) {
            for (const auto& element : *list) {
                const auto* number = element.get<std::int64_t>();
                if (!number) {
                    values.clear();  // all or nothing
                    break;
                }
                // Clamping comes before the set sees the value, so lengths that land on the same
                // bound merge: 5, 10 and 900 become 15 and 720.
                values.insert(std::clamp(*number, shortestLength, longestLength));
            }
        }
    }
    if (values.empty()) return {60, 120, 240};
    std::vector<std::int64_t> out(values.begin(), values.end());
    // The set is ascending, so cutting to five drops the longest: 10, 30, 60, 90, 120, 240 leaves
    // 15, 30, 60, 90, 120.
    if (out.size() > mostLengths) out.resize(mostLengths);
    return out;
}

std::vector<KeepAwakeDuration> KeepAwakeDuration::menuChoices(const Preferences::Defaults& defaults) {
    std::vector<KeepAwakeDuration> out{indefinitely()};
    for (auto minutes : lengths(defaults)) out.push_back(timed(minutes));
    return out;
}

const char* KeepAwakeScreens::rawValue(KeepAwakeScreen screen) {
    return screen == KeepAwakeScreen::canSleep ? "canSleep" : "staysOn";
}

std::optional<KeepAwakeScreen> KeepAwakeScreens::fromRaw(const std::string& raw) {
    if (raw == "staysOn") return KeepAwakeScreen::staysOn;
    if (raw == "canSleep") return KeepAwakeScreen::canSleep;
    return std::nullopt;
}

KeepAwakeScreen KeepAwakeScreens::stored(const Preferences::Defaults& defaults) {
    const auto value = defaults.objectForKey(KeepAwakeKeys::screen.name);
    // The pointer reaches into value, which therefore has to stay alive until the comparison
    // below.
    const auto* text = value ? value->get<std::string>() : nullptr;
    return text && *text == "canSleep" ? KeepAwakeScreen::canSleep : KeepAwakeScreen::staysOn;
}

const HoldPolicy& KeepAwakeAgentHold::policy() {
    static const HoldPolicy policy{holdCap, 1800.0, false,
                                   {WaitReason::approval, WaitReason::input, WaitReason::dialog, WaitReason::other}, true};
    return policy;
}

KeepAwakeAgentHold::Verdict KeepAwakeAgentHold::verdict(double now) const {
    const HoldDecision decision = HoldPolicyEvaluator::evaluate(cohort, policy(), now);
    if (decision.holds) return {true, decision.nextDeadline, decision.summary()};
    std::optional<double> lastEnded;
    for (const auto& member : cohort.members)
        if (member.endedAt && (!lastEnded || *member.endedAt > *lastEnded)) lastEnded = member.endedAt;
    if (!lastEnded) return {false, std::nullopt, decision.summary()};
    // With a hand-off at 1000 and the last end at 5000, the grace runs to 5120. An end at 15350
    // gets only until 15400, the cap of 14400 after the hand-off. The comparison below is strict,
    // so at 5120 itself the hold is over.
    const double until = std::min(*lastEnded + grace, cohort.handoffAt + holdCap);
    if (now < until) return {true, until, decision.summary() + "; grace"};
    return {false, std::nullopt, decision.summary()};
}
