#pragma once

// Lets a platform callback run until its owner closes the gate. No lock is
// held while the callback runs, so the callback may call back into the
// platform layer (subscribe, create or destroy observers) freely.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Sim {

class CallbackGate {
public:
    // Runs `callback` unless the gate is closed; true when it ran.
    template <typename F>
    bool run(F&& callback) {
        if (!enter()) return false;
        struct Leave {
            CallbackGate* gate;
            ~Leave() { gate->leave(); }
        } leave{this};
        callback();
        return true;
    }

    // Once it returns no callback starts, and none runs on another thread.
    // A callback that closes its own gate is let finish.
    void close() {
        std::unique_lock lock(mutex_);
        open_ = false;
        const auto me = std::this_thread::get_id();
        changed_.wait(lock, [&] {
            for (auto id : running_)
                if (id != me) return false;
            return true;
        });
    }

    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    bool enter() {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        running_.push_back(std::this_thread::get_id());
        return true;
    }

    void leave() {
        std::lock_guard lock(mutex_);
        for (auto it = running_.begin(); it != running_.end(); ++it) {
            if (*it == std::this_thread::get_id()) {
                running_.erase(it);
                break;
            }
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    std::vector<std::thread::id> running_;
};

}  // namespace Sim
