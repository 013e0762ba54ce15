#pragma once
// A module's walkthrough: illustrated pages in a small sheet over the
// Settings window, which it dims, with a footer of page pips and two
// buttons. It tells its caller once whether the user went through to the
// end; it never turns a module on nor writes the pasteboard itself.

#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Spring.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QuillOnboardingPage;
class QuillIllustrationFrame;

class ModulePips : public QuillView {
    Q_OBJECT

 public:
    explicit ModulePips(int count, QWidget* parent = nullptr);
    int count() const { return count_; }
    int current() const { return current_; }
    void setCurrent(int page);
    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(std::max(count_ - 1, 0) * 12 + 18, 6); }

 protected:
    void draw(QPainter& painter) override;

 private:
    int count_;
    int current_ = 0;
};

class WalkthroughFooter : public QuillView {
    Q_OBJECT

 public:
    WalkthroughFooter(int count, std::function<void()> back, std::function<void()> next, QWidget* parent = nullptr);
    void setPage(int page);

    ModulePips* pips = nullptr;
    ModuleButton* backButton = nullptr;
    ModuleButton* continueButton = nullptr;
    bool isFlipped() const override { return true; }

 protected:
    void layout() override;
};

// Dims the Settings window behind the sheet and swallows its clicks and
// scrolls until it starts to fade out.
class WalkthroughDimmer : public QuillView {
    Q_OBJECT

 public:
    explicit WalkthroughDimmer(QWidget* parent = nullptr);
    bool leaving = false;
    // Where the sheet lies over the dimmed window, in the dimmer's own
    // coordinates: its shadow falls there.
    QRect sheetFrame;
    void fade(bool showing, std::function<void()> completion);

 protected:
    void draw(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// Repaints one page's scene from its paint closure at up to 18 frames a second.
class WalkthroughSceneDriver {
 public:
    WalkthroughSceneDriver(QuillIllustrationFrame* frame, std::function<std::vector<std::uint32_t>(std::optional<double>)> paint);
    bool wantsRunning = false;
    double startTime = 0;
    void refresh();
    int framesPainted() const { return frames_; }

 private:
    void paintAt(std::optional<double> t);
    QPointer<QuillIllustrationFrame> frame_;
    std::function<std::vector<std::uint32_t>(std::optional<double>)> paint_;
    QuillTicker ticker_;
    double lastPainted_ = -1;
    int frames_ = 0;
};

class ModuleWalkthroughController {
 public:
    struct Mode {
        enum class Kind { replay, maker, enabling };
        Kind kind = Kind::enabling;
        bool isOn = false;
        int startPage = 0;
        static Mode replay(bool isOn) { return {Kind::replay, isOn, 0}; }
        static Mode maker(int startPage) { return {Kind::maker, false, startPage}; }
        static Mode enabling() { return {Kind::enabling, false, 0}; }
    };

    ModuleWalkthroughController(QuillModule module, Mode mode);
    ~ModuleWalkthroughController();

    void present(QWidget* parent, std::function<void(bool completed)> completion);
    void back();
    void next();
    // Escape and Return.
    void pressKey(int key);

    std::function<void()> onMakerCopy;
    bool animatesOffscreen = false;

    int index() const { return index_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    QWidget* window() const { return window_.get(); }
    WalkthroughFooter* footer() const { return footer_; }
    WalkthroughDimmer* dimmer() const { return dimmer_; }
    QuillOnboardingPage* page(int i) const { return pages_[static_cast<size_t>(i)].view; }
    WalkthroughSceneDriver& driver(int i) const { return *pages_[static_cast<size_t>(i)].driver; }
    bool copying() const { return copying_; }

 private:
    void build();
    void show(int page);
    void finish(bool completed);
    void centre();

    struct Page {
        QuillOnboardingPage* view = nullptr;
        std::unique_ptr<WalkthroughSceneDriver> driver;
    };
    QuillModule module_;
    Mode mode_;
    std::unique_ptr<QWidget> window_;
    std::vector<Page> pages_;
    int index_ = -1;
    QWidget* pageHost_ = nullptr;
    WalkthroughFooter* footer_ = nullptr;
    std::function<void(bool)> completion_;
    QPointer<QWidget> parent_;
    QPointer<WalkthroughDimmer> dimmer_;
    bool copying_ = false;
    bool finished_ = false;
    std::unique_ptr<Quill::RepeatingTimer> copyTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
