#include "Platform/Dispatch/Dispatch.h"

#include "Platform/Dispatch/QueueState.h"
#include "Platform/Time/Clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <utility>

namespace Dispatch {

namespace {

using namespace detail;

// Drains the main queue from Qt's event loop: posted work through a queued
// call, timers through one single-shot QTimer set to the earliest deadline.
struct QtDriver final : Driver, std::enable_shared_from_this<QtDriver> {
    static constexpr std::chrono::milliseconds slice{10};
    QObject* context = nullptr;  // lives in the application's thread for the process
    QTimer* timer = nullptr;
    std::atomic<bool> posted{false};

    void wake() override {
        if (posted.exchange(true)) return;
        std::weak_ptr<QtDriver> weak = shared_from_this();
        QMetaObject::invokeMethod(
            context,
            [weak] {
                if (auto self = weak.lock()) self->drain();
            },
            Qt::QueuedConnection);
    }

    void drain() {
        posted = false;
        auto queue = mainState();
        std::size_t limit = 0;
        {
            std::lock_guard<std::mutex> guard(queue->mutex);
            if (queue->driver.get() != this) return;  // unbound meanwhile
            // Only what is there now, so that other events get their turn.
            limit = queue->jobs.size() + queue->timers.size();
        }
        // And only for a slice of time: a backlog of work never keeps the
        // window system, sockets and timers of the event loop waiting.
        const auto sliceEnd = std::chrono::steady_clock::now() + slice;
        for (std::size_t ran = 0; ran < limit && std::chrono::steady_clock::now() < sliceEnd; ++ran)
            if (drainMain(1) == 0) break;
        std::uint64_t now = Time::awakeNanos();
        bool more = false;
        std::optional<std::uint64_t> next;
        {
            std::lock_guard<std::mutex> guard(queue->mutex);
            more = queue->hasReady(now);
            next = queue->earliestDeadline();
        }
        if (more) {
            wake();
        } else if (next) {
            // Re-checked at least every second: an installed clock may stop
            // (the simulated Mac sleeps) or jump.
            const std::uint64_t waitNanos = std::min<std::uint64_t>(*next - now, Time::nanosPerSecond);
            timer->start(static_cast<int>((waitNanos + 999'999) / 1'000'000));
        } else {
            timer->stop();
        }
    }
};

}  // namespace

void bindMainQueueToQt() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto driver = std::make_shared<QtDriver>();
    driver->thread = std::this_thread::get_id();
    driver->context = new QObject(app);
    driver->timer = new QTimer(driver->context);
    driver->timer->setSingleShot(true);
    driver->timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<QtDriver> weak = driver;
    QObject::connect(driver->timer, &QTimer::timeout, driver->context, [weak] {
        if (auto self = weak.lock()) self->drain();
    });
    QObject::connect(driver->context, &QObject::destroyed, [weak] {
        // The application is going away: unbind so nothing posts to it.
        if (auto self = weak.lock()) {
            auto queue = mainState();
            std::shared_ptr<Driver> mine;
            {
                std::lock_guard<std::mutex> guard(queue->mutex);
                if (queue->driver == self) mine = std::exchange(queue->driver, nullptr);
            }
        }
    });
    bindMain(driver);
}

}  // namespace Dispatch
