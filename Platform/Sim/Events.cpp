#include "Platform/Sim/Events.h"

#include "Platform/Sim/SimState.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <set>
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
        if (refreshOwners()) {
            transactAt(dir_, [](Transaction&) {});
            refreshOwners();
        }
        while (true) {
            std::vector<pollfd> fds;
            fds.push_back({inotify_, POLLIN, 0});
            for (auto& [pid, fd] : owners_) fds.push_back({fd, POLLIN, 0});
            int n = inotify_ >= 0 ? poll(fds.data(), fds.size(), 1000) : (::usleep(20000), 0);
            bool clearRequested = false;
            bool machineChanged = false;
            bool ownerExited = false;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                alignas(inotify_event) char buf[4096];
                ssize_t len;
                while ((len = read(inotify_, buf, sizeof buf)) > 0) {
                    for (ssize_t at = 0; at < len;) {
                        auto* event = reinterpret_cast<inotify_event*>(buf + at);
                        if (event->len) {
                            std::string name = event->name;
                            if (name == "lid-sleep-requests") clearRequested = true;
                            if (name == "machine.json") machineChanged = true;
                        }
                        at += ssize_t(sizeof(inotify_event) + event->len);
                    }
                }
            }
            size_t i = 1;
            for (auto it = owners_.begin(); n > 0 && it != owners_.end(); ++i) {
                if (!fds[i].revents) {
                    ++it;
                    continue;
                }
                ownerExited = true;
                exited_.insert(it->first);
                close(it->second);
                it = owners_.erase(it);
            }
            // The kernel acts at once on a crash handler's clear and on the
            // death of a process that held claims.
            if (machineChanged && refreshOwners()) ownerExited = true;
            if (clearRequested || ownerExited) {
                transactAt(dir_, [](Transaction&) {});
                refreshOwners();
            }
            pump();
        }
    }

    // Follows the processes that hold claims, through pidfds, so that their
    // exit is noticed without anyone touching the machine.
    // True when a listed owner is already gone.
    bool refreshOwners() {
        std::set<int32_t> pids;
        bool deadFound = false;
        const auto text = readStateFile(dir_ / "machine.json");
        Json j = text ? Json::parse(*text, nullptr, false) : Json();
        for (const char* list : {"assertions", "connections", "powerClients"}) {
            auto it = j.find(list);
            if (it == j.end() || !it->is_array()) continue;
            for (auto& claim : *it) {
                auto owner = claim.find("owner");
                if (owner == claim.end() || !owner->is_object()) continue;
                // The machine itself treats a wrongly typed file as unreadable.
                auto pid = owner->find("pid");
                auto start = owner->find("startTime");
                if (pid == owner->end() || !pid->is_number_integer()) continue;
                ProcessIdentity p{pid->get<int32_t>(),
                                  start != owner->end() && start->is_number_unsigned() ? start->get<uint64_t>() : 0};
                if (p.pid == 0 || exited_.count(p.pid)) continue;
                if (!isAlive(p)) {
                    deadFound = true;
                    exited_.insert(p.pid);
                    continue;
                }
                pids.insert(p.pid);
            }
        }
        if (!deadFound) exited_.clear();  // only what the machine still lists stays marked
        for (auto it = owners_.begin(); it != owners_.end();) {
            if (pids.count(it->first)) {
                ++it;
                continue;
            }
            close(it->second);
            it = owners_.erase(it);
        }
        for (int32_t pid : pids) {
            if (owners_.count(pid)) continue;
            int fd = int(syscall(SYS_pidfd_open, pid, 0));
            if (fd >= 0) owners_[pid] = fd;
        }
        // A pidfd of a process that exited meanwhile is readable at once: the
        // next poll releases its claims.
        return deadFound;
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
    std::map<int32_t, int> owners_;  // pid -> pidfd, used by the thread only
    std::set<int32_t> exited_;
};

std::mutex& streamsMutex() {
    static auto* m = new std::mutex();  // leaked, like the streams
    return *m;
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
