/*
 * Sorts right-click deliveries into new clicks, repeats of the same event and echoes from the
 * other source, then words the verdict for the log. accept remembers only what it accepts, so a
 * run of echoes is timed from the accepted click and cannot stretch the window. The log functions
 * merely format a finished verdict.
 */
#include "Quillmoor/Interface/StatusMenu/RightClickDeduper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const char* rightClickSourceRawValue(RightClickSource source) {
    return source == RightClickSource::localMonitor ? "local monitor" : "global monitor";
}

RightClickDeduper::Verdict RightClickDeduper::accept(RightClickSource source, Trigger trigger,
                                                     std::int64_t eventNumber, double eventTimestamp, double now) {
    // A delivery exactly at the horizon stays.
    std::erase_if(recent, [&](const Delivery& d) { return now - d.received > identityHorizon; });

    // Identity is tested against all remembered deliveries, whatever their source or trigger,
    // before any echo. A zero number or timestamp is unknown and matches nothing.
    for (const auto& d : recent) {
        if (eventNumber != 0 && eventNumber == d.eventNumber) return Verdict::sameEvent();
        if (eventTimestamp != 0.0 && std::fabs(eventTimestamp - d.eventTimestamp) < 0.005) return Verdict::sameEvent();
    }
    // Newest first, so elapsed counts from the latest match. With the default window, 0.9 s is an
    // echo and exactly 1.0 s a new click.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        const double elapsed = now - it->received;
        if (it->source != source && it->trigger == trigger && elapsed < echoWindow) return Verdict::echo(elapsed);
    }
    recent.push_back({source, trigger, eventNumber, eventTimestamp, now});
    return Verdict::accept();
}

std::string rightClickVerdictSuffix(const RightClickDeduper::Verdict& verdict) {
    switch (verdict.kind) {
    case RightClickDeduper::Verdict::Kind::accept:
        return "";
    case RightClickDeduper::Verdict::Kind::sameEvent:
        return ", deduped(same event)";
    case RightClickDeduper::Verdict::Kind::echo: {
        // The small epsilon keeps 100.3 - 100.0 at 300 ms instead of 299.
        const auto ms = static_cast<long long>(std::floor(verdict.elapsed * 1000.0 + 1e-6));
        return ", deduped(echo " + std::to_string(ms) + "ms)";
    }
    }
    return "";
}

std::string rightClickLogLine(RightClickSource source, bool active, const RightClickDeduper::Verdict& verdict,
                              std::int64_t eventNumber, double eventTimestamp) {
    char ts[64];
    std::snprintf(ts, sizeof ts, "%.3f", eventTimestamp);
    return std::string("status: right-click (") + rightClickSourceRawValue(source) + ", active=" +
           (active ? "true" : "false") + rightClickVerdictSuffix(verdict) + ") [evt#" + std::to_string(eventNumber) +
           " ts=" + ts + "]";
}
