/*
 * Answers whether a window can be seen and tells observers when that may have changed. Two
 * process-wide lists carry the state: forced answers per window, which win over Qt's own, and weak
 * references to the live observers. Notices come from two paths, Qt events caught by a filter on
 * the window and a change of the forced answer.
 */
#include "Quillmoor/Interface/Onboarding/WindowOcclusion.h"

#include <QEvent>
#include <QObject>

#include <map>
#include <vector>

namespace WindowOcclusion {
namespace {

struct Watcher : QObject {
    QPointer<QWidget> window;
    std::function<void()> changed;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window) {
            switch (event->type()) {
                case QEvent::Show:
                case QEvent::Hide:
                case QEvent::WindowStateChange:
                    if (changed) {
                        // The callback may drop its own token and so destroy this watcher. The
                        // copy keeps the running function alive, and no member is touched
                        // afterwards.
                        auto run = changed;
                        run();
                    }
                    break;
                default:
                    break;
            }
        }
        return false;
    }
};

// Each entry pairs the raw key with a QPointer, because a new widget can get a deleted one's
// address. A null QPointer marks the entry as stale, and isVisible() then erases it.
std::map<QWidget*, std::pair<QPointer<QWidget>, bool>>& overrides() {
    static auto* m = new std::map<QWidget*, std::pair<QPointer<QWidget>, bool>>;
    return *m;
}

std::vector<std::weak_ptr<Watcher>>& watchers() {
    static auto* v = new std::vector<std::weak_ptr<Watcher>>;
    return *v;
}

}  // namespace

bool isVisible(QWidget* window) {
    if (!window) return false;
    auto& o = overrides();
    if (auto it = o.find(window); it != o.end()) {
        if (it->second.first) return it->second.second;
        o.erase(it);
    }
    return window->isVisible() && !window->isMinimized();
}

std::shared_ptr<void> observe(QWidget* window, std::function<void()> changed) {
    if (!window) return nullptr;
    // The deleter takes the filter off if the window still exists, so dropping the token ends the
    // notices.
    auto watcher = std::shared_ptr<Watcher>(new Watcher, [](Watcher* w) {
        if (w->window) w->window->removeEventFilter(w);
        delete w;
    });
    watcher->window = window;
    watcher->changed = std::move(changed);
    window->installEventFilter(watcher.get());
    auto& all = watchers();
    std::erase_if(all, [](const auto& w) { return w.expired(); });
    all.push_back(watcher);
    return watcher;
}

void setOverride(QWidget* window, std::optional<bool> visible) {
    if (!window) return;
    if (visible) overrides()[window] = {QPointer<QWidget>(window), *visible};
    else overrides().erase(window);
    // Iterates over a copy, since a callback may call observe() and change the list.
    auto all = watchers();
    for (const auto& w : all)
        if (auto live = w.lock(); live && live->window == window && live->changed) live->changed();
}

}  // namespace WindowOcclusion
