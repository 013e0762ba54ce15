#include "Quillmoor/App/UILayoutCheck.h"

#include <QAbstractScrollArea>
#include <QLabel>

#include "Quillmoor/Gallery/ModuleButton.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

namespace UILayoutCheck {
namespace {

// Half a point of rounding either way is layout, not a fault.
constexpr double slack = 0.5;

bool shownInWindow(const QWidget* w, const QWidget* window) {
    for (const QWidget* at = w; at && at != window; at = at->parentWidget()) {
        if (at->isHidden() || at->width() <= 0 || at->height() <= 0) return false;
    }
    return true;
}

// The part of `w` its ancestors let show, up to the window or the document
// of a scrolling area (what scrolls into view counts as shown).
QRect visiblePart(const QWidget* w, const QWidget* window) {
    QRect part(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* at = w->parentWidget(); at && at != window; at = at->parentWidget()) {
        const QWidget* above = at->parentWidget();
        if (above && qobject_cast<const QAbstractScrollArea*>(above->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(above->parentWidget())->viewport() == above)
            return part.intersected(QRect(at->mapTo(window, QPoint(0, 0)), at->size()));
        part = part.intersected(QRect(at->mapTo(window, QPoint(0, 0)), at->size()));
    }
    return part.intersected(window->rect());
}

std::string line(const char* kind, const QWidget* w, const QString& text, const QWidget* window) {
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    QString shown = text.simplified();
    if (shown.size() > 40) shown = shown.left(40) + QString::fromUtf8("\u2026");
    return QString("%1 %2 '%3' %4 %5 %6 %7")
        .arg(kind, w->metaObject()->className(), shown)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

}  // namespace

std::vector<std::string> faults(const QWidget* window) {
    std::vector<std::string> out;
    if (!window) return out;
    for (const QWidget* w : window->findChildren<const QWidget*>()) {
        if (!shownInWindow(w, window)) continue;
        QString text;
        bool checked = false;
        if (auto* label = qobject_cast<const QuillLabel*>(w)) {
            text = label->string();
            checked = !text.isEmpty();
            if (checked && label->wraps() && label->heightForWidth(label->width()) > label->height() + slack)
                out.push_back(line("cut", w, text, window));
            else if (checked && !label->wraps() && label->displayedText().endsWith(QChar(0x2026)) && !text.endsWith(QChar(0x2026)))
                out.push_back(line("elided", w, text, window));
        } else if (auto* rich = qobject_cast<const QLabel*>(w)) {
            text = rich->accessibleName().isEmpty() ? rich->text() : rich->accessibleName();
            checked = !text.isEmpty();
            if (checked && rich->wordWrap() && rich->heightForWidth(rich->width()) > rich->height() + slack)
                out.push_back(line("cut", w, text, window));
        } else if (auto* sentence = qobject_cast<const InlineSentenceView*>(w)) {
            // A sentence of words and tokens, wrapped: as tall as its lines.
            text = sentence->accessibleName();
            if (sentence->heightForWidth(sentence->width()) > sentence->height() + slack) out.push_back(line("cut", w, text, window));
        } else if (auto* button = qobject_cast<const QuillButton*>(w)) {
            text = button->title();
            checked = true;
            if (!text.isEmpty() && button->intrinsicContentSize().width() > button->width() + slack)
                out.push_back(line("cut", w, text, window));
        } else if (auto* button = qobject_cast<const ModuleButton*>(w)) {
            text = button->title();
            checked = true;
            if (!text.isEmpty() && button->intrinsicContentSize().width() > button->width() + slack)
                out.push_back(line("cut", w, text, window));
        } else if (qobject_cast<const QuillControl*>(w)) {
            text = w->accessibleName();
            checked = true;
        }
        if (checked && visiblePart(w, window) != QRect(w->mapTo(window, QPoint(0, 0)), w->size()))
            out.push_back(line("clipped", w, text, window));
    }
    return out;
}

}  // namespace UILayoutCheck
