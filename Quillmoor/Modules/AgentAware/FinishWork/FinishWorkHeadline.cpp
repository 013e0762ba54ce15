/*
 * Builds a headline from a case and a plural flag, then words it twice: a fixed key for logs and a
 * localized title for the notification. Both wordings switch over the same cases, so a new case
 * needs an entry in each and, if it has a plural form, in carriesMany.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkHeadline.h"

#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// The cases whose key and title have a plural form; for the others the flag is dropped when the
// headline is built.
bool carriesMany(FinishWorkHeadline::Case kind) {
    using C = FinishWorkHeadline::Case;
    return kind == C::finished || kind == C::ended || kind == C::appsFinished;
}

}  // namespace

FinishWorkHeadline FinishWorkHeadline::of(Case kind, bool many) {
    // The flag means nothing for the other cases; keeping it false keeps
    // equality by case alone there.
    return {kind, carriesMany(kind) && many};
}

std::string FinishWorkHeadline::key() const {
    switch (kind) {
        case Case::finished: return many ? "finished many" : "finished";
        case Case::ended: return many ? "ended many" : "ended";
        case Case::appsFinished: return many ? "apps finished many" : "apps finished";
        case Case::stoppedWaiting: return "stoppedWaiting";
        case Case::appsStoppedWaiting: return "apps stoppedWaiting";
        case Case::bothFinished: return "both finished";
        case Case::bothEnded: return "both ended";
        case Case::bothStoppedWaiting: return "both stoppedWaiting";
    }
    // Reached only by a value outside the enum, as each case returns above.
    return "ended";
}

// The English text is the lookup key for the translation, so both singular and plural forms need
// their own entry.
std::string FinishWorkHeadline::title() const {
    switch (kind) {
        case Case::finished: return localized(many ? "Your agents finished" : "Your agent finished");
        case Case::ended: return localized(many ? "Your agents' work ended" : "Your agent's work ended");
        case Case::appsFinished:
            return localized(many ? "Your apps finished their jobs" : "Your app finished its job");
        case Case::stoppedWaiting: return localized("Stopped waiting on your agents");
        case Case::appsStoppedWaiting: return localized("Stopped waiting on your apps");
        case Case::bothFinished: return localized("Your agents and apps finished");
        case Case::bothEnded: return localized("Your agents' and apps' work ended");
        case Case::bothStoppedWaiting: return localized("Stopped waiting on your agents and apps");
    }
    // The fallback for a value outside the enum; it uses the plural wording whatever the flag
    // says.
    return localized("Your agents' work ended");
}
