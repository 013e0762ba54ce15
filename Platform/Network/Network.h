#pragma once

// The URL session of the simulated Mac: one-shot HTTPS requests whose
// answer arrives later on the main queue. Only https addresses with a host
// are sent; a redirect is followed only to the same host, port and scheme.
// The server's certificate is checked against the trusted roots.
//
//   Network::send({"https://host/path", "POST", {{"Content-Type", "application/json"}}, body, 8.0},
//                 [](const Network::Response& r) { ... });
//
// The time-out runs on the clock facade, so a request left unanswered ends
// when the (virtual) awake clock passes it. Response bodies are not kept.
//
// Every request is recorded in the simulated Mac (`quillmoor-sim network`,
// `quillmoor-sim status`): method, address and outcome, never the body. The
// failure point "network.request" makes the next requests fail as if the
// Mac were offline.
//
// Call from the main thread, with a Qt event loop running on it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Network {

struct Request {
    std::string url;
    std::string method = "POST";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 60;
};

struct Response {
    enum class Outcome {
        http,     // the server answered; `status` holds the HTTP status
        refused,  // not sent or not followed: not an https address, a redirect elsewhere
        failed,   // no answer: offline, time-out, certificate, connection or protocol error
    };
    Outcome outcome = Outcome::failed;
    int status = 0;
    std::string detail;  // why it was refused or failed, for the log
};

// An absolute https address with a host.
bool isHttpsURL(const std::string& text);

// Sends `request`; `completion` runs once, on the main queue.
void send(Request request, std::function<void(const Response&)> completion);

// Makes the requests part of `quillmoor-sim status`.
void registerWithSimulatedMac();
// The recorded requests, oldest first, one line each.
std::vector<std::string> recordedRequests();

}  // namespace Network
