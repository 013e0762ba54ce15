#pragma once

// The HTTPS transfers under the URL session (Network.h) and the update
// checks (SoftwareUpdate.h). Qt's network library, with the Kerberos and
// proxy libraries it brings, costs every start of a program that links it a
// few milliseconds of loading, and most launches send nothing. So it lives
// in a library of its own in the bundle, Contents/Frameworks/quillmoor-https.so
// (Https/), loaded at the first transfer. A program outside a bundle (the
// test programs) loads the build's. Only a library that carries this build's
// seal with the transport's identifier is loaded, and from the file that was
// checked (CodeSigning.h); a peer check takes it as the program's own code,
// as library validation takes code signed by the program's team.
//
// Call from the main thread, with a Qt event loop running on it; the
// handlers run there.
//
//   auto transfer = HttpsTransport::start({url, "GET"}, {nullptr, [](const HttpsTransport::Outcome& o) { ... }}, &error);
//   if (!transfer) ...;  // `error` says why the library could not be loaded

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace HttpsTransport {

struct Exchange {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // `ask`: each redirect is put to `Handlers::allowRedirect`; `noLessSafe`:
    // followed unless it leaves https.
    enum class Redirects { ask, noLessSafe };
    Redirects redirects = Redirects::ask;
    int maximumRedirects = 5;
    // Without a byte for this long the transfer ends; 0: no limit of its own.
    double transferTimeoutSeconds = 0;
    // 0: the answer's body is read and dropped. Otherwise it is kept, and a
    // transfer that receives more than this many bytes is ended.
    std::size_t largestBody = 0;
};

struct Outcome {
    int status = 0;            // the HTTP status; 0 when no server answered
    bool succeeded = false;    // no error: an answer with a success status
    bool cancelled = false;    // ended before its end (abort, time-out, body limit, refused redirect)
    std::string error;         // what went wrong, for the log
    std::string body;          // with `largestBody`, up to one byte more than it
};

struct Handlers {
    // With `Redirects::ask`: whether to follow the redirect to `target`.
    std::function<bool(const std::string& target)> allowRedirect;
    // Once, on the main thread, also after `abort()`.
    std::function<void(const Outcome&)> finished;
};

// A transfer under way; dropping it does not end it.
class Transfer {
public:
    virtual ~Transfer() = default;
    // Ends it, if it has not finished; `finished` runs with `cancelled`.
    virtual void abort() = 0;
};

// Starts `exchange`; nothing, with why in `error`, when the library cannot
// be loaded.
std::shared_ptr<Transfer> start(const Exchange& exchange, Handlers handlers, std::string* error);

// The library's side: its one exported function returns its transport.
class Library {
public:
    virtual std::shared_ptr<Transfer> start(const Exchange& exchange, Handlers handlers) = 0;

protected:
    ~Library() = default;
};
inline constexpr const char* entryName = "quillmoorHttpsTransport";
using Entry = Library* (*)();

}  // namespace HttpsTransport
