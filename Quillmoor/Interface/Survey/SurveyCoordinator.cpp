/*
 * Carries the survey from offer to delivery. offerIfNeeded() starts a chain of scheduled polls;
 * the first one to find the application ready marks the survey as offered and presents it, and the
 * answer comes back through deliver(). A failed delivery leaves the answer in the store, where
 * resendPending() picks it up. The store's two keys are what outlasts the process; isWaiting_ and
 * isPresenting guard against a second offer within it.
 */
#include "Quillmoor/Interface/Survey/SurveyCoordinator.h"

#include "QuillmoorCore/DiagnosticLog.h"

namespace {

// The view borrows the bytes, so the data has to outlive it; pending() holds its copy until
// parsing is over.
std::string_view textOf(const Preferences::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

std::optional<SurveySubmission> SurveyStore::pending() const {
    auto data = defaults->dataForKey(pendingKey);
    if (!data) return std::nullopt;
    return SurveySubmission::fromStoredJSON(textOf(*data));
}

bool SurveyStore::pendingIsUnreadable() const {
    // Asks for any object, where pending() asks for data, so a value that dataForKey does not hand
    // over counts as unreadable and not as absent.
    return defaults->objectForKey(pendingKey) && !pending();
}

void SurveyStore::setPending(const std::optional<SurveySubmission>& submission) const {
    if (!submission) {
        defaults->removeObject(pendingKey);
        return;
    }
    const std::string json = submission->storedJSON();
    defaults->set(pendingKey, Preferences::Data(json.begin(), json.end()));
}

std::shared_ptr<AcquisitionSurveyCoordinator> AcquisitionSurveyCoordinator::make(
    std::shared_ptr<SurveyStore> store, std::shared_ptr<SurveySending> sender, std::function<bool()> isReadyToPresent,
    std::function<void(double, std::function<void()>)> schedule, std::function<void(Send)> present) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<AcquisitionSurveyCoordinator>(new AcquisitionSurveyCoordinator(
        std::move(store), std::move(sender), std::move(isReadyToPresent), std::move(schedule), std::move(present)));
}

AcquisitionSurveyCoordinator::AcquisitionSurveyCoordinator(std::shared_ptr<SurveyStore> store,
                                                           std::shared_ptr<SurveySending> sender,
                                                           std::function<bool()> isReadyToPresent,
                                                           std::function<void(double, std::function<void()>)> schedule,
                                                           std::function<void(Send)> present)
    : store(std::move(store)), sender(std::move(sender)), isReadyToPresent_(std::move(isReadyToPresent)),
      schedule_(std::move(schedule)), present_(std::move(present)) {}

void AcquisitionSurveyCoordinator::offerIfNeeded() {
    if (store->offered() || isWaiting_ || isPresenting) return;
    // Set before scheduling, so a second call does not start a second chain of polls.
    isWaiting_ = true;
    schedule_(firstCheckDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poll(furtherChecks);
    });
}

// The first check comes after 1.5 s and up to 450 more follow at 2 s intervals, about 901.5 s in
// all. Running out leaves the survey unoffered, so a later offerIfNeeded() can begin again.
void AcquisitionSurveyCoordinator::poll(int checksLeft) {
    if (!isWaiting_) return;
    if (store->offered()) {
        isWaiting_ = false;
        return;
    }
    if (isReadyToPresent_()) {
        isWaiting_ = false;
        // Stored before the window shows: a crash while it is up does not ask again.
        store->setOffered();
        // Set before present_, so a close handler that runs during that call is not overwritten.
        isPresenting = true;
        present_([weak = weak_from_this()](const SurveySubmission& submission) {
            if (auto self = weak.lock()) self->deliver(submission);
        });
        return;
    }
    if (checksLeft < 1) {
        isWaiting_ = false;
        return;
    }
    schedule_(checkInterval, [weak = weak_from_this(), checksLeft] {
        if (auto self = weak.lock()) self->poll(checksLeft - 1);
    });
}

void AcquisitionSurveyCoordinator::deliver(const SurveySubmission& submission) {
    // The delivery finishes even when the window closed meanwhile.
    sender->send(submission, [store = store, submission](SurveyDelivery outcome) {
        if (outcome == SurveyDelivery::failed) store->setPending(submission);
    });
}

void AcquisitionSurveyCoordinator::resendPending(std::function<void()> done) {
    auto kept = store->pending();
    if (!kept) {
        if (store->pendingIsUnreadable()) {
            // It can never be sent; keeping it would only carry it from launch to launch.
            store->setPending(std::nullopt);
            DiagnosticLog::log("survey: a kept answer could not be read; dropped");
        }
        if (done) done();
        return;
    }
    // Forgotten before sending, and the outcome below is ignored, so a kept answer gets just one
    // more try even if the process ends midway. An answer that deliver() stores in the meantime is
    // left alone.
    store->setPending(std::nullopt);
    sender->send(*kept, [done = std::move(done)](SurveyDelivery) {
        if (done) done();
    });
}
