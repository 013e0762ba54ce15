/*
 * Turns each request into a JSON POST under the service address and reduces its outcome to one
 * true or false. The two public methods differ only in path and body and meet in post, which keeps
 * nothing between calls.
 */
#include "Quillmoor/Arming/Analytics/AnalyticsTransport.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Network/Network.h"
#include "Quillmoor/Arming/Analytics/ServiceAddress.h"
#include "QuillmoorCore/DiagnosticLog.h"

std::shared_ptr<AnalyticsTransporting> URLSessionAnalyticsTransport::makeDefault() {
    return std::make_shared<URLSessionAnalyticsTransport>(configuredServiceBaseURL("analytics"));
}

void URLSessionAnalyticsTransport::postEvents(const AnalyticsBatch& batch, Completion completion) {
    post("analytics/events", encodeJSON(batch), std::move(completion));
}

void URLSessionAnalyticsTransport::postWithdrawal(const AnalyticsWithdrawal& withdrawal, Completion completion) {
    post("analytics/withdraw", encodeJSON(withdrawal), std::move(completion));
}

void URLSessionAnalyticsTransport::post(const std::string& path, std::string body, Completion completion) const {
    if (!base) {
        // Queued, not called directly, so the completion runs on the main queue and never inside
        // the caller's own call.
        Dispatch::Queue::main().async([completion = std::move(completion)] { completion(false); });
        return;
    }
    Network::Request request{appendingPathComponents(*base, path), "POST", {{"Content-Type", "application/json"}},
                             std::move(body), timeoutSeconds};
    // Captures copies and not `this`, so the callback does not depend on the transport still
    // existing.
    Network::send(std::move(request), [completion = std::move(completion), path](const Network::Response& r) {
        if (r.outcome == Network::Response::Outcome::refused)
            DiagnosticLog::log("analytics: " + path + " refused: " + r.detail);
        // A redirect or error status, like 304 or 500, counts as failure just as a missing answer
        // does.
        completion(r.outcome == Network::Response::Outcome::http && r.status >= 200 && r.status <= 299);
    });
}
