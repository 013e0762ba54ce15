/*
 * Sends HTTPS requests through the transport library and turns each end, good or bad, into a
 * `Response`. `send` first refuses a wrong address or takes an armed failure; otherwise it builds
 * a `Flight` shared by the transport's handlers, which note a refused redirect and read it, or a
 * time-out, back when the transfer finishes. These paths all end in `finish`, which records the
 * request in the machine's `network` section and then posts the completion to the main queue.
 * Recording reads the clock and opens a transaction, so `finish` is called outside any other.
 */
#include "Platform/Network/Network.h"

#include <QUrl>

#include <memory>
#include <optional>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Network/HttpsTransport.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Time/Clock.h"

namespace Network {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "network";
constexpr const char* failurePoint = "network.request";
// When a 21st request is recorded, the oldest of the 20 kept is dropped.
constexpr std::size_t keptRequests = 20;

struct Registration {
    Registration() {
        Sim::registerSection(sectionName, {
            nullptr,
            nullptr,
            [](const Json& s) {
                std::vector<std::string> lines;
                if (!s.is_object()) return lines;
                const auto& requests = s.value("requests", Json::array());
                lines.push_back("network: " + std::to_string(requests.size()) + " request(s) recorded" +
                                (requests.empty() ? std::string()
                                                  : ", last: " + requests.back().value("line", std::string())));
                return lines;
            },
        });
    }
};

// The function-local static registers the section once, however often this is called.
void ensureRegistered() { static Registration registration; }

// The address without user name, password, query or fragment: what the record may show.
std::string shownAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    // Refused requests are recorded too, so the text may not parse as an address; then none of it
    // is shown.
    if (!u.isValid()) return "an invalid address";
    return u.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
}

std::string outcomeText(const Response& r) {
    switch (r.outcome) {
        case Response::Outcome::http: return std::to_string(r.status);
        case Response::Outcome::refused: return "refused (" + r.detail + ")";
        case Response::Outcome::failed: return "failed (" + r.detail + ")";
    }
    return "?";
}

void record(const Request& request, const Response& response) {
    ensureRegistered();
    const std::string address = shownAddress(request.url);
    const std::string line = request.method + " " + address + ": " + outcomeText(response);
    // Read before the transaction: the simulated clock takes the machine's lock itself.
    const double at = Time::now().sinceReferenceDate;
    Sim::transact([&](Sim::Transaction& t) {
        Json& s = t.state.section(sectionName);
        if (!s.is_object()) s = Json::object();
        Json& requests = s["requests"];
        if (!requests.is_array()) requests = Json::array();
        requests.push_back({{"line", line}, {"at", at}});
        while (requests.size() > keptRequests) requests.erase(requests.begin());
        t.traceCall("URLSession.dataTask", request.method + " " + address, outcomeText(response));
    });
}

void finish(const Request& request, const std::function<void(const Response&)>& completion, Response response) {
    record(request, response);
    // Posted rather than called, so a request refused at once is answered the same way as one that
    // was sent. The record is made before, so the completion finds its own request in
    // `recordedRequests`.
    Dispatch::Queue::main().async([completion, response] { completion(response); });
}

// 443 stands in for a port that is not given, so a host with and without ":443" is the same
// origin, while port 8443 or plain http is not.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(443) == b.port(443);
}

// What one request in flight keeps: set by the signal handlers, read when it finishes.
struct Flight {
    Request request;
    std::function<void(const Response&)> completion;
    std::optional<std::string> refusal;
    bool timedOut = false;
    Dispatch::Timer deadline;
    // Kept until the answer: the deadline ends the transfer through it.
    std::shared_ptr<HttpsTransport::Transfer> transfer;
};

}  // namespace

bool isHttpsURL(const std::string& text) {
    if (text.empty()) return false;
    // Parsed strictly, as the transport does, so an address Qt would have to repair is refused
    // here. QUrl gives the scheme in lower case, so "HTTPS" passes as well.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

void send(Request request, std::function<void(const Response&)> completion) {
    if (!isHttpsURL(request.url)) {
        finish(request, completion, {Response::Outcome::refused, 0, "not an https address"});
        return;
    }
    std::optional<int32_t> offline;
    // Asked after the address check, so a refused address does not use up an armed failure.
    Sim::transact([&](Sim::Transaction& t) { offline = t.takeFailure(failurePoint); });
    if (offline) {
        finish(request, completion, {Response::Outcome::failed, 0, "the network is unreachable"});
        return;
    }

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    // Copied from `request` before that is moved into the flight. The limits not set here stay 0:
    // the library drops the body, and the deadline below is the time limit.
    HttpsTransport::Exchange exchange{request.url, request.method, request.headers, request.body};
    exchange.redirects = HttpsTransport::Exchange::Redirects::ask;
    exchange.maximumRedirects = 5;

    auto flight = std::make_shared<Flight>();
    flight->request = std::move(request);
    flight->completion = std::move(completion);
    HttpsTransport::Handlers handlers;
    handlers.allowRedirect = [flight, url](const std::string& to) {
        const QUrl target(QString::fromStdString(to));
        if (sameOrigin(url, target)) return true;
        // Stored before the library aborts the transfer, so the finished handler can tell this
        // case from other cancelled transfers. Path and query of the target are left out of the
        // text.
        flight->refusal = "a redirect to " + target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                                             QUrl::RemoveFragment).toString().toStdString() +
                          " was not followed";
        return false;
    };
    handlers.finished = [flight](const HttpsTransport::Outcome& outcome) {
        flight->deadline.cancel();
        Response response;
        // The flight's own notes are read first: a refused redirect and a passed deadline both end
        // in an abort, which the outcome alone shows just as `cancelled`.
        if (flight->refusal) {
            response = {Response::Outcome::refused, 0, *flight->refusal};
        } else if (flight->timedOut) {
            response = {Response::Outcome::failed, 0, "no answer in time"};
        } else if (outcome.status != 0 && !outcome.cancelled) {
            // An HTTP error status is an answer, not a failure of the request.
            response = {Response::Outcome::http, outcome.status, ""};
        } else {
            response = {Response::Outcome::failed, 0, outcome.error};
        }
        finish(flight->request, flight->completion, response);
    };
    std::string unavailable;
    const auto transfer = HttpsTransport::start(exchange, std::move(handlers), &unavailable);
    if (!transfer) {
        // Without a transfer none of the handlers will run, so the answer has to be given here.
        finish(flight->request, flight->completion, {Response::Outcome::failed, 0, unavailable});
        return;
    }
    flight->transfer = transfer;
    // The flight owns this timer, so a strong pointer in its callback would make the two keep each
    // other alive.
    flight->deadline = Dispatch::Timer::once(Dispatch::Queue::main(), flight->request.timeoutSeconds,
                                             [weak = std::weak_ptr<Flight>(flight)] {
        auto f = weak.lock();
        if (!f) return;
        // Set before the abort, which can run the finished handler before it returns.
        f->timedOut = true;
        f->transfer->abort();
    });
}

void registerWithSimulatedMac() { ensureRegistered(); }

std::vector<std::string> recordedRequests() {
    ensureRegistered();
    std::vector<std::string> out;
    Sim::transact([&](Sim::Transaction& t) {
        const Json& s = t.state.section(sectionName);
        if (!s.is_object()) return;
        for (const auto& r : s.value("requests", Json::array())) out.push_back(r.value("line", std::string()));
    });
    return out;
}

}  // namespace Network
