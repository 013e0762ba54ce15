#pragma once

// The blocks every Settings pane is built from: a scrolling pane that stacks
// a header and sections, a section under an optional small heading, a
// rounded box of rows, a row (title, detail, control on the right; its height
// on the 3-point grid; its texts dimmed while all of its controls are
// disabled), a paragraph ending in a link, and a row of items that wraps and
// centres each line.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/PixelGlyph.h"

class QVBoxLayout;
class QuillPaneHeader;

// What every block inside the pane shares: flipped, as tall as its width
// asks (a fixed height that follows the width), and hinted at its own width
// or, before it has one, at `fallbackWidth`. A block gives its height for a
// width and lays itself out.
template <class View>
class SettingsBlock : public View {
public:
    template <class... Args>
    explicit SettingsBlock(int fallbackWidth, Args&&... args) : View(std::forward<Args>(args)...), fallbackWidth_(fallbackWidth) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        this->setSizePolicy(policy);
    }

    bool isFlipped() const override { return true; }
    bool hasHeightForWidth() const override { return true; }
    // A block's height follows its contents: when one of them changes size
    // (Qt posts a layout request to a parent without a layout) or the block
    // is shown after changes made while hidden, the container's remembered
    // height is dropped and the block lays itself out again.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
            this->updateGeometry();
            this->setNeedsLayout();
        }
        return View::event(event);
    }
    QSize sizeHint() const override {
        const int width = this->width() > 0 ? this->width() : fallbackWidth_;
        return QSize(width, this->heightForWidth(width));
    }

private:
    int fallbackWidth_;
};

class SettingsPaneView : public QuillView {
    Q_OBJECT
public:
    static constexpr double minimumWidth = 492;
    static constexpr double topInset = 48, sideInset = 24, bottomInset = 36;

    explicit SettingsPaneView(std::vector<QWidget*> sections = {}, std::optional<double> maxContentWidth = std::nullopt,
                              QWidget* parent = nullptr);

    // Replaces the stack's views. `spacingAfter` overrides the space after a
    // view (by position); the rest follow the pane's rules.
    void setSections(std::vector<QWidget*> views, const std::map<std::size_t, double>& spacingAfter = {});
    const std::vector<QPointer<QWidget>>& sections() const { return sections_; }
    // The space after the view at `index` as laid out.
    double spacingAfter(std::size_t index) const;

    QuillPaneHeader* header() const;
    QScrollArea* scrollView() const { return scroll_; }
    QWidget* document() const { return document_; }

    // While true the pane takes no clicks.
    bool passesHits = false;

    // The stack's hit test: the frontmost control under a point of the
    // document, also one that reaches out of its view; none elsewhere.
    QWidget* hitTest(QPoint pointInDocument) const;

    // Scrolls only when the content is taller than the pane.
    void updateScrolling();
    bool isScrollable() const { return scrollable_; }

    bool isFlipped() const override { return true; }

protected:
    void layout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* document_;
    QVBoxLayout* stack_;
    std::optional<double> maxContentWidth_;
    std::vector<QPointer<QWidget>> sections_;
    std::vector<double> spacing_;
    bool scrollable_ = false;
    QPointer<QWidget> overflowTarget_;

    void keepStackWhole();
    bool stackCheckPosted_ = false;
};

class SettingsSection : public SettingsBlock<QuillView> {
    Q_OBJECT
public:
    SettingsSection(const std::optional<std::string>& heading, QWidget* content, QWidget* parent = nullptr);
    QuillLabel* heading() const { return heading_; }
    QWidget* content() const { return content_; }
    int heightForWidth(int width) const override;

protected:
    void layout() override;

private:
    QuillLabel* heading_ = nullptr;
    QWidget* content_;
};

class SettingsBox : public SettingsBlock<QuillPlateView> {
    Q_OBJECT
public:
    explicit SettingsBox(std::vector<QWidget*> rows, QWidget* parent = nullptr);
    void setRows(std::vector<QWidget*> rows);
    const std::vector<QPointer<QWidget>>& rows() const { return rows_; }
    int heightForWidth(int width) const override;

protected:
    void layout() override;

private:
    std::vector<QPointer<QWidget>> rows_;
};

class SettingsRow : public SettingsBlock<QuillView> {
    Q_OBJECT
public:
    static constexpr double minimumHeight = 42;

    SettingsRow(const std::optional<std::string>& title, const std::optional<std::string>& detail,
                QWidget* detailView = nullptr, QWidget* control = nullptr, QWidget* parent = nullptr);

    QuillLabel* titleLabel() const { return title_; }
    QuillLabel* detailLabel() const { return detail_; }
    QWidget* detailView() const { return detailView_; }
    QWidget* control() const { return control_; }
    const std::vector<QPointer<QWidget>>& controls() const { return controls_; }
    bool appearsDisabled() const { return appearsDisabled_; }

    // The row's height for a content height: on the grid, at least 42.
    static double gridHeight(double contentHeight);

    int heightForWidth(int width) const override;

protected:
    void layout() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double contentHeight(int width) const;
    double columnHeight(double columnWidth) const;
    void updateDisabledLook();

    QuillLabel* title_ = nullptr;
    QuillLabel* detail_ = nullptr;
    QWidget* detailView_ = nullptr;
    QWidget* control_ = nullptr;
    std::vector<QPointer<QWidget>> controls_;
    bool appearsDisabled_ = false;
};

// A paragraph that ends in a link and a small arrow; a click on the link
// runs `onLink` and opens nothing itself.
class SettingsLinkText : public SettingsBlock<QuillView> {
    Q_OBJECT
public:
    static constexpr double lineHeight = 16;
    static const PixelGlyph& arrowGlyph();

    SettingsLinkText(const std::string& text, const std::string& link, std::function<void()> onLink, QWidget* parent = nullptr);
    std::function<void()> onLink;
    QLabel* label() const { return label_; }
    // Runs the link as a click on it would.
    void activateLink();

    int heightForWidth(int width) const override;

protected:
    void layout() override;

private:
    QLabel* label_;
};

class SettingsFlowRow : public SettingsBlock<QuillView> {
    Q_OBJECT
public:
    static constexpr double spacing = 24, lineSpacing = 6;

    explicit SettingsFlowRow(std::vector<QWidget*> items, QWidget* parent = nullptr);
    // The items' frames for a width, and the height they take.
    std::vector<QRectF> frames(double width, double* height = nullptr) const;
    const std::vector<QPointer<QWidget>>& items() const { return items_; }

    int heightForWidth(int width) const override;

protected:
    void layout() override;

private:
    std::vector<QPointer<QWidget>> items_;
};

// The controls inside a view hierarchy: a control counts itself, its own
// subviews are not searched.
std::vector<QWidget*> settingsControls(QWidget* view);
// Whether a widget is a control in that sense.
bool isSettingsControl(const QWidget* widget);
// The natural size of any view: its intrinsic size or its size hint.
QSizeF settingsNaturalSize(const QWidget* widget);
// Keeps `view` as large as `host` each time the host is resized; the watch
// goes with `view`.
void settingsKeepFilling(QWidget* view, QWidget* host);
