// The automation socket as clients see it: requests performed once, bad
// lines refused whole, oversized and stalled connections dropped.

#include "Quillmoor/App/Automation/AutomationChannel.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

#include <QCoreApplication>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs a real server on the test's thread and its clients on others. The clients block until they
// are answered, and the server moves only while pump() turns the event loop, so a client called
// directly on the test's thread would wait in vain.
class AutomationChannelTest : public StatusMenuTest::Fixture {
protected:
    // Filled by the server's callbacks in the order of delivery. They run inside pump() on the
    // test's thread, so a test may read them afterwards without a lock.
    std::vector<std::string> urls;
    std::vector<std::string> shortcuts;

    // The callbacks hold `this`, so the server must go before the fixture does; each test keeps it
    // in a local variable. The 300 ms stall limit replaces the usual 5000 to keep the stalled case
    // short.
    std::unique_ptr<AutomationChannel::Server> serve(std::chrono::milliseconds busy = 0ms, int stallMs = 300) {
        auto server = std::make_unique<AutomationChannel::Server>(
            [this, busy](const std::vector<std::string>& delivered) {
                std::this_thread::sleep_for(busy);  // a main thread busy elsewhere
                urls.insert(urls.end(), delivered.begin(), delivered.end());
            },
            [this](const std::string& name) {
                shortcuts.push_back(name);
                return "ok ran " + name;
            },
            stallMs);
        EXPECT_TRUE(server->isListening());
        return server;
    }

    // Runs the event loop until the client's work is done.
    template <class T>
    static T pump(std::future<T> result) {
        while (result.wait_for(1ms) != std::future_status::ready) QCoreApplication::processEvents();
        // What was posted for the answered request still runs.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // The result is ready here, so get() does not block; it rethrows whatever the client's
        // thread threw.
        return result.get();
    }

    // Sends raw bytes as any local program could; the answer line, or none
    // when the connection closed without one.
    static std::optional<std::string> raw(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds leaves the last zero of the cleared address
        // as terminator.
        std::strncpy(address.sun_path, AutomationChannel::socketPath().c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        for (std::size_t sent = 0; sent < bytes.size();) {
            // One send may take just part of the bytes, hence the loop. The server may close an
            // overlong request midway; MSG_NOSIGNAL turns that into an error return instead of a
            // signal that would end the test program.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        std::string answer;
        char c = 0;
        // Each byte is waited for up to 3000 ms, well past the server's 300 ms stall limit, so a
        // dropped connection shows up as end of file before this wait runs out.
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 3000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        ::close(fd);
        // `c` still holds the last byte read. Anything but a newline means the answer was missing
        // or cut short.
        if (c != '\n') return std::nullopt;
        return answer;
    }
};

TEST_F(AutomationChannelTest, ARequestAnsweredLateIsPerformedOnce) {
    // The callback blocks the event loop for 600 ms: longer than the client's 100 ms connect
    // time-out, shorter than its 5000 ms for the answer. A client that sent again after the first
    // time-out would leave two entries in `urls`.
    auto server = serve(600ms);
    auto answer = pump(std::async(std::launch::async, [] {
        // The answer comes long after the connect time-out: still one request.
        return AutomationChannel::deliver({"quillmoor://toggle"}, 100, 5000);
    }));
    EXPECT_EQ(answer.kind, AutomationChannel::Answer::Kind::answered);
    EXPECT_EQ(answer.line, "ok");
    EXPECT_EQ(urls, std::vector<std::string>{"quillmoor://toggle"});

    auto shortcut = pump(std::async(std::launch::async, [] { return AutomationChannel::runShortcut("status", 100, 5000); }));
    EXPECT_EQ(shortcut.line, "ok ran status");
    EXPECT_EQ(shortcuts, std::vector<std::string>{"status"});
}

TEST_F(AutomationChannelTest, WithNoInstanceNothingIsSent) {
    // With no server to serve, the event loop need not turn, so these calls can run on the test's
    // thread.
    EXPECT_EQ(AutomationChannel::deliver({"quillmoor:arm"}).kind, AutomationChannel::Answer::Kind::notRunning);
    EXPECT_EQ(AutomationChannel::runShortcut("arm").kind, AutomationChannel::Answer::Kind::notRunning);
}

TEST_F(AutomationChannelTest, ARequestWithALineThatIsNotAURLPerformsNothing) {
    auto server = serve();
    struct Case {
        std::string bytes;
        std::optional<std::string> answer;  // nothing: dropped unanswered
    };
    // The "bogus" row puts a good line first: its URL must not run either, which shows that all
    // lines are checked before one is performed. The long row is 18 bytes of request line plus
    // 65536, so it passes the limit by 18.
    const Case cases[] = {
        {"shortcut toggle\nurl quillmoor:arm\n\n", "ok ran toggle"},               // both kinds run
        {"quillmoor:toggle\n\n", "error not a request Quillmoor understands: quillmoor:toggle"},
        {"url shortcut toggle\n\n", "error not a request Quillmoor understands: url shortcut toggle"},
        {"url quillmoor:arm\nbogus\n\n", "error not a request Quillmoor understands: bogus"},
        {"url quillmoor:arm\n" + std::string(AutomationChannel::requestLimit, 'x'), std::nullopt},  // too long
        {"url quillmoor:arm\n", std::nullopt},                                       // stalls: never completed
    };
    for (const auto& c : cases) {
        // One server handles all rows, so what an earlier row recorded must be cleared.
        urls.clear();
        shortcuts.clear();
        const auto answer = pump(std::async(std::launch::async, [&] { return raw(c.bytes); }));
        // Prints at most 40 characters, as one row is over 64 KiB long.
        EXPECT_EQ(answer, c.answer) << c.bytes.substr(0, 40);
        if (c.answer && c.answer->starts_with("ok")) {
            EXPECT_EQ(urls, std::vector<std::string>{"quillmoor:arm"});
            EXPECT_EQ(shortcuts, std::vector<std::string>{"toggle"});
        } else {
            EXPECT_TRUE(urls.empty()) << c.bytes.substr(0, 40);
            EXPECT_TRUE(shortcuts.empty()) << c.bytes.substr(0, 40);
        }
    }
}

// Scripts run actions side by side: every one is answered, and run once.
// Only the user may connect.
TEST_F(AutomationChannelTest, ClientsSideBySideAreEachAnsweredOnce) {
    auto server = serve();
    struct stat st {};
    ASSERT_EQ(::stat(AutomationChannel::socketPath().c_str(), &st), 0);
    // The mask drops the file-type bits; 0600 is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    constexpr int clients = 24;
    // An outer task starts the clients and collects their answers, leaving the test's thread free
    // to serve them. Answers are gathered in starting order, so answers[i] belongs to client i
    // whichever was served first.
    auto answers = pump(std::async(std::launch::async, [] {
        std::vector<std::future<AutomationChannel::Answer>> running;
        for (int i = 0; i < clients; ++i)
            running.push_back(std::async(std::launch::async, [i] { return AutomationChannel::runShortcut("s" + std::to_string(i)); }));
        std::vector<std::string> lines;
        for (auto& r : running) lines.push_back(r.get().line);
        return lines;
    }));
    ASSERT_EQ(answers.size(), std::size_t{clients});
    for (int i = 0; i < clients; ++i) EXPECT_EQ(answers[i], "ok ran s" + std::to_string(i));
    // Clients arrive in an order the threads decide, so both lists are sorted. The order is
    // textual, "s10" before "s2", so the expected names need sorting too. A lost or repeated run
    // would make the lists differ.
    std::sort(shortcuts.begin(), shortcuts.end());
    std::vector<std::string> expected;
    for (int i = 0; i < clients; ++i) expected.push_back("s" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shortcuts, expected);
}

}  // namespace
