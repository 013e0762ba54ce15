#pragma once

// One physical right click can reach the application through the status
// strip's own window and through the global monitor; this decides which
// deliveries are the same click, an echo of it, or a new click.

#include <cstdint>
#include <string>
#include <vector>

enum class RightClickSource { localMonitor, globalMonitor };
// "local monitor" / "global monitor", as the log writes them.
const char* rightClickSourceRawValue(RightClickSource source);

class RightClickDeduper {
public:
    enum class Trigger { rightMouse, modifiedLeftMouse };

    struct Delivery {
        RightClickSource source = RightClickSource::localMonitor;
        Trigger trigger = Trigger::rightMouse;
        std::int64_t eventNumber = 0;  // 0: unknown
        double eventTimestamp = 0;     // seconds since system start; 0: unknown
        double received = 0;           // uptime when accepted
        bool operator==(const Delivery&) const = default;
    };

    struct Verdict {
        enum class Kind { accept, sameEvent, echo };
        Kind kind = Kind::accept;
        double elapsed = 0;  // for echo: seconds since the earlier delivery
        bool operator==(const Verdict&) const = default;
        static Verdict accept() { return {Kind::accept, 0}; }
        static Verdict sameEvent() { return {Kind::sameEvent, 0}; }
        static Verdict echo(double elapsed) { return {Kind::echo, elapsed}; }
    };

    double echoWindow = 1.0;
    double identityHorizon = 2.0;
    std::vector<Delivery> recent;  // oldest first

    Verdict accept(RightClickSource source, Trigger trigger, std::int64_t eventNumber, double eventTimestamp,
                   double now);
};

// The log suffix of a verdict: "", ", deduped(same event)" or
// ", deduped(echo <ms>ms)".
std::string rightClickVerdictSuffix(const RightClickDeduper::Verdict& verdict);

// "status: right-click (<source>, active=<bool><suffix>) [evt#<n> ts=<%.3f>]"
std::string rightClickLogLine(RightClickSource source, bool active, const RightClickDeduper::Verdict& verdict,
                              std::int64_t eventNumber, double eventTimestamp);
