#pragma once

// XPC connections to Mach services, over one Unix-domain socket per service
// name in the simulated Mac.
//
//   auto c = XPC::Connection::machService("com.orvane.quillmoor.helper", XPC::Options::privileged);
//   c->setCodeSigningRequirement(PrivilegedHelper::requirement(...));
//   c->setInvalidationHandler([] { ... });
//   c->resume();
//   c->send(method, {args...}, [](int64_t reply) { ... }, [](XPC::Error e) { ... });
//
// A call carries a method number and 64-bit integer arguments; its one
// integer reply is routed back by call id and delivered on the connection's
// private thread, so a caller may wait for it on any other thread.
//
// Each side learns the other from the kernel (SO_PEERCRED, then the
// executable of that pid) and checks its signing record against the
// requirement set on the connection; a peer that fails it never gets a call
// through and the connection is invalidated. The check holds for each
// message, not for the connection: every message carries its sender's
// credentials as the kernel fills them (SO_PASSCRED), and one from any other
// process than the checked one (a child that inherited the socket), or sent
// before the check (by what the checked process ran before it started the
// signed program), closes the connection. So a client greets first, the
// listener greets back once it has checked it, and the client checks the
// listener and only then sends its calls. Each greeting carries the
// sender's own memory map, environment and auxiliary vector, for a peer
// that cannot read its /proc files (CodeSigning::Attestation). The whole
// check (CodeSigning::CheckedProcess) runs at the greeting and again on the
// first message a second or more after the last one; every other message
// is taken while its sender is the checked process, still running the
// checked program.
//
// A service's socket and its folder belong to its user and are writable by
// nobody else: a listener refuses to serve from another folder, and a client
// with a requirement refuses a service whose socket or folder others could
// have put there.
//
// Interruption versus invalidation, as on the platform: a client connection
// whose service went away (the daemon exited or crashed) is interrupted: its
// outstanding calls fail with `interrupted`, the interruption handler runs,
// and the next call connects again. A connection that can never be used
// again (invalidate() called, no such service, the peer failed its
// requirement) is invalidated once: outstanding and later calls fail with
// `invalid`, the invalidation handler runs. A listener's connection is
// invalidated when its client goes away.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace XPC {

enum class Options { none, privileged };

enum class Error { interrupted, invalid };

using Reply = std::function<void(std::int64_t)>;
using ErrorHandler = std::function<void(Error)>;
// The exported object of a listener's connection: one call, whose reply must
// be called once (from any thread).
using CallHandler = std::function<void(std::int64_t method, std::vector<std::int64_t> arguments, Reply reply)>;

// The socket of a Mach service: the system domain (privileged, daemons) or
// the user's own domain (agents), inside the simulated Mac.
std::filesystem::path servicePath(const std::string& serviceName, Options options);

// Starts the job that provides a service when nobody listens on it (the
// simulated launchd installs one). True when the service now listens.
using OnDemandStarter = std::function<bool(const std::string& serviceName, Options options)>;
void setOnDemandStarter(OnDemandStarter starter);

class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct State;

    // A client connection to a Mach service; nothing happens before resume()
    // and the first call.
    static std::shared_ptr<Connection> machService(const std::string& serviceName, Options options = Options::none);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Only peers whose signing record satisfies this requirement text are
    // served (an unparseable text admits nobody). Set before resume().
    void setCodeSigningRequirement(std::string requirement);
    void setInterruptionHandler(std::function<void()> handler);
    void setInvalidationHandler(std::function<void()> handler);
    // Listener side: the object that answers calls. Set before resume().
    void setExportedObject(CallHandler handler);

    void resume();
    // Invalidates the connection (handlers run on the private thread).
    void invalidate();

    // Client side: a call. Exactly one of `reply` or `onError` runs, on the
    // connection's private thread.
    void send(std::int64_t method, std::vector<std::int64_t> arguments, Reply reply, ErrorHandler onError);

    // The peer's pid as the kernel reported it; 0 before it is known.
    pid_t processIdentifier() const;
    const std::string& serviceName() const;
    bool isInvalidated() const;

private:
    explicit Connection(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    friend class Listener;
};

// Listens on a Mach service. `shouldAccept` runs on the listener's thread
// for each new client; it configures the connection (requirement, exported
// object, handlers), resumes it and returns true, or returns false to drop it.
class Listener {
public:
    using Delegate = std::function<bool(const std::shared_ptr<Connection>&)>;

    explicit Listener(std::string serviceName, Options options = Options::privileged);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setDelegate(Delegate delegate);
    // Binds the service's socket and starts accepting. False when the
    // socket cannot be bound (another process serves it).
    [[nodiscard]] bool resume();
    void invalidate();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The frame format, exposed for tests and the benchmark.
namespace Wire {

enum class Kind : std::uint8_t { call = 1, reply = 2, hello = 3 };
inline constexpr std::size_t maxArguments = 16;

struct Message {
    Kind kind = Kind::call;
    std::int64_t id = 0;
    std::int64_t value = 0;  // the method of a call, the value of a reply
    std::vector<std::int64_t> arguments;
    bool operator==(const Message&) const = default;
};

std::vector<std::uint8_t> encode(const Message& message);
// A message from one frame body (without its length prefix); nothing when
// malformed.
std::optional<Message> decode(const std::uint8_t* data, std::size_t size);

}  // namespace Wire

}  // namespace XPC
