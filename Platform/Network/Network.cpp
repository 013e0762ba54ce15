#include "Platform/Network/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Time/Clock.h"

namespace Network {

namespace {

using Json = Sim::Json;
constexpr const char* sectionName = "network";
constexpr const char* failurePoint = "network.request";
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

void ensureRegistered() { static Registration registration; }

QNetworkAccessManager& manager() {
    // Made on first use on the main thread and kept for the process.
    static QNetworkAccessManager* shared = new QNetworkAccessManager();
    return *shared;
}

// The address without user name, password, query or fragment: what the record may show.
std::string shownAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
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
    Dispatch::Queue::main().async([completion, response] { completion(response); });
}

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
};

}  // namespace

bool isHttpsURL(const std::string& text) {
    if (text.empty()) return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == "https" && !url.host().isEmpty();
}

void send(Request request, std::function<void(const Response&)> completion) {
    if (!isHttpsURL(request.url)) {
        finish(request, completion, {Response::Outcome::refused, 0, "not an https address"});
        return;
    }
    std::optional<int32_t> offline;
    Sim::transact([&](Sim::Transaction& t) { offline = t.takeFailure(failurePoint); });
    if (offline) {
        finish(request, completion, {Response::Outcome::failed, 0, "the network is unreachable"});
        return;
    }

    const QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    QNetworkRequest qrequest(url);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    qrequest.setMaximumRedirectsAllowed(5);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    auto flight = std::make_shared<Flight>();
    flight->request = std::move(request);
    flight->completion = std::move(completion);
    const QByteArray body = QByteArray::fromStdString(flight->request.body);
    QNetworkReply* reply =
        manager().sendCustomRequest(qrequest, QByteArray::fromStdString(flight->request.method), body);

    QPointer<QNetworkReply> guarded(reply);
    flight->deadline = Dispatch::Timer::once(Dispatch::Queue::main(), flight->request.timeoutSeconds, [guarded, weak = std::weak_ptr<Flight>(flight)] {
        auto f = weak.lock();
        if (!f || !guarded) return;
        f->timedOut = true;
        guarded->abort();
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, flight, url](const QUrl& target) {
        if (sameOrigin(url, target)) {
            emit reply->redirectAllowed();
            return;
        }
        flight->refusal = "a redirect to " + target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                                             QUrl::RemoveFragment).toString().toStdString() +
                          " was not followed";
        reply->abort();
    });
    // The body is never used; reading it keeps the buffer small.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, flight] {
        reply->deleteLater();
        flight->deadline.cancel();
        Response response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (flight->refusal) {
            response = {Response::Outcome::refused, 0, *flight->refusal};
        } else if (flight->timedOut) {
            response = {Response::Outcome::failed, 0, "no answer in time"};
        } else if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError) {
            // An HTTP error status is an answer, not a failure of the request.
            response = {Response::Outcome::http, status.toInt(), ""};
        } else {
            response = {Response::Outcome::failed, 0, reply->errorString().toStdString()};
        }
        finish(flight->request, flight->completion, response);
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
