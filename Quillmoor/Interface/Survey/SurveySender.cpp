/*
 * Turns one survey answer into a JSON POST and reduces whatever comes back to sent, rejected or
 * failed. The request goes out only when a base address exists, and only an outcome that carries
 * an HTTP status is classified by number. Every other outcome is reported as failed.
 */
#include "Quillmoor/Interface/Survey/SurveySender.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Network/Network.h"
#include "Quillmoor/Arming/Analytics/ServiceAddress.h"
#include "QuillmoorCore/DiagnosticLog.h"

const char* surveyDeliveryName(SurveyDelivery delivery) {
    switch (delivery) {
        case SurveyDelivery::sent: return "sent";
        case SurveyDelivery::rejected: return "rejected";
        case SurveyDelivery::failed: return "failed";
    }
    return "?";
}

// Redirects and server errors fall through to failed: 301 and 503 may be tried again, while 429 is
// a 4xx and so is final.
SurveyDelivery surveyDeliveryForStatus(int status) {
    if (status >= 200 && status <= 299) return SurveyDelivery::sent;
    if (status >= 400 && status <= 499) return SurveyDelivery::rejected;
    return SurveyDelivery::failed;
}

std::string surveyRequestBody(const SurveySubmission& submission) {
    // Qt writes an object's keys in sorted order.
    QJsonObject o;
    o.insert("answer", QString::fromStdString(submission.answer));
    // Without a detail the key is left out altogether, not written as null.
    if (submission.detail) o.insert("detail", QString::fromStdString(*submission.detail));
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::shared_ptr<WorkerSurveyClient> WorkerSurveyClient::makeDefault() {
    return std::make_shared<WorkerSurveyClient>(configuredServiceBaseURL("survey"));
}

void WorkerSurveyClient::send(const SurveySubmission& submission, Completion completion) {
    if (!base) {
        // Queued, not called directly, so the completion still runs on the main queue and not
        // inside the caller's own send().
        Dispatch::Queue::main().async([completion = std::move(completion)] { completion(SurveyDelivery::failed); });
        return;
    }
    Network::Request request{appendingPathComponents(*base, "/survey"), "POST", {{"Content-Type", "application/json"}},
                             surveyRequestBody(submission), timeoutSeconds};
    Network::send(std::move(request), [completion = std::move(completion)](const Network::Response& r) {
        if (r.outcome == Network::Response::Outcome::refused) DiagnosticLog::log("survey: refused: " + r.detail);
        completion(r.outcome == Network::Response::Outcome::http ? surveyDeliveryForStatus(r.status)
                                                                 : SurveyDelivery::failed);
    });
}
