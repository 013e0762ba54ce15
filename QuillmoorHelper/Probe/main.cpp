// A client of the helper daemon for end-to-end tests, signed like the
// application: "probe [hold] <method> [arguments...]" makes the calls
// (methods by number, ";" between calls) and prints "reply <n>" or
// "error <kind>" per call; with "hold" it then keeps the connection open
// until killed. "probe serve" stands in for the daemon instead: it answers
// every call with 1 (engaged) to anyone, and prints "serving" once it
// listens.

#include "Platform/Sim/SimulatedClock.h"
#include "Platform/Time/Clock.h"
#include "Platform/XPC/XPC.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    Sim::installSimulatedClock();
    std::vector<std::string> a(argv + 1, argv + argc);
    bool hold = !a.empty() && a[0] == "hold";
    if (hold) a.erase(a.begin());
    const std::string label = PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID);
    if (!a.empty() && a[0] == "serve") {
        XPC::Listener listener(label, XPC::Options::privileged);
        listener.setDelegate([](const std::shared_ptr<XPC::Connection>& connection) {
            connection->setExportedObject([](std::int64_t, std::vector<std::int64_t>, XPC::Reply reply) { reply(1); });
            connection->resume();
            return true;
        });
        if (!listener.resume()) return 1;
        std::printf("serving\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    const auto own = PrivilegedHelper::ownSigningIdentity();
    auto connection = XPC::Connection::machService(label, XPC::Options::privileged);
    connection->setCodeSigningRequirement(PrivilegedHelper::requirement(label, own ? own->teamID : ""));
    connection->resume();

    std::vector<std::vector<std::int64_t>> calls(1);
    for (const auto& word : a) {
        if (word == ";") calls.emplace_back();
        // "now" stands for the send time of a fresh call.
        else if (word == "now") calls.back().push_back(static_cast<std::int64_t>(Time::now().unixSeconds()));
        else calls.back().push_back(std::strtoll(word.c_str(), nullptr, 10));
    }
    for (auto& call : calls) {
        if (call.empty()) continue;
        const std::int64_t method = call.front();
        call.erase(call.begin());
        std::promise<std::string> result;
        connection->send(method, call, [&](std::int64_t v) { result.set_value("reply " + std::to_string(v)); },
                         [&](XPC::Error e) { result.set_value(e == XPC::Error::invalid ? "error invalid" : "error interrupted"); });
        std::printf("%s\n", result.get_future().get().c_str());
        std::fflush(stdout);
    }
    if (hold) {
        for (;;) ::pause();
    }
    return 0;
}
