/*
 * Sorts diagnostics into those that may spoil a reported activity and those that can't, and hashes
 * them over the same three fields that equality compares.
 */
#include "AgentMonitor/Model/AgentDiagnostics.h"

bool AgentDiagnostic::affectsState() const {
    switch (kind) {
    case Kind::unknownWaitingFor:
    case Kind::missingProcessStart:
    case Kind::unknownRecordKind:
    case Kind::unreadableLimitRecord: return false;
    // A kind added later counts as affecting state unless listed above.
    default: return true;
    }
}

std::size_t std::hash<AgentDiagnostic>::operator()(const AgentDiagnostic& d) const noexcept {
    std::size_t h = std::hash<int>()(static_cast<int>(d.provider));
    h ^= std::hash<std::string_view>()(rawValue(d.kind)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>()(d.detail) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
