// The HTTPS transport over Qt's network library, built as a library of its
// own in the bundle (HttpsTransport.h says why). It holds no state of the
// platform layer: the programs' simulated Mac, clock and records stay on
// their side of the call.

#include "Platform/Network/HttpsTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

using namespace HttpsTransport;

class QtTransfer final : public Transfer {
public:
    // Only watches the reply, which is deleted by the finished handler in `start` and not by this
    // object.
    explicit QtTransfer(QNetworkReply* reply) : reply_(reply) {}
    void abort() override {
        if (reply_) reply_->abort();
    }

private:
    // Qt clears a QPointer when its object is deleted, so an `abort` that comes after the reply is
    // gone does nothing.
    QPointer<QNetworkReply> reply_;
};

class QtLibrary final : public Library {
public:
    std::shared_ptr<Transfer> start(const Exchange& exchange, Handlers handlers) override {
        QNetworkRequest request(QUrl(QString::fromStdString(exchange.url), QUrl::StrictMode));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             exchange.redirects == Exchange::Redirects::ask ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                            : QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(exchange.maximumRedirects);
        // Seconds become whole milliseconds, 2.5 giving 2500. With 0 the call is left out, which
        // keeps Qt's default of no time-out.
        if (exchange.transferTimeoutSeconds > 0)
            request.setTransferTimeout(static_cast<int>(exchange.transferTimeoutSeconds * 1000));
        for (const auto& [name, value] : exchange.headers)
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

        QNetworkReply* reply = manager().sendCustomRequest(request, QByteArray::fromStdString(exchange.method),
                                                           QByteArray::fromStdString(exchange.body));
        // Shared by the redirect and finished lambdas below. Their connections hold it, so it
        // lives until the reply is deleted.
        auto shared = std::make_shared<Handlers>(std::move(handlers));
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, shared](const QUrl& target) {
            // Under `ask`, Qt goes on to the target only after `redirectAllowed`. The abort ends
            // the transfer and leads to `finished` with `cancelled` set.
            if (shared->allowRedirect && shared->allowRedirect(target.toString().toStdString())) emit reply->redirectAllowed();
            else reply->abort();
        });
        const qint64 largest = static_cast<qint64>(exchange.largestBody);
        if (largest > 0) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, largest](qint64 received, qint64) {
                if (received > largest) reply->abort();
            });
        } else {
            // The body is not used; reading it keeps the buffer small.
            QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->readAll(); });
        }
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, shared, largest] {
            // The reply is still emitting this signal, so it must not be deleted directly here.
            reply->deleteLater();
            Outcome outcome;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The attribute is invalid when no HTTP answer came, and 0 tells the caller so. A 404
            // gives status 404 with `succeeded` false, since Qt counts it as an error.
            outcome.status = status.isValid() ? status.toInt() : 0;
            outcome.succeeded = reply->error() == QNetworkReply::NoError;
            outcome.cancelled = reply->error() == QNetworkReply::OperationCanceledError;
            if (!outcome.succeeded) outcome.error = reply->errorString().toStdString();
            // Bounds the copy even if more had arrived before the abort: a limit of 1000 gives at
            // most 1001 bytes.
            if (largest > 0) outcome.body = reply->read(largest + 1).toStdString();
            if (shared->finished) shared->finished(outcome);
        });
        return std::make_shared<QtTransfer>(reply);
    }

private:
    // A QNetworkAccessManager belongs to the thread that creates it, so later transfers must start
    // on that same thread.
    static QNetworkAccessManager& manager() {
        // Made at the first transfer, on the main thread, and kept for the process.
        static QNetworkAccessManager* shared = new QNetworkAccessManager();
        return *shared;
    }
};

}  // namespace

// C linkage keeps the symbol's name equal to `entryName`, which the loader looks up with dlsym.
// The signature must stay that of `Entry`.
extern "C" __attribute__((visibility("default"))) HttpsTransport::Library* quillmoorHttpsTransport() {
    static QtLibrary* library = new QtLibrary();
    return library;
}
