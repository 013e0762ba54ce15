#pragma once

// Posts one survey submission to the maker's service ("<base>/survey") and
// says what became of it, so that the coordinator knows whether to keep it
// for another try. Sends nothing without a usable service address.

#include "Quillmoor/Interface/Survey/SurveyAnswer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class SurveyDelivery {
    sent,      // a 2xx answer
    rejected,  // a 4xx answer: it will never be accepted
    failed,    // anything else: it may be tried again
};

const char* surveyDeliveryName(SurveyDelivery delivery);

class SurveySending {
public:
    using Completion = std::function<void(SurveyDelivery)>;
    virtual ~SurveySending() = default;
    // `completion` runs once, on the main queue.
    virtual void send(const SurveySubmission& submission, Completion completion) = 0;
};

// The 2xx / 4xx / other classes of an HTTP status.
SurveyDelivery surveyDeliveryForStatus(int status);

// The request body: string values only, keys sorted, no white space.
std::string surveyRequestBody(const SurveySubmission& submission);

class WorkerSurveyClient final : public SurveySending {
public:
    // `base`: an https address, or nothing to send nothing.
    explicit WorkerSurveyClient(std::optional<std::string> base) : base(std::move(base)) {}
    // Over the configured service address (Quillmoor/Arming/Analytics/ServiceAddress.h).
    static std::shared_ptr<WorkerSurveyClient> makeDefault();

    void send(const SurveySubmission& submission, Completion completion) override;

    const std::optional<std::string> base;
    double timeoutSeconds = 15;
};
