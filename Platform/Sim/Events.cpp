#include "Platform/Sim/Events.h"

#include "Platform/Sim/SimState.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace Sim {

void runOn(const Executor& executor, std::function<void()> work) {
    if (executor)
        executor(std::move(work));
    else
        work();
}

Executor onQueue(Dispatch::Queue queue) {
    return [queue = std::move(queue)](std::function<void()> work) { queue.async(std::move(work)); };
}

namespace {

namespace fs = std::filesystem;

// Follows events.log of one state directory. Streams live as long as the
// process (their thread blocks in poll when idle).
class Stream {
public:
    explicit Stream(fs::path dir) : dir_(std::move(dir)), path_(dir_ / "events.log") {
        std::error_code ec;
        auto size = fs::file_size(path_, ec);
        offset_ = ec ? 0 : size;
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ >= 0) inotify_add_watch(inotify_, dir_.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
        thread_ = std::thread([this] { loop(); });
        thread_.detach();
    }

    uint64_t add(std::function<void(const Event&)> handler) {
        std::lock_guard lock(mutex_);
        pumpLocked();  // what was posted before the subscription is not its business
        uint64_t id = nextID_++;
        handlers_[id] = std::move(handler);
        return id;
    }

    void remove(uint64_t id) {
        std::lock_guard lock(mutex_);
        handlers_.erase(id);
    }

    void pump() {
        std::lock_guard lock(mutex_);
        pumpLocked();
    }

private:
    void loop() {
        while (true) {
            pollfd p{inotify_, POLLIN, 0};
            int n = inotify_ >= 0 ? poll(&p, 1, 1000) : (::usleep(20000), 0);
            bool clearRequested = false;
            if (n > 0) {
                alignas(inotify_event) char buf[4096];
                ssize_t len;
                while ((len = read(inotify_, buf, sizeof buf)) > 0) {
                    for (ssize_t at = 0; at < len;) {
                        auto* event = reinterpret_cast<inotify_event*>(buf + at);
                        if (event->len && std::string(event->name) == "lid-sleep-requests") clearRequested = true;
                        at += ssize_t(sizeof(inotify_event) + event->len);
                    }
                }
            }
            // A crash handler wrote a clear: let the kernel act on it now.
            if (clearRequested) transactAt(dir_, [](Transaction&) {});
            pump();
        }
    }

    void pumpLocked() {
        std::error_code ec;
        auto size = fs::file_size(path_, ec);
        if (ec) return;
        if (size < offset_) offset_ = 0;
        if (size == offset_) return;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(std::streamoff(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t consumed = 0;
        std::vector<Event> events;
        while (true) {
            auto nl = chunk.find('\n', consumed);
            if (nl == std::string::npos) break;
            Json j = Json::parse(chunk.substr(consumed, nl - consumed), nullptr, false);
            consumed = nl + 1;
            if (!j.is_object()) continue;
            Event e;
            e.seq = j.value("seq", uint64_t(0));
            e.boot = j.value("boot", uint64_t(0));
            e.kind = j.value("kind", "");
            e.data = std::move(j);
            events.push_back(std::move(e));
        }
        offset_ += consumed;
        for (auto& e : events) {
            // A handler may add or remove subscriptions: walk a copy of the ids.
            std::vector<uint64_t> ids;
            for (auto& [id, h] : handlers_) ids.push_back(id);
            for (auto id : ids) {
                auto it = handlers_.find(id);
                if (it == handlers_.end()) continue;
                auto handler = it->second;
                handler(e);
            }
        }
    }

    fs::path dir_;
    fs::path path_;
    uint64_t offset_ = 0;
    int inotify_ = -1;
    std::thread thread_;
    std::recursive_mutex mutex_;
    std::map<uint64_t, std::function<void(const Event&)>> handlers_;
    uint64_t nextID_ = 1;
};

std::mutex& streamsMutex() {
    static std::mutex m;
    return m;
}

Stream& streamFor(const fs::path& dir) {
    static auto* streams = new std::map<std::string, Stream*>();
    std::lock_guard lock(streamsMutex());
    // Keyed by pid too: a forked child has no copy of its parent's thread.
    auto key = std::to_string(getpid()) + ":" + fs::weakly_canonical(dir).string();
    auto it = streams->find(key);
    if (it == streams->end()) it = streams->emplace(key, new Stream(dir)).first;
    return *it->second;
}

}  // namespace

struct Subscription::Impl {
    Stream* stream = nullptr;
    uint64_t id = 0;
};

Subscription::~Subscription() { cancel(); }

void Subscription::cancel() {
    if (impl_ && impl_->stream) {
        impl_->stream->remove(impl_->id);
        impl_->stream = nullptr;
    }
}

std::unique_ptr<Subscription> subscribe(std::function<void(const Event&)> handler) {
    auto sub = std::make_unique<Subscription>();
    sub->impl_ = std::make_shared<Subscription::Impl>();
    Stream& stream = streamFor(stateDirectory());
    sub->impl_->stream = &stream;
    sub->impl_->id = stream.add(std::move(handler));
    return sub;
}

void deliverPendingEvents() { streamFor(stateDirectory()).pump(); }

}  // namespace Sim

namespace Sim {

struct KindObserver::State {
    // Held while the callback runs, so none runs once the destructor returns.
    std::recursive_mutex mutex;
    bool alive = true;
    Executor executor;
    std::function<void(const Event&)> callback;
};

KindObserver::KindObserver(std::string kind, Executor executor, std::function<void(const Event&)> callback)
    : state_(std::make_shared<State>()) {
    state_->executor = std::move(executor);
    state_->callback = std::move(callback);
    std::weak_ptr<State> weak = state_;
    subscription_ = subscribe([weak, kind](const Event& e) {
        if (e.kind != kind) return;
        auto s = weak.lock();
        if (!s) return;
        runOn(s->executor, [weak, e] {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mutex);
            if (!s->alive) return;
            s->callback(e);
        });
    });
}

KindObserver::~KindObserver() {
    {
        std::lock_guard lock(state_->mutex);
        state_->alive = false;
    }
    subscription_.reset();
}

}  // namespace Sim
