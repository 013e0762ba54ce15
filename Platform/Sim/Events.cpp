#include "Platform/Sim/Events.h"

#include "Platform/FileEvents/FileEvents.h"
#include "Platform/Sim/CallbackGate.h"
#include "Platform/Sim/SimState.h"

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Sim {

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
        events_ = FileEvents::Source::open();
        if (events_ && events_->watch(dir_, FileEvents::modified | FileEvents::created | FileEvents::movedTo | FileEvents::written) < 0)
            events_.reset();
        thread_ = std::thread([this] { loop(); });
        thread_.detach();
    }

    uint64_t add(std::function<void(const Event&)> handler) {
        std::lock_guard lock(mutex_);
        readLocked();  // what was posted before the subscription is not its business
        uint64_t id = nextID_++;
        handlers_[id] = std::move(handler);
        return id;
    }

    // Once it returns the handler is not called again, and no call of it is
    // running on another thread.
    void remove(uint64_t id) {
        std::unique_lock lock(mutex_);
        handlers_.erase(id);
        if (deliverer_ == std::this_thread::get_id()) return;  // called from a handler
        delivered_.wait(lock, [&] { return deliveringID_ != id; });
    }

    void pump() {
        std::unique_lock lock(mutex_);
        readLocked();
        deliverLocked(lock);
    }

private:
    void loop() {
        if (refreshOwners()) {
            transactAt(dir_, [](Transaction&) {});
            refreshOwners();
        }
        while (true) {
            std::vector<int> ownerFds;
            for (auto& [pid, fd] : owners_) ownerFds.push_back(fd);
            FileEvents::Wake wake;
            if (events_) wake = events_->wait(1.0, ownerFds);
            else ::usleep(20000);
            bool clearRequested = false;
            bool machineChanged = false;
            bool ownerExited = false;
            for (const auto& event : wake.events) {
                if (event.name == "lid-sleep-requests") clearRequested = true;
                if (event.name == "machine.json") machineChanged = true;
            }
            if (!wake.readyOthers.empty()) {
                std::set<int> ready;
                for (auto i : wake.readyOthers) ready.insert(ownerFds[i]);
                for (auto it = owners_.begin(); it != owners_.end();) {
                    if (!ready.count(it->second)) {
                        ++it;
                        continue;
                    }
                    ownerExited = true;
                    exited_.insert(it->first);
                    close(it->second);
                    it = owners_.erase(it);
                }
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

    // Queues what was appended since the last read for the handlers that
    // exist now.
    void readLocked() {
        std::error_code ec;
        auto size = fs::file_size(path_, ec);
        if (ec) return;
        if (size < offset_) offset_ = 0;
        if (size == offset_) return;
        std::ifstream in(path_, std::ios::binary);
        in.seekg(std::streamoff(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t consumed = 0;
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
            pending_.push_back({std::move(e), nextID_});
        }
        offset_ += consumed;
    }

    // Hands the queued messages out in order, one delivering thread at a
    // time, with the lock released while a handler runs: a handler may
    // subscribe, cancel or call into code that does.
    void deliverLocked(std::unique_lock<std::mutex>& lock) {
        const auto me = std::this_thread::get_id();
        if (deliverer_ == me) return;  // a handler pumping: the running loop delivers it next
        delivered_.wait(lock, [&] { return deliverer_ == std::thread::id(); });
        deliverer_ = me;
        while (!pending_.empty()) {
            Queued q = std::move(pending_.front());
            pending_.pop_front();
            for (uint64_t id = 0;;) {
                auto it = handlers_.upper_bound(id);
                if (it == handlers_.end() || it->first >= q.before) break;
                id = it->first;
                auto handler = it->second;
                deliveringID_ = id;
                lock.unlock();
                handler(q.event);
                lock.lock();
                deliveringID_ = 0;
                delivered_.notify_all();
            }
        }
        deliverer_ = std::thread::id();
        delivered_.notify_all();
    }

    fs::path dir_;
    fs::path path_;
    uint64_t offset_ = 0;
    std::unique_ptr<FileEvents::Source> events_;
    std::thread thread_;
    struct Queued {
        Event event;
        uint64_t before;  // delivered to the handlers older than this id
    };
    std::mutex mutex_;
    std::condition_variable delivered_;
    std::map<uint64_t, std::function<void(const Event&)>> handlers_;
    std::deque<Queued> pending_;
    std::thread::id deliverer_;
    uint64_t deliveringID_ = 0;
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
    CallbackGate gate;  // none runs once the destructor returns
    Executor executor;
    std::function<void(const Event&)> callback;
};

KindObserver::KindObserver(std::string kind, Executor executor, std::function<void(const Event&)> callback)
    : KindObserver(std::move(kind), nullptr, std::move(executor), std::move(callback)) {}

KindObserver::KindObserver(std::string kind, std::function<bool(const Event&)> accepts, Executor executor,
                           std::function<void(const Event&)> callback)
    : state_(std::make_shared<State>()) {
    state_->executor = std::move(executor);
    state_->callback = std::move(callback);
    std::weak_ptr<State> weak = state_;
    subscription_ = subscribe([weak, kind, accepts = std::move(accepts)](const Event& e) {
        if (e.kind != kind || (accepts && !accepts(e))) return;
        auto s = weak.lock();
        if (!s || !s->gate.isOpen()) return;
        runOn(s->executor, [weak, e] {
            if (auto s = weak.lock()) s->gate.run([&] { s->callback(e); });
        });
    });
}

KindObserver::~KindObserver() {
    state_->gate.close();
    subscription_.reset();
}

}  // namespace Sim
