#pragma once

// Delivers the analytics client's two requests to the maker's service over
// HTTPS: a batch of events to "analytics/events" and the withdrawal of an
// identity to "analytics/withdraw", each a JSON post sent once (the client
// retries). Without a usable service address every request fails at once
// and nothing leaves the Mac.

#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"

#include <memory>
#include <optional>
#include <string>

class URLSessionAnalyticsTransport final : public AnalyticsTransporting {
public:
    // Over the configured service address (ServiceAddress.h).
    static std::shared_ptr<AnalyticsTransporting> makeDefault();

    // `base`: an https address, or nothing to send nothing.
    explicit URLSessionAnalyticsTransport(std::optional<std::string> base) : base(std::move(base)) {}

    void postEvents(const AnalyticsBatch& batch, Completion completion) override;
    void postWithdrawal(const AnalyticsWithdrawal& withdrawal, Completion completion) override;

    const std::optional<std::string> base;
    double timeoutSeconds = 8;

private:
    void post(const std::string& path, std::string body, Completion completion) const;
};
