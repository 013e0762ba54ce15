/*
 * Writes a text snapshot of what the application shows to a file named by an environment variable,
 * together with counts of what its controls and windows did. One object filters the application's
 * events, listens to activations, clicks, menu choices and settings changes, and keeps the
 * counters. A timer and the control actions lead to the same writing pass, which walks the visible
 * windows, hands out ids and appends the counters. An id stays with its widget for life, so a
 * control's line can be matched with its count. Settings changes may arrive on another thread, so
 * their counters sit behind a mutex.
 */
#include "Quillmoor/App/UIProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/App/UILayoutCheck.h"
#include "QuillmoorDesign/Views/QuillView.h"

namespace UIProbe {
namespace {

// Keeps a value inside its field: tabs and line ends would split the record, so "Save\tAs" becomes
// "Save As". An empty text becomes "-", so the field is still there to be read.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString className(const QWidget* w) {
    int status = 0;
    const char* mangled = typeid(*w).name();
    // The demangler allocates its result with malloc, hence free as the deleter. When it fails,
    // the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : mangled);
}

QString nameOf(const QWidget* w) { return w->objectName().isEmpty() ? className(w) : w->objectName(); }

bool actsOnClick(QuillAX::Role role) {
    using R = QuillAX::Role;
    switch (role) {
        case R::button:
        case R::checkBox:
        case R::radioButton:
        case R::radioGroup:
        case R::popUpButton:
        case R::slider:
        case R::textField: return true;
        default: return false;
    }
}

// A design-system view is judged by its accessibility data alone: a role from the list above, or
// an accessibility element with a press action. Native widgets are judged by class.
bool isControl(const QWidget* w) {
    if (auto* view = qobject_cast<const QuillView*>(w)) {
        const auto& ax = view->ax();
        return actsOnClick(ax.role) || (ax.isElement && ax.press);
    }
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w);
}

// A design-system view can be disabled in its accessibility data while the widget itself is
// enabled, so both must agree.
bool isEnabledControl(const QWidget* w) {
    if (!w->isEnabled()) return false;
    if (auto* view = qobject_cast<const QuillView*>(w)) return view->ax().enabled;
    return true;
}

// Expects a widget that passed isControl, so whatever is neither a design-system view nor a line
// edit is a button. "pressable" is a view that counts only through its press action.
QString roleOf(const QWidget* w) {
    if (auto* view = qobject_cast<const QuillView*>(w)) {
        using R = QuillAX::Role;
        switch (view->ax().role) {
            case R::button: return "button";
            case R::checkBox: return "checkBox";
            case R::radioButton: return "radioButton";
            case R::radioGroup: return "radioGroup";
            case R::popUpButton: return "popUpButton";
            case R::slider: return "slider";
            case R::textField: return "textField";
            default: return "pressable";
        }
    }
    return qobject_cast<const QLineEdit*>(w) ? "textField" : "button";
}

// The first text that is not empty wins: accessibility label, then button title, then the widget's
// accessible name, which may be empty too.
QString labelOf(const QWidget* w) {
    if (auto* view = qobject_cast<const QuillView*>(w); view && !view->ax().label.isEmpty()) return view->ax().label;
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty()) return button->text();
    return w->accessibleName();
}

QString rect(const QRect& r) { return QString("%1\t%2\t%3\t%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

class Probe final : public QObject {
public:
    explicit Probe(QString file) : file_(std::move(file)) {
        // A filter on the application object sees the events of its widgets without touching them
        // one by one.
        qApp->installEventFilter(this);
        QuillActivations::record = [this](QWidget* w) { acted(w); };
        watchStoredSettings();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { write(); });
        timer->start(100);
    }

    std::function<bool()> idle;

protected:
    // A text field acts by taking the keyboard focus from the click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A click into a field that already has the focus brings no FocusIn, so it is not counted.
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            if (auto* field = qobject_cast<QLineEdit*>(watched)) acted(field);
        journal(watched, event);
        // Never consumes the event: the probe only watches, and the application must behave as it
        // does without it.
        return false;
    }

private:
    // What a user meets, counted for the held-key sweep: menus, windows,
    // titles, a text field's focus. Focus a window's activation moves is not
    // the user's doing.
    void journal(QObject* watched, QEvent* event) {
        // This runs for each event the filter sees, so the cheap test on the type comes before the
        // casts.
        const auto type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowTitleChange && type != QEvent::FocusIn &&
            type != QEvent::FocusOut)
            return;
        // The application filter also sees objects that are not widgets.
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return;
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (!qobject_cast<QLineEdit*>(w) || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
            count(type == QEvent::FocusIn ? "fieldFocusIn" : "fieldFocusOut");
            return;
        }
        // Show and Hide also reach child widgets. Only real windows count, without tooltips and
        // the desktop.
        if (!w->isWindow() || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Desktop) return;
        if (type == QEvent::WindowTitleChange) {
            count("retitled");
            return;
        }
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            if (type != QEvent::Show) return;
            count("menusShown");
            // The property marks a menu that is already connected. Without it, a menu shown three
            // times would count one choice three times.
            if (!menu->property("quillmoorProbeWatched").toBool()) {
                menu->setProperty("quillmoorProbeWatched", true);
                // A submenu's choice reaches its parents' signals too: counted once.
                connect(menu, &QMenu::triggered, this, [this](QAction* action) {
                    // Choosing an item in a submenu makes the submenu and its parent emit
                    // triggered with the same action. The first call counts it, the second returns
                    // here. The zero timer then clears the mark, so choosing the same item again
                    // later counts again.
                    if (action == lastChosen_) return;
                    lastChosen_ = action;
                    count("menuChosen");
                    QTimer::singleShot(0, this, [this] { lastChosen_ = nullptr; });
                });
            }
            return;
        }
        count(type == QEvent::Show ? "windowsShown" : "windowsHidden");
    }
    // Takes the mutex itself and the mutex is not recursive, so code that already holds it must
    // raise journalCounts_ directly, as the settings observer does.
    void count(const char* what) {
        std::lock_guard lock(countsMutex_);
        ++journalCounts_[what];
    }
    // Every change of a stored value, by whichever thread made it.
    void watchStoredSettings() {
        auto defaults = Preferences::Defaults::standard();
        // Taken before the observer is added, so the first notification has something to compare
        // with.
        storedSnapshot_ = defaults->dictionaryRepresentation();
        // The observer holds a weak pointer, so the callback does not itself keep the settings
        // object alive.
        std::weak_ptr<Preferences::Defaults> weak = defaults;
        storedWatch_ = defaults->addObserver([this, weak] {
            auto d = weak.lock();
            if (!d) return;
            const auto now = d->dictionaryRepresentation();
            std::lock_guard lock(countsMutex_);
            // A notification that leaves the stored values as they were is not a change and counts
            // nothing.
            if (now == storedSnapshot_) return;
            std::string keys;
            const auto changed = [&](const std::string& key) {
                keys += (keys.empty() ? "" : ",") + key;
                ++journalCounts_["stored:" + key];
            };
            // Compares both ways. With a=1, b=2 before and b=3, c=4 now, this loop finds b (other
            // value) and c (new), the next one finds a (gone). Each raises its own "stored:"
            // counter by one, while "stored" rises by one for the whole notification.
            for (const auto& [key, value] : now) {
                const auto was = storedSnapshot_.find(key);
                if (was == storedSnapshot_.end() || !(was->second == value)) changed(key);
            }
            for (const auto& [key, value] : storedSnapshot_)
                if (!now.count(key)) changed(key);
            // The new state becomes the base of the next comparison; otherwise the same change
            // would be counted again.
            storedSnapshot_ = now;
            ++journalCounts_["stored"];
            lastStored_ = keys;
        });
    }
    QString journalText() {
        for (const auto& posted : QuillAX::posted())
            if (posted.notification == QuillAX::Notification::announcementRequested) {
                // Must run before the lock below, since count() locks the same mutex.
                count("announced");
                lastAnnounced_ = posted.announcement;
            }
        // Cleared after counting, so the next pass does not count the same announcements again.
        QuillAX::clearPosted();
        std::lock_guard lock(countsMutex_);
        QString text;
        for (const auto& [what, n] : journalCounts_) text += QString("count\t%1\t%2\n").arg(QString::fromStdString(what)).arg(n);
        if (!lastStored_.empty()) text += QString("lastStored\t%1\n").arg(oneLine(QString::fromStdString(lastStored_)));
        if (!lastAnnounced_.isEmpty()) text += QString("lastAnnounced\t%1\n").arg(oneLine(lastAnnounced_));
        return text;
    }

    template <typename Ids>
    static QString idFor(Ids& ids, int& next, QWidget* w, const char* prefix) {
        // Entries whose widget is gone are dropped first. Their QPointer is null by then, so a new
        // window at an old address cannot inherit the old id.
        for (auto it = ids.begin(); it != ids.end();) {
            if (!it->second) it = ids.erase(it);
            else ++it;
        }
        for (auto& [id, widget] : ids)
            if (widget == w) return id;
        // The number only grows, so an id is not given out twice: w1, w2, and after w1 closes, w3.
        const QString id = QString("%1%2").arg(prefix).arg(++next);
        ids.emplace(id, w);
        return id;
    }
    QString controlID(QWidget* w) {
        // An id is given on first sight, either by the writing pass or by an action. A native
        // button's clicked signal is connected at that moment too, and only once, because later
        // calls return above.
        auto found = controlIDs_.find(w);
        if (found != controlIDs_.end()) return found.value();
        const QString id = QString("c%1").arg(++nextControl_);
        controlIDs_.insert(w, id);
        // Forgotten with the widget: a new one at the same address is a new control.
        connect(w, &QObject::destroyed, this, [this, w] { controlIDs_.remove(w); });
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            connect(button, &QAbstractButton::clicked, this, [this, button] { acted(button); });
        return id;
    }
    QString windowID(QWidget* w) { return idFor(windows_, nextWindow_, w, "w"); }

    // Counted for the control the widget is or belongs to (a field inside a
    // search field, a label inside a button).
    void acted(QWidget* w) {
        // Climbs from the widget to the nearest control and stops after the window, so an action
        // never counts for a control in a parent window.
        for (QWidget* at = w; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
            if (!isControl(at)) continue;
            ++counts_[controlID(at)];
            // Several actions in one turn of the event loop share one write. The zero timer lets
            // the current event finish first, so the file shows the result of the action.
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, [this] { write(); });
            }
            return;
        }
    }

    void write() {
        // Reset first, so an action during this pass can ask for another one.
        pending_ = false;
        QString text = QString("idle\t%1\n").arg(!idle || idle() ? 1 : 0);
        // Where the keyboard focus is: its window, its frame on screen and what it is.
        if (QWidget* focused = QApplication::focusWidget(); focused && focused->isVisible())
            text += QString("focus\t%1\t%2\t%3\t%4\n")
                        .arg(windowID(focused->window()), rect(QRect(focused->mapToGlobal(QPoint(0, 0)), focused->size())),
                             oneLine(nameOf(focused)), oneLine(labelOf(focused)));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowType() == Qt::Desktop) continue;
            const QString wid = windowID(window);
            text += QString("window\t%1\t%2\t%3\t%4\t%5\n")
                        .arg(wid)
                        .arg(QApplication::activeWindow() == window ? 1 : 0)
                        .arg(rect(window->frameGeometry()))
                        .arg(oneLine(nameOf(window)))
                        .arg(oneLine(window->windowTitle()));
            // The window by its own name, with its client area, beside its views.
            if (!window->objectName().isEmpty())
                text += QString("view\t%1\t%2\t%3\n").arg(oneLine(window->objectName()), wid, rect(QRect(window->mapToGlobal(QPoint(0, 0)), window->size())));
            for (const auto& fault : UILayoutCheck::faults(window))
                text += QString("layoutFault\t%1\t%2\n").arg(wid, oneLine(QString::fromStdString(fault)));
            if (auto* menu = qobject_cast<QMenu*>(window)) {
                for (QAction* action : menu->actions()) {
                    if (!action->isVisible() || action->isSeparator()) continue;
                    // Menu items are not widgets of their own, so their place comes from the menu,
                    // in its coordinates.
                    const QRect r = menu->actionGeometry(action);
                    if (r.isEmpty()) continue;
                    text += QString("menuItem\t%1\t%2\t%3\t%4\n")
                                .arg(wid, rect(QRect(menu->mapToGlobal(r.topLeft()), r.size())), action->isEnabled() ? "1" : "0",
                                     oneLine(action->text()));
                }
            }
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                // A widget can be visible to Qt and still be wholly scrolled out or clipped by its
                // parents. Its region is then empty, and it gets no line.
                const QRegion visible = w->visibleRegion();
                if (visible.isEmpty()) continue;
                if (!w->objectName().isEmpty())
                    text += QString("view\t%1\t%2\t%3\t%4\n")
                                .arg(oneLine(w->objectName()), wid, rect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())),
                                     oneLine(w->accessibleName()));
                if (!isControl(w)) continue;
                const QString cid = controlID(w);
                // The rectangle around the part still on view, moved to the screen. A 100x40
                // button at 300,200 with its lower half clipped gives 300,200 and 100x20, so its
                // middle can be clicked.
                const QRect shown(w->mapToGlobal(visible.boundingRect().topLeft()), visible.boundingRect().size());
                const bool enabled = isEnabledControl(w);
                text += QString("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                            .arg(QString(enabled ? "control" : "disabledControl"), cid, wid, rect(shown), roleOf(w), oneLine(nameOf(w)),
                                 oneLine(labelOf(w)));
                // What a text field holds, as accessibility reads its value (empty
                // when it holds nothing); never a hidden entry.
                if (auto* field = qobject_cast<QLineEdit*>(w); field && field->echoMode() == QLineEdit::Normal) {
                    const QString held = field->text();
                    // Empty stays empty here instead of "-", so a field that holds a dash can be
                    // told from one that holds nothing.
                    text += QString("fieldText\t%1\t%2\n").arg(cid, held.isEmpty() ? held : oneLine(held));
                }
                // Segments of a disabled control cannot be clicked, so none are listed.
                if (!enabled) continue;
                auto* view = qobject_cast<QuillView*>(w);
                if (!view) continue;
                const auto& children = view->ax().children;
                for (std::size_t i = 0; i < children.size(); ++i) {
                    const QuillAX::Element e = children[i]();
                    const auto* on = std::get_if<double>(&e.value);
                    // screenFrame is a function that may be unset, so it is tested before it is
                    // called below.
                    if (!e.enabled || !e.screenFrame || (on && *on == 1.0)) continue;
                    const QRect frame = e.screenFrame().toRect().intersected(shown);
                    if (frame.isEmpty()) continue;
                    // The number is the child's place in the full list, skipped ones included:
                    // with the middle of three selected, c5 yields c5.0 and c5.2.
                    text += QString("control\t%1.%2\t%3\t%4\tsegment\t%5\t%6\n")
                                .arg(cid)
                                .arg(i)
                                .arg(wid, rect(frame), oneLine(nameOf(w)), oneLine(e.label));
                }
            }
        }
        // The cursor the pointer shows, from the view under it.
        if (QWidget* under = QApplication::widgetAt(QCursor::pos()))
            text += QString("pointer\t%1\t%2\n").arg(static_cast<int>(under->cursor().shape())).arg(oneLine(nameOf(under)));
        // Counts outlive their controls, so a button that closed its own window can still be seen
        // to have acted.
        for (const auto& [cid, count] : counts_) text += QString("acted\t%1\t%2\n").arg(cid).arg(count);
        text += journalText();
        // QSaveFile writes to a temporary file and replaces the target on commit, so a reader
        // never meets a half-written snapshot.
        QSaveFile out(file_);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text.toUtf8());
            out.commit();
        }
    }

    QString file_;
    // Announcements are kept for the probe to count them.
    QuillAX::Recording announcements_{256};
    // Guards journalCounts_, storedSnapshot_ and lastStored_, which the settings observer changes.
    // The other members are used without it.
    std::mutex countsMutex_;
    std::map<std::string, int> journalCounts_;
    Preferences::Dictionary storedSnapshot_;
    std::string lastStored_;
    QString lastAnnounced_;
    // Declared after the mutex and the data its callback uses, so it is destroyed before them.
    Preferences::Observation storedWatch_;
    // A QPointer, so a deleted action leaves null and a new one at its address is not taken for
    // it.
    QPointer<QAction> lastChosen_;
    QHash<QWidget*, QString> controlIDs_;
    std::map<QString, QPointer<QWidget>> windows_;
    std::map<QString, int> counts_;
    int nextControl_ = 0;
    int nextWindow_ = 0;
    bool pending_ = false;
};

// Returns a reference, so installIfAsked can set the pointer through it.
Probe*& instance() {
    static Probe* probe = nullptr;
    return probe;
}

}  // namespace

void installIfAsked() {
    const char* path = std::getenv("QUILLMOOR_UI_PROBE");
    // Needs a QApplication that already exists, since the probe filters its events and reads its
    // widgets. A second call changes nothing.
    if (!path || !*path || instance() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    instance() = new Probe(QString::fromUtf8(path));
    // The application owns the probe from here on.
    instance()->setParent(qApp);
}

void setIdleCheck(std::function<bool()> idle) {
    // Without a probe the check is dropped, so this has to be called after installIfAsked.
    if (instance()) instance()->idle = std::move(idle);
}

}  // namespace UIProbe
