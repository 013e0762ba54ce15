/*
 * Ties one controller to the module switch, the lid and the end of the session, and holds back at
 * most one ending to be shown later. start installs the handlers and the subscription. An ending
 * kept by sessionEndedTowardSleep waits until lidOpened posts it or a new handOff drops it.
 */
#include "Quillmoor/Modules/AgentAware/FinishWork/FinishWorkPart.h"

#include <cstdint>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {

bool switchOn() { return Preferences::Defaults::standard()->value(FinishWorkKeys::enabled); }

}  // namespace

FinishWorkPart::FinishWorkPart() : controller_(FinishWorkController::make()) {}

void FinishWorkPart::start(Host host) {
    // Both handlers go in before activation, because subscribing can deliver an update at once.
    controller_->setOnChange(std::move(host.changed));
    controller_->setOnEnd(std::move(host.workDone));
    controller_->setActive(switchOn());
    // The watcher goes with the part, so its handler never outlives it.
    switch_ = std::make_unique<ModuleSwitchWatcher>(Preferences::Defaults::standard(), FinishWorkKeys::enabled.name,
                                                    [this](bool) { settingChanged(); });
}

void FinishWorkPart::settingChanged() {
    // On each change of the switch; the controller may already agree.
    // Turning it off ends the hold but leaves the session armed.
    const bool on = switchOn();
    if (on == controller_->isSubscribed()) return;
    controller_->setActive(on);
    DiagnosticLog::log(std::string("finish work: module ") + (on ? "on" : "off"));
}

bool FinishWorkPart::isActive() const { return controller_->isSubscribed() || controller_->hasAppJobs(); }

bool FinishWorkPart::rowOffered(bool armed, bool restorePending) const {
    if (!isActive()) return false;
    // Tested before the restore check, so a running hand-off keeps its row even while a restore is
    // pending.
    if (isHandedOff()) return true;
    if (!armed && restorePending) return false;
    return hasWorkToHandOff();
}

bool FinishWorkPart::hasWorkToHandOff() const { return controller_->hasWorkToHandOff(); }

bool FinishWorkPart::handOff(bool lidClosed, double now) {
    // Dropped even if the controller then refuses the hand-off.
    receipt_.reset();
    return controller_->handOff(lidClosed, now);
}

void FinishWorkPart::lidClosed(double now) {
    if (controller_->isHandedOff()) controller_->noteLidClosed(now);
}

void FinishWorkPart::lidOpened() {
    controller_->cancel("lid opened");
    if (!receipt_) return;
    // Copied out, because the reset destroys the stored ending; clearing it before posting keeps
    // it from being shown twice.
    const FinishWorkEnding ending = *receipt_;
    receipt_.reset();
    controller_->postSummary(ending);
    DiagnosticLog::log("finish work: receipt shown (" + ending.outcome.headline().key() + ")");
}

void FinishWorkPart::sessionEndedTowardSleep(const FinishWorkEnding& ending, std::optional<bool> lidClosed) {
    // An unknown lid counts as closed: with a noted close time, true and no value both owe a
    // receipt, and false does not.
    if (ending.lidClosedAt && lidClosed != std::optional<bool>(false)) receipt_ = ending;
}
