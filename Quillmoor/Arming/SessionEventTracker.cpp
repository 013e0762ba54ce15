/*
 * Applies one input at a time to the snapshot and returns the event kinds that the change
 * produced, in the order they should be delivered. Besides the snapshot, the last lid edge and the
 * wake state decide what counts as a repeat. An empty result means that nothing worth reporting
 * happened, though the snapshot may still have changed. The closed-lid part has its own start and
 * end, so it can finish while the session stays armed.
 */
#include "Quillmoor/Arming/SessionEventTracker.h"

using In = SessionEventInput::Case;
using K = SessionEventKind;

void SessionEventTracker::beginClosedPart(SessionDate at, std::vector<SessionEventKind>& out) {
    if (snapshot.closedSince) return;  // a running closed-lid part is never restarted
    snapshot.closedSince = at;
    out.push_back(K::of(K::Case::lidClosed));
}

void SessionEventTracker::endClosedPart(const SessionEndReason& reason, std::vector<SessionEventKind>& out) {
    // With no part running, an end is silent, so several paths may call this without producing a
    // second sessionEnded.
    if (!snapshot.closedSince) return;
    snapshot.closedSince.reset();
    out.push_back(K::sessionEnded(reason));
}

std::vector<SessionEventKind> SessionEventTracker::apply(const SessionEventInput& input, SessionDate at) {
    std::vector<SessionEventKind> out;
    switch (input.kind) {
        case In::armed:
            // The comparison must come before the phase is overwritten. Arming again in the same
            // mode reports nothing, but the input's lid flag is still handled below.
            if (!snapshot.phase.armed || snapshot.phase.mode != input.mode) out.push_back(K::armedIn(input.mode));
            snapshot.phase = SessionPhase::armedIn(input.mode);
            if (input.a) {
                snapshot.lidClosed = true;
                beginClosedPart(at, out);
            }
            break;
        case In::modeChanged:
            if (snapshot.phase.armed && snapshot.phase.mode != input.mode) {
                snapshot.phase = SessionPhase::armedIn(input.mode);
                out.push_back(K::armedIn(input.mode));
            }
            break;
        case In::disarmed:
            if (!snapshot.phase.armed) break;
            // A disarm caused by opening the lid also stands for the opening itself. With a closed
            // part running, the result is lidOpened, sessionEnded, disarmed; a later lidOpened
            // input then finds the lid already open and adds nothing.
            if (input.reason.kind == SessionEndReason::Case::lidOpened && snapshot.lidClosed) {
                snapshot.lidClosed = false;
                out.push_back(K::of(K::Case::lidOpened));
            }
            snapshot.phase = SessionPhase::off();
            endClosedPart(input.reason, out);
            out.push_back(K::disarmed(input.reason));
            break;
        case In::lidClosed:
            snapshot.lidClosed = true;
            // The lid state is recorded even when no closed part starts.
            if (input.a && snapshot.phase.armed) beginClosedPart(at, out);
            break;
        case In::closedPartEnded:
            endClosedPart(input.reason, out);
            break;
        case In::thermal:
            if (input.thermal != snapshot.thermal) {
                snapshot.thermal = input.thermal;
                out.push_back(K::thermalChanged(input.thermal));
            }
            break;
        case In::power:
            if (!(input.power == snapshot.power)) {
                snapshot.power = input.power;
                out.push_back(K::powerChanged(input.power));
            }
            break;
        case In::restorePending:
            if (input.a != snapshot.restorePending) {
                snapshot.restorePending = input.a;
                out.push_back(K::restorePendingChanged(input.a));
            }
            break;
        case In::lidEdge:
            // The first edge passes because nothing is stored yet.
            if (lastLidEdgeClosed && *lastLidEdgeClosed == input.a) break;
            lastLidEdgeClosed = input.a;
            out.push_back(K::lidEdge(input.a, input.b, input.c));
            break;
        case In::willSleep:
            wakeSinceSleep.reset();
            out.push_back(K::willSleep(input.a, input.b, input.c));
            break;
        case In::didWake:
            // After a sleep, wakes of false, true, true report the first two; true followed by
            // false reports only the first.
            if (!wakeSinceSleep) {
                wakeSinceSleep = input.a;
                out.push_back(K::didWake(input.a));
            } else if (!*wakeSinceSleep && input.a) {
                wakeSinceSleep = true;
                out.push_back(K::didWake(true));
            }
            break;
        case In::lidOpened:
            if (!snapshot.lidClosed) break;
            snapshot.lidClosed = false;
            out.push_back(K::of(K::Case::lidOpened));
            // The phase is left alone, so the session remains armed after its closed part ends.
            endClosedPart(SessionEndReason::of(SessionEndReason::Case::lidOpened), out);
            break;
    }
    return out;
}
