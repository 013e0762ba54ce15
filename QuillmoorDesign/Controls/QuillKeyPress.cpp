#include "QuillmoorDesign/Controls/QuillKeyPress.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

#include <unordered_map>

namespace QuillKeyPress {
namespace {

// Longer than any keyboard's delay before it repeats, in milliseconds.
constexpr quint64 repeatDelayLimit = 1000;

class Watch : public QObject {
 public:
  // The time stamp of each key's last release; an X repeat's press carries the same.
  std::unordered_map<int, quint64> released;
  // Each key's last two events (type and time stamp), told apart as Qt
  // hands one event on through the receiver's parents.
  struct Seen {
    QEvent::Type type = QEvent::None;
    quint64 stamp = 0;
    quint64 before = 0;
    bool any = false;
  };
  std::unordered_map<int, Seen> seen;
  bool tabInDelivery = false;
  bool keyInDelivery = false;
  bool clearQueued = false;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      Seen& s = seen[key->key()];
      if (!s.any || s.type != type || s.stamp != key->timestamp()) {
        s.before = s.any ? s.stamp : 0;
        s.type = type;
        s.stamp = key->timestamp();
        s.any = true;
      }
    }
    if (type == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!key->isAutoRepeat()) released[key->key()] = key->timestamp();
    } else if (type == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      keyInDelivery = true;
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) tabInDelivery = true;
      // Delivery is synchronous: the flags hold until the event loop runs again.
      if (!clearQueued) {
        clearQueued = true;
        QMetaObject::invokeMethod(this, [this] { tabInDelivery = keyInDelivery = clearQueued = false; }, Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

Watch* shared() {
  static QPointer<Watch> watch;
  if (!watch && QCoreApplication::instance()) {
    watch = new Watch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
  }
  return watch;
}

}  // namespace

void watch() { shared(); }

bool isRepeat(const QKeyEvent& event) {
  const Watch* w = shared();
  if (event.isAutoRepeat()) {
    // Qt keeps the mark of a key held while its window went away, and puts
    // it on the next press, seconds later: a repeat follows the key's last
    // event within the server's repeat delay.
    if (!w || event.timestamp() == 0) return true;
    const auto it = w->seen.find(event.key());
    return it != w->seen.end() && it->second.before != 0 && event.timestamp() - it->second.before <= repeatDelayLimit;
  }
  if (event.type() != QEvent::KeyPress || event.timestamp() == 0) return false;
  if (!w) return false;
  const auto it = w->released.find(event.key());
  return it != w->released.end() && it->second == event.timestamp();
}

bool isHeldActivation(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default: return isRepeat(event);
  }
}

bool tabPressInDelivery() {
  const Watch* w = shared();
  return w && w->tabInDelivery;
}

bool keyPressInDelivery() {
  const Watch* w = shared();
  return w && w->keyInDelivery;
}

}  // namespace QuillKeyPress
