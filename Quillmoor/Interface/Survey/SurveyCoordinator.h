#pragma once

// The acquisition survey is offered at most once per user.
// `AcquisitionSurveyCoordinator` waits until the application has no other
// window in the way, has the survey window presented, sends the answer,
// keeps an answer whose delivery failed and tries it once more after the
// next launch. `SurveyStore` keeps that state in the preferences.
//
// Main thread only. Made through `make` so that its polls, callbacks and
// deliveries can hold it weakly.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Interface/Survey/SurveyAnswer.h"
#include "Quillmoor/Interface/Survey/SurveySender.h"

#include <functional>
#include <memory>
#include <optional>

class SurveyStore {
public:
    static constexpr const char* offeredKey = "acquisitionSurveyOffered";
    static constexpr const char* pendingKey = "acquisitionSurveyPending";

    explicit SurveyStore(std::shared_ptr<Preferences::Defaults> defaults) : defaults(std::move(defaults)) {}

    // The kept submission; nothing when none is kept or it cannot be read.
    std::optional<SurveySubmission> pending() const;
    // Keeps a submission, or forgets the kept one.
    void setPending(const std::optional<SurveySubmission>& submission) const;
    // Data is kept under the pending key that is no submission.
    bool pendingIsUnreadable() const;

    bool offered() const { return defaults->boolForKey(offeredKey); }
    void setOffered() const { defaults->set(offeredKey, true); }

    const std::shared_ptr<Preferences::Defaults> defaults;
};

class AcquisitionSurveyCoordinator : public std::enable_shared_from_this<AcquisitionSurveyCoordinator> {
public:
    using Send = std::function<void(const SurveySubmission&)>;

    static constexpr double firstCheckDelay = 1.5;
    static constexpr double checkInterval = 2.0;
    static constexpr int furtherChecks = 450;
    static constexpr double resendDelay = 30;

    static std::shared_ptr<AcquisitionSurveyCoordinator> make(
        std::shared_ptr<SurveyStore> store, std::shared_ptr<SurveySending> sender, std::function<bool()> isReadyToPresent,
        std::function<void(double seconds, std::function<void()> work)> schedule, std::function<void(Send)> present);

    // Asks for the survey once, as soon as the application is ready.
    void offerIfNeeded();
    // Tries a kept submission once more; `done` (optional) runs when that is over.
    void resendPending(std::function<void()> done = nullptr);

    bool isWaiting() const { return isWaiting_; }
    // Set while the survey window is up; its close handler clears it.
    bool isPresenting = false;

    const std::shared_ptr<SurveyStore> store;
    const std::shared_ptr<SurveySending> sender;

private:
    AcquisitionSurveyCoordinator(std::shared_ptr<SurveyStore> store, std::shared_ptr<SurveySending> sender,
                                 std::function<bool()> isReadyToPresent,
                                 std::function<void(double, std::function<void()>)> schedule,
                                 std::function<void(Send)> present);
    void poll(int checksLeft);
    void deliver(const SurveySubmission& submission);

    std::function<bool()> isReadyToPresent_;
    std::function<void(double, std::function<void()>)> schedule_;
    std::function<void(Send)> present_;
    bool isWaiting_ = false;
};
