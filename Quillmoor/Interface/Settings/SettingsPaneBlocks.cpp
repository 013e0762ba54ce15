/*
 * Builds and lays out the blocks of a settings pane: a scrolling column of sections, the boxes and
 * rows inside them, link text and a wrapping row of items. Heights travel up and frames travel
 * down: a block answers heightForWidth() from its children, and its layout() has to place them by
 * the same arithmetic, or contents are cut off or leave gaps. The pane keeps its document as tall
 * as the column, offers a scroller only when the content overflows, and forwards mouse presses to
 * controls that reach out of their parents.
 */
#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillControl.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorTokens/Localize.h"

namespace {

QString localizedQ(const std::string& key) { return QString::fromStdString(Quill::localize(key)); }

// A missing or hidden widget takes no height. isHidden() concerns the widget's own state and not
// its ancestors, so contents are measured properly before their window is shown.
double heightFor(const QWidget* w, double width) {
    if (!w || w->isHidden()) return 0;
    // Rounded down, so that a text is never measured wider than the whole points it gets.
    if (w->hasHeightForWidth()) return w->heightForWidth(static_cast<int>(std::floor(width)));
    return settingsNaturalSize(w).height();
}

}  // namespace

// A negative side of the intrinsic size means the view has no opinion on it, and the size hint
// fills in that side alone: (-1, 20) with a hint of 80 by 30 gives 80 by 20.
QSizeF settingsNaturalSize(const QWidget* widget) {
    if (auto* view = qobject_cast<const QuillView*>(widget)) {
        const QSizeF s = view->intrinsicContentSize();
        if (s.width() >= 0 && s.height() >= 0) return s;
        const QSize hint = widget->sizeHint();
        return QSizeF(s.width() >= 0 ? s.width() : hint.width(), s.height() >= 0 ? s.height() : hint.height());
    }
    return widget->sizeHint();
}

// Makes `view` follow the size of `host` from the next resize on. The current geometry is left
// alone, so a caller who needs it filled now has to set it.
void settingsKeepFilling(QWidget* view, QWidget* host) {
    struct Fill : QObject {
        QPointer<QWidget> view;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize && view) view->setGeometry(static_cast<QWidget*>(watched)->rect());
            // Only listens: the host still gets its own resize event.
            return false;
        }
    };
    auto* fill = new Fill;
    fill->view = view;
    // The filter lives as long as the view, and Qt drops a destroyed filter from the host by
    // itself.
    fill->setParent(view);
    host->installEventFilter(fill);
}

bool isSettingsControl(const QWidget* widget) {
    return qobject_cast<const QuillControl*>(widget) || qobject_cast<const QAbstractButton*>(widget);
}

// Collects the controls below `view`, depth first. A control is not searched any further, so its
// inner parts are not listed, and `view` itself is never in the result; SettingsRow tests its own
// control for that reason.
std::vector<QWidget*> settingsControls(QWidget* view) {
    std::vector<QWidget*> out;
    if (!view) return out;
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        if (isSettingsControl(w)) {
            out.push_back(w);
        } else {
            auto inner = settingsControls(w);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// ---- pane

SettingsPaneView::SettingsPaneView(std::vector<QWidget*> sections, std::optional<double> maxContentWidth, QWidget* parent)
    : QuillView(parent), maxContentWidth_(maxContentWidth) {
    setMinimumWidth(static_cast<int>(minimumWidth));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document follows the width of the viewport, so texts wrap instead of running out
    // sideways.
    scroll_->setWidgetResizable(true);
    // The scroller is no Tab stop of its own: it would take the focus and show none.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The pane paints its own black ground, so a pane that hides or scrolls
    // leaves nothing behind on a display server without a compositor.
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Quill::Color::void_.toQColor());
    ground.setColor(QPalette::Base, Quill::Color::void_.toQColor());
    setPalette(ground);
    setAutoFillBackground(true);
    scroll_->setPalette(ground);
    scroll_->viewport()->setPalette(ground);
    scroll_->viewport()->setAutoFillBackground(true);
    // A thin overlay-style scroller in the window's own colours.
    scroll_->verticalScrollBar()->setStyleSheet(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px; }"
        "QScrollBar::handle:vertical { background: #33363C; border-radius: 2px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    document_ = new QWidget;
    // Left unpainted, so the ground of the viewport shows through.
    document_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(document_);
    stack_->setContentsMargins(static_cast<int>(sideInset), static_cast<int>(topInset), static_cast<int>(sideInset),
                               static_cast<int>(bottomInset));
    // The gaps differ from pair to pair, so setSections() adds each one as a spacer of its own.
    stack_->setSpacing(0);
    stack_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of the document here.
    scroll_->setWidget(document_);
    // The document is watched for size, layout requests and the mouse, the viewport for its size
    // and for events to be swallowed; see eventFilter().
    document_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    // Comes last, as it needs the stack and the scroll area in place.
    setSections(std::move(sections));
}

// Null when there are no sections, when the first one is something else, or when it has been
// destroyed.
QuillPaneHeader* SettingsPaneView::header() const {
    return sections_.empty() ? nullptr : qobject_cast<QuillPaneHeader*>(sections_.front().data());
}

// Replaces the column. Views present in both lists are kept and only placed anew; those left out
// are deleted, so a caller must not go on using them.
void SettingsPaneView::setSections(std::vector<QWidget*> views, const std::map<std::size_t, double>& spacingAfter) {
    std::vector<QWidget*> previous;
    for (auto& p : sections_) {
        if (p) previous.push_back(p);
    }
    while (QLayoutItem* item = stack_->takeAt(0)) delete item;
    for (QWidget* w : previous) {
        if (std::find(views.begin(), views.end(), w) != views.end()) continue;
        // Deletion waits for the event loop, which lets a view's own handler trigger the change.
        // Until then the view has to be hidden, since it is no longer in the layout.
        w->hide();
        w->deleteLater();
    }
    sections_.clear();
    spacing_.clear();
    for (std::size_t i = 0; i < views.size(); ++i) {
        // A headed section after the pane header gets 24, one without a heading 51. The heading
        // takes 27 inside its section, and 24 + 27 = 51, so the content starts at the same height
        // in both cases. After other views a section gets 36, and the last view has nothing below
        // it.
        double space = 24;
        if (i + 1 < views.size()) {
            if (auto* next = qobject_cast<SettingsSection*>(views[i + 1])) {
                if (qobject_cast<QuillPaneHeader*>(views[i])) space = next->heading() ? 24 : 51;
                else space = 36;
            }
        } else {
            space = 0;
        }
        // A gap named by the caller wins over the computed one, for the last view too.
        if (auto it = spacingAfter.find(i); it != spacingAfter.end()) space = it->second;
        spacing_.push_back(space);
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        QWidget* w = views[i];
        if (maxContentWidth_) w->setMaximumWidth(static_cast<int>(*maxContentWidth_));
        // Every view takes the column's width: a long wrapping text must not
        // widen the pane past the window.
        QSizePolicy policy = w->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        w->setSizePolicy(policy);
        stack_->addWidget(w);
        // A view its owner hid stays hidden.
        if (!(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden())) w->show();
        if (spacing_[i] > 0) stack_->addSpacing(static_cast<int>(spacing_[i]));
        sections_.push_back(w);
    }
    updateScrolling();
}

double SettingsPaneView::spacingAfter(std::size_t index) const { return index < spacing_.size() ? spacing_[index] : 0; }

void SettingsPaneView::layout() {
    scroll_->setGeometry(rect());
    // The viewport's height has changed, and with it perhaps the need for a scroller.
    updateScrolling();
}

namespace {

// The frontmost shown control under `point` (in `from`'s coordinates) inside
// `view`, also where it reaches out of the views around it.
QWidget* overflowingControl(QWidget* view, QPoint point, const QWidget* from) {
    // A hidden view rules out everything inside it. The bounds of a view are deliberately not
    // tested on the way down, since a control may stick out of them.
    if (view->isHidden()) return nullptr;
    const auto children = view->children();
    // Later children are drawn on top, so they are asked first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isHidden()) continue;
        if (QWidget* hit = overflowingControl(w, point, from)) return hit;
    }
    // Tested after the children, so the innermost control wins. A disabled control is passed over,
    // and one behind it can still be found. `from` must be an ancestor of the view for mapTo() to
    // work.
    if (isSettingsControl(view) && view->isEnabled() && QRect(view->mapTo(from, QPoint(0, 0)), view->size()).contains(point)) return view;
    return nullptr;
}

}  // namespace

// The point is in the document's coordinates. Sections are asked from last to first, so the one
// drawn on top answers; null means that no control lies there.
QWidget* SettingsPaneView::hitTest(QPoint pointInDocument) const {
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
        if (!*it || (*it)->isHidden()) continue;
        if (QWidget* hit = overflowingControl(*it, pointInDocument, document_)) return hit;
    }
    return nullptr;
}

bool SettingsPaneView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == document_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) keepStackWhole();
    if ((watched == document_ || watched == scroll_->viewport()) && event->type() == QEvent::Resize) updateScrolling();
    // Placed ahead of the forwarding below, so that no control receives the swallowed press
    // either.
    if (passesHits && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)) return true;
    // A press on the stack's ground may be on a control reaching out of its
    // view (its own widget never sees it): the control takes the press and
    // what follows it.
    if (watched == document_) {
        const auto type = event->type();
        // Every press chooses the target anew, and a press on empty ground clears it.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) overflowTarget_ = hitTest(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Moves and the release go to the control that took the press, even when the pointer has
        // left it, as Qt does for a widget that was pressed directly.
        if (overflowTarget_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
                                type == QEvent::MouseButtonRelease)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPointer<QWidget> target = overflowTarget_;
            // Cleared before the event is sent, because the control's handler may rebuild the
            // sections or start something that comes back here.
            if (type == QEvent::MouseButtonRelease) overflowTarget_ = nullptr;
            // Only the local position is converted. The scene and global positions are the same
            // for every widget and pass through unchanged.
            const QPointF local = target->mapFrom(document_, mouse->position().toPoint());
            QMouseEvent forwarded(type, local, mouse->scenePosition(), mouse->globalPosition(), mouse->button(), mouse->buttons(),
                                  mouse->modifiers(), mouse->pointingDevice());
            QCoreApplication::sendEvent(target, &forwarded);
            return true;
        }
    }
    return QuillView::eventFilter(watched, event);
}

void SettingsPaneView::keepStackWhole() {
    // The scroll area sizes the document for the width it has before its
    // scroller shows; narrowed by the scroller, the texts take more lines.
    // The document is kept as tall as the stack at its own width, so no view
    // is squeezed below its height.
    const int need = stack_->totalHeightForWidth(document_->width());
    // Setting the height leads to another resize, which ends up here again. The comparison stops
    // that circle once the height is right.
    if (need > 0 && document_->minimumHeight() != need) document_->setMinimumHeight(need);
    // A view measured in the middle of a resize (its contents not yet at
    // the new width) keeps the height the layout remembers for that width:
    // once the resize is done, a view shorter than it asks is measured anew.
    if (stackCheckPosted_) return;
    // Many events can arrive during one resize, and a single check afterwards serves them all.
    stackCheckPosted_ = true;
    // Queued, so it runs after the current resize. With the pane as its context, the call is
    // dropped if the pane is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            stackCheckPosted_ = false;
            // Each view's remembered height is dropped, so the layout asks it again.
            for (const auto& view : sections_) {
                // A view that is already tall enough causes no further layout, so the checks come
                // to rest.
                if (view && !view->isHidden() && view->hasHeightForWidth() && view->height() < view->heightForWidth(view->width()))
                    view->updateGeometry();
            }
        },
        Qt::QueuedConnection);
}

void SettingsPaneView::updateScrolling() {
    const double visible = scroll_->viewport()->height();
    // What the stack needs at the document's width, as keepStackWhole()
    // sizes it: a row's plain size hint can be stale in the middle of a
    // change (a card growing its access line), and taking it for a short
    // document would throw the reader back to the top.
    const double documentHeight =
        stack_->hasHeightForWidth() && document_->width() > 0 ? stack_->totalHeightForWidth(document_->width()) : document_->sizeHint().height();
    // Half a point of tolerance keeps rounding from calling up a scroller: 600 needed in 600
    // visible stays still, 601 scrolls.
    scrollable_ = visible + 0.5 < documentHeight;
    scroll_->setVerticalScrollBarPolicy(scrollable_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Without a scroller the reader could not get back to the top, so a leftover offset is
    // cleared.
    if (!scrollable_ && scroll_->verticalScrollBar()->value() != 0) scroll_->verticalScrollBar()->setValue(0);
}

// ---- section

SettingsSection::SettingsSection(const std::optional<std::string>& heading, QWidget* content, QWidget* parent)
    : SettingsBlock(400, parent), content_(content) {
    if (heading) {
        heading_ = Quill::labelVerbatim(localizedQ(*heading), Quill::TextStyle::eyebrow);
        heading_->setParent(this);
        heading_->ax().isElement = true;
        heading_->ax().role = QuillAX::Role::staticText;
    }
    // The section takes over the content as its child.
    content_->setParent(this);
}

// The heading has a slot of 27 points, whatever its own height, and layout() starts the content at
// the same 27. Content 100 high makes 127 with a heading and 100 without.
int SettingsSection::heightForWidth(int width) const {
    return static_cast<int>(std::ceil((heading_ ? 27 : 0) + heightFor(content_, width)));
}

void SettingsSection::layout() {
    double top = 0;
    if (heading_) {
        const QSizeF h = settingsNaturalSize(heading_);
        // As wide as its text, but no wider than the section.
        heading_->setGeometry(0, 0, std::min(width(), static_cast<int>(std::ceil(h.width()))), static_cast<int>(std::ceil(h.height())));
        top = 27;
    }
    content_->setGeometry(0, static_cast<int>(top), width(), static_cast<int>(std::ceil(heightFor(content_, width()))));
}

// ---- box

SettingsBox::SettingsBox(std::vector<QWidget*> rows, QWidget* parent) : SettingsBlock(400, Quill::Color::plate, 12, parent) {
    setRows(std::move(rows));
}

// Takes over the new rows and deletes the old ones that are not among them, so a row can be passed
// again to keep it.
void SettingsBox::setRows(std::vector<QWidget*> rows) {
    for (auto& old : rows_) {
        if (old && std::find(rows.begin(), rows.end(), old.data()) == rows.end()) old->deleteLater();
    }
    rows_.clear();
    for (QWidget* r : rows) {
        r->setParent(this);
        // A child given to a parent that is already visible stays hidden until it is shown, and
        // heightFor() would count it as zero. A row that its owner had hidden is shown again by
        // this.
        r->show();
        rows_.push_back(r);
    }
    // The first call tells the layout around the box that its height may differ, the second has
    // the box place its rows.
    updateGeometry();
    setNeedsLayout();
}

int SettingsBox::heightForWidth(int width) const {
    double h = 0;
    for (const auto& r : rows_) h += heightFor(r, width);
    return static_cast<int>(std::ceil(h));
}

void SettingsBox::layout() {
    double y = 0;
    for (const auto& r : rows_) {
        if (!r) continue;
        const double h = heightFor(r, width());
        // The running position keeps its fraction and only the result is rounded, so the error
        // does not add up over many rows.
        r->setGeometry(0, static_cast<int>(std::lround(y)), width(), static_cast<int>(std::ceil(h)));
        y += h;
    }
}

// ---- row

SettingsRow::SettingsRow(const std::optional<std::string>& title, const std::optional<std::string>& detail, QWidget* detailView,
                         QWidget* control, QWidget* parent)
    : SettingsBlock(400, parent), detailView_(detailView), control_(control) {
    if (title) {
        title_ = Quill::labelVerbatim(localizedQ(*title), Quill::TextStyle::body, std::nullopt, Quill::TextAlignment::natural, true);
        title_->setParent(this);
    }
    if (detail) {
        detail_ = Quill::labelVerbatim(localizedQ(*detail), Quill::TextStyle::secondary, std::nullopt, Quill::TextAlignment::natural, true);
        detail_->setParent(this);
    }
    if (detailView_) detailView_->setParent(this);
    if (control_) {
        control_->setParent(this);
        // The control has no text of its own in the row, so it is read out under the row's title.
        if (title_) control_->setAccessibleName(title_->string());
        // Either the control itself or, for a container, the controls inside it. The list is taken
        // at construction, and each entry is watched for being enabled or disabled.
        if (isSettingsControl(control_)) controls_.push_back(control_);
        else
            for (QWidget* c : settingsControls(control_)) controls_.push_back(c);
        for (auto& c : controls_) c->installEventFilter(this);
    }
    updateDisabledLook();
}

// Adds 12 above and 12 below, applies the minimum and rounds up to a multiple of 3. Content 40
// high needs 64 and gets 66, provided the minimum is no larger.
double SettingsRow::gridHeight(double contentHeight) { return std::ceil(std::max(contentHeight + 24, minimumHeight) / 3) * 3; }

// Height of the texts and the detail view, with 3 points between those that are shown: 18 and 32
// give 53. A hidden part takes neither height nor gap.
double SettingsRow::columnHeight(double columnWidth) const {
    double h = 0;
    int parts = 0;
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(detail_), detailView_}) {
        if (!w || w->isHidden()) continue;
        h += heightFor(w, columnWidth);
        ++parts;
    }
    return h + std::max(0, parts - 1) * 3;
}

// 18 points are kept at either side and 18 between column and control. In a row 400 wide, a
// control of 40 leaves the column 400 - 36 - 58 = 306. The taller of column and control decides.
double SettingsRow::contentHeight(int width) const {
    const double contentWidth = width - 36;
    double controlHeight = 0, controlWidth = 0;
    if (control_) {
        const QSizeF s = settingsNaturalSize(control_);
        controlHeight = s.height();
        controlWidth = s.width() + 18;
    }
    return std::max(columnHeight(contentWidth - controlWidth), controlHeight);
}

int SettingsRow::heightForWidth(int width) const { return static_cast<int>(gridHeight(contentHeight(width))); }

void SettingsRow::layout() {
    const double contentWidth = width() - 36;
    double controlWidth = 0;
    const double h = contentHeight(width());
    // Shares out what rounding to the grid added: content 40 in a row of 66 starts at 12 + (66 -
    // 24 - 40) / 2 = 13.
    const double top = 12 + (height() - 24 - h) / 2;  // centred in the grid padding
    if (control_) {
        const QSizeF s = settingsNaturalSize(control_);
        controlWidth = s.width() + 18;
        // The right edge stays 18 from the row's edge: at 400 wide, a control of 40 starts at 342
        // and ends at 382.
        control_->setGeometry(static_cast<int>(std::lround(18 + contentWidth - s.width())), static_cast<int>(std::lround(top + (h - s.height()) / 2)),
                              static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
    }
    const double columnWidth = contentWidth - controlWidth;
    // When the control is the taller one, the column is centred beside it.
    double y = top + (h - columnHeight(columnWidth)) / 2;
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(detail_), detailView_}) {
        if (!w || w->isHidden()) continue;
        const double wh = heightFor(w, columnWidth);
        w->setGeometry(18, static_cast<int>(std::lround(y)), static_cast<int>(columnWidth), static_cast<int>(std::ceil(wh)));
        // The same gap of 3 that columnHeight() counts.
        y += wh + 3;
    }
}

bool SettingsRow::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends this event after the state has changed, and also to children when a parent is
    // disabled, so the look follows when the whole row is switched off.
    if (event->type() == QEvent::EnabledChange) {
        QPointer<SettingsRow> self(this);
        if (self) updateDisabledLook();
    }
    return QuillView::eventFilter(watched, event);
}

void SettingsRow::updateDisabledLook() {
    // The row looks disabled only if it has controls and none of them is enabled. A row of text
    // alone never does, and a destroyed control counts as not enabled.
    const bool disabled = !controls_.empty() && std::none_of(controls_.begin(), controls_.end(), [](const QPointer<QWidget>& c) {
        return c && c->isEnabled();
    });
    // The labels are coloured again only when the state really changes.
    if (disabled == appearsDisabled_) return;
    appearsDisabled_ = disabled;
    const std::optional<QuillColor> color = disabled ? std::optional<QuillColor>(Quill::Color::textMute) : std::nullopt;
    if (title_) title_->setColor(color);
    if (detail_) detail_->setColor(color);
}

// ---- link text

const PixelGlyph& SettingsLinkText::arrowGlyph() {
    // Six by six cells. At 1.5 points a cell they fill the 9 by 9 image in the label's markup.
    static const PixelGlyph glyph({"..llll", "....ll", "...l.l", "..l..l", ".l....", "l....."});
    return glyph;
}

SettingsLinkText::SettingsLinkText(const std::string& text, const std::string& link, std::function<void()> onLinkAction, QWidget* parent)
    : SettingsBlock(300, parent), onLink(std::move(onLinkAction)) {
    // The label shows rich text, so a "<" or "&" in the texts has to be escaped or it would be
    // read as markup.
    const QString body = QString::fromStdString(text).toHtmlEscaped();
    const QString linkText = QString::fromStdString(link).toHtmlEscaped();
    // The arrow is drawn from the glyph at 1.5 points a cell, in the link colour.
    const QImage arrow = arrowGlyph().image(3, false, Quill::Color::light, {}).image;
    // The image is encoded in memory and embedded in the markup, so the label needs no file.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        arrow.save(&buffer, "PNG");
    }
    const QString light = Quill::Color::light.toQColor().name();
    const QString dim = Quill::Color::textDim.toQColor().name();
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    // The address in the markup is never opened; a click arrives as linkActivated and runs
    // activateLink().
    label_->setOpenExternalLinks(false);
    label_->setFont(Quill::TextStyle::secondary.font());
    // All five values go into a single arg() call, which substitutes them in one pass. With
    // chained calls, a "%4" inside the body text would itself be replaced.
    label_->setText(QString("<span style=\"color:%1\">%2 </span><a href=\"quillmoor-settings:link\" style=\"color:%3; "
                            "text-decoration:none; font-weight:500\">%4&nbsp;<img src=\"data:image/png;base64,%5\" width=\"9\" "
                            "height=\"9\"></a>")
                        .arg(dim, body, light, linkText, QString::fromLatin1(png.toBase64())));
    connect(label_, &QLabel::linkActivated, this, [this](const QString&) { activateLink(); });
    // Plain words for assistive technology, since the label's own text is markup.
    label_->setAccessibleName(QString::fromStdString(text + " " + link));
}

void SettingsLinkText::activateLink() {
    // Runs a copy, because the handler may replace onLink or destroy this view while it runs. An
    // empty handler does nothing.
    if (auto run = onLink) run();
}

// Rounds the label's height to whole lines, at least one: with a line height of 18, a measured 35
// gives 2 lines and 36. A width not yet set (1 or less) is measured as 10000, so the text counts
// as unwrapped.
int SettingsLinkText::heightForWidth(int width) const {
    const int measured = label_->heightForWidth(width > 1 ? width : 10000);
    const double lines = std::max(1.0, std::round(std::ceil(static_cast<double>(measured)) / lineHeight));
    return static_cast<int>(lines * lineHeight);
}

void SettingsLinkText::layout() { label_->setGeometry(rect()); }

// ---- flow row

SettingsFlowRow::SettingsFlowRow(std::vector<QWidget*> items, QWidget* parent) : SettingsBlock(300, parent) {
    for (QWidget* w : items) {
        w->setParent(this);
        items_.push_back(w);
    }
}

// Computes the frames for both measuring and placing, so the two cannot disagree. With a spacing
// of 10 and a width of 300, items of 120, 120 and 100 break before the third, as 260 + 100 exceeds
// 300. The first line ends at 250 and moves right by 25, the second ends at 100 and moves by 100.
std::vector<QRectF> SettingsFlowRow::frames(double width, double* heightOut) const {
    std::vector<QRectF> out;
    double x = 0, y = 0, lineHeightSoFar = 0;
    for (const auto& item : items_) {
        // A destroyed item still gets an empty frame, so the frames keep the same indexes as the
        // items.
        const QSizeF s = item ? settingsNaturalSize(item) : QSizeF();
        // The first item of a line never wraps, so one wider than the row stands alone and leaves
        // no empty line before it.
        if (x > 0 && x + s.width() > width) {
            y += lineHeightSoFar + lineSpacing;
            x = 0;
            lineHeightSoFar = 0;
        }
        out.emplace_back(x, y, s.width(), s.height());
        x += s.width() + spacing;
        lineHeightSoFar = std::max(lineHeightSoFar, s.height());
    }
    // 10000 is what the callers pass while there is no real width; centring in it would push the
    // items far out of sight.
    if (width < 10000) {
        // Centre each line.
        std::map<double, double> rightEdges;
        // The items of a line share exactly the same y, which therefore serves as the key of the
        // line.
        for (const auto& f : out) rightEdges[f.y()] = std::max(rightEdges[f.y()], f.right());
        // The shift is cut to whole points, and a line wider than the row stays at the left edge.
        for (auto& f : out) f.translate(std::max(0.0, std::trunc((width - rightEdges[f.y()]) / 2)), 0);
    }
    double h = 0;
    for (const auto& f : out) h = std::max(h, f.bottom());
    if (heightOut) *heightOut = h;
    return out;
}

int SettingsFlowRow::heightForWidth(int width) const {
    double h = 0;
    frames(width > 1 ? width : 10000, &h);
    return static_cast<int>(std::ceil(h));
}

void SettingsFlowRow::layout() {
    // The same substitute width as in heightForWidth(), so the height asked for matches the frames
    // set here.
    const auto f = frames(width() > 1 ? width() : 10000);
    for (std::size_t i = 0; i < items_.size() && i < f.size(); ++i) {
        if (items_[i]) items_[i]->setGeometry(f[i].toRect());
    }
}
