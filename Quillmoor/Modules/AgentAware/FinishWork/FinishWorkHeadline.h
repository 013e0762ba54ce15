#pragma once

// The one-line classification of a finished hand-off. The arming core's end
// reason carries it, and the summary notification takes its title from it.

#include <cstdint>
#include <string>

struct FinishWorkHeadline {
    enum class Case : std::uint8_t {
        finished, ended, appsFinished, stoppedWaiting, appsStoppedWaiting, bothFinished, bothEnded, bothStoppedWaiting
    };
    Case kind = Case::ended;
    bool many = false;  // finished, ended and appsFinished only

    static FinishWorkHeadline of(Case kind, bool many = false);

    // The short form of log lines and session end reasons ("finished many",
    // "both stoppedWaiting", ...).
    std::string key() const;
    // The notification title, localized.
    std::string title() const;

    bool operator==(const FinishWorkHeadline& other) const {
        return kind == other.kind && many == other.many;
    }
};
