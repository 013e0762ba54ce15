/*
 * Measures the widgets inside a window and returns one line of text for each layout fault found,
 * such as cut or elided text, a clipped widget or a gap around a sentence. The entry point at the
 * end picks the test by widget type. Sentences go to a checker of their own, which appends to the
 * same list, while the other kinds share one clipping test. Positions are brought into the
 * window's coordinates before they are compared.
 */
#include "Quillmoor/App/UILayoutCheck.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QRegularExpression>

#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

namespace UILayoutCheck {
namespace {

// Half a point of rounding either way is layout, not a fault.
constexpr double slack = 0.5;

// Asks each widget up the chain whether it was hidden itself, rather than whether it is on screen,
// and never asks the window. A window that has not been shown can therefore still be checked.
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
        // True when `at` is the document inside a scroll area's viewport. Clipping ends at the
        // document's own edges: with a viewport 200 high and a document 900 high, a label at 600
        // still counts as wholly shown.
        if (above && qobject_cast<const QAbstractScrollArea*>(above->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(above->parentWidget())->viewport() == above)
            return part.intersected(QRect(at->mapTo(window, QPoint(0, 0)), at->size()));
        part = part.intersected(QRect(at->mapTo(window, QPoint(0, 0)), at->size()));
    }
    return part.intersected(window->rect());
}

// Gives the kind, the class, the text and then x, y, width and height within the window. Text of
// 55 characters keeps its first 40 and gains an ellipsis.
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

QString withoutSpaces(QString text) {
    // The no-break space is listed by itself because \s does not match it here without the Unicode
    // option.
    text.remove(QRegularExpression(QStringLiteral("[\\s\\x{00A0}]")));
    return text;
}

// The sentence's own words as its template and pick lists give them (the
// tokens show the values).
QString templateWords(const InlineSentence& sentence) {
    QString out;
    const auto& slotList = sentence.slotList();
    for (const auto& piece : sentence.pieces()) {
        if (piece.kind == InlineSentence::Piece::Kind::text) {
            out += QString::fromStdString(piece.text);
        } else if (auto picks = slotList[static_cast<std::size_t>(piece.slot)].asPickList()) {
            for (const auto& part : picks->pieces()) {
                if (const auto* text = std::get_if<std::string>(&part)) out += QString::fromStdString(*text);
            }
        }
    }
    return withoutSpaces(out);
}

// A sentence shows whole when every word of its text is laid out, each
// word and token lies within what shows of the view, and neither the view
// nor the holder around it stands taller than its lines.
void checkSentence(const InlineSentenceView* sentence, const QWidget* window, std::vector<std::string>& out) {
    const QString text = sentence->accessibleName();
    const QRect shown = visiblePart(sentence, window);
    const QPoint origin = sentence->mapTo(window, QPoint(0, 0));
    std::vector<const InlineSentenceView::PlacedWord*> words;
    for (const auto& word : sentence->placedWords()) {
        if (word.alpha > 0.5) words.push_back(&word);
    }
    // Puts the words in reading order, since their text is joined and compared below. Tops within
    // half a point count as one line: words at 10.0 and 10.3 are ordered by their left edges,
    // words at 10 and 28 by line.
    std::stable_sort(words.begin(), words.end(), [](const auto* a, const auto* b) {
        return a->rect.top() + 0.5 < b->rect.top() || (std::abs(a->rect.top() - b->rect.top()) <= 0.5 && a->rect.left() < b->rect.left());
    });
    QString laidOut;
    bool outside = false;
    // The words' rectangles carry two points of slack on the right for
    // antialiasing; the glyphs end before it.
    const auto inside = [&](QRectF r) { return QRectF(shown).adjusted(-slack, -slack, 2 + slack, slack).contains(r.translated(origin)); };
    for (const auto* word : words) {
        laidOut += word->text;
        outside = outside || !inside(word->rect);
    }
    for (const auto* token : sentence->allTokens()) {
        // Only direct children are measured, because a token's geometry is relative to its parent
        // and must share the words' coordinates for the shift by `origin` to be right.
        if (!token->isHidden() && token->parentWidget() == sentence) outside = outside || !inside(QRectF(token->geometry()));
    }
    // A missing, extra or misplaced word makes the two strings differ.
    if (sentence->sentence() && withoutSpaces(laidOut) != templateWords(*sentence->sentence())) out.push_back(line("words", sentence, text, window));
    if (outside) out.push_back(line("cut", sentence, text, window));
    // If the lines need 54 points, a view 36 high is cut and one 72 high has a gap. A cut sentence
    // can be listed twice, here and for a word lying outside.
    const double lines = sentence->heightForWidth(sentence->width());
    if (lines > sentence->height() + slack) out.push_back(line("cut", sentence, text, window));
    if (sentence->height() > lines + slack) out.push_back(line("gap", sentence, text, window));
    // The holder of the sentence alone (the page's sentence block).
    if (const QWidget* holder = sentence->parentWidget()) {
        const auto children = holder->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly);
        const bool alone = std::count_if(children.begin(), children.end(), [](const QWidget* c) { return !c->isHidden(); }) == 1;
        // QRect::bottom() is one less than the true lower edge, hence the 1. A sentence 40 high at
        // the top of its holder has bottom 39, so a holder of 40 passes and one of 41 is a gap.
        if (alone && holder->height() > sentence->geometry().bottom() + 1 + slack) out.push_back(line("gap", holder, text, window));
    }
    if (shown != QRect(origin, sentence->size())) out.push_back(line("clipped", sentence, text, window));
}

}  // namespace

std::vector<std::string> faults(const QWidget* window) {
    std::vector<std::string> out;
    if (!window) return out;
    for (const QWidget* w : window->findChildren<const QWidget*>()) {
        if (!shownInWindow(w, window)) continue;
        QString text;
        // Decides whether the shared clipping test at the end of the loop runs. It stays false for
        // a sentence, which has had its own, and for a label without text.
        bool checked = false;
        if (auto* label = qobject_cast<const QuillLabel*>(w)) {
            text = label->string();
            checked = !text.isEmpty();
            // A wrapping label is judged by the height it needs, a single-line one by an ellipsis
            // that its own text does not end with, so a label really ending in one is not
            // reported.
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
            checkSentence(sentence, window, out);
        } else if (auto* button = qobject_cast<const QuillButton*>(w)) {
            text = button->title();
            // Set even without a title, so a button with no text is still tested for clipping.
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
        // A widget lying wholly outside its ancestors has an empty visible part, which also
        // differs from its full rectangle and is reported.
        if (checked && visiblePart(w, window) != QRect(w->mapTo(window, QPoint(0, 0)), w->size()))
            out.push_back(line("clipped", w, text, window));
    }
    return out;
}

}  // namespace UILayoutCheck
