#pragma once

// Plain stand-ins for the gallery's views (cards, grid, page header, the
// walkthrough sheet) and the module sentence view, behind the few calls the
// Modules pane makes of them. The gallery and sentence views replace them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Containers/QuillPlateView.h"

#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

// A module's card: icon, name, tagline and switch; a click elsewhere opens it.
class ModuleCardPlaceholder : public QuillPlateView {
    Q_OBJECT
public:
    static constexpr double cardHeight = 132;
    explicit ModuleCardPlaceholder(QuillModule module, QWidget* parent = nullptr);

    const QuillModule& module() const { return module_; }
    ModuleDisplayState state() const { return state_; }
    void setState(ModuleDisplayState state, const std::optional<ModuleAccessNeed>& need, bool animated);
    QuillSwitch* switchControl() const { return switch_; }
    void showCopied();

    std::function<void()> onOpen;
    std::function<void(bool on)> onToggle;

protected:
    void layout() override;
    void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;

private:
    QuillModule module_;
    ModuleDisplayState state_ = ModuleDisplayState::off;
    QuillGlyphView* icon_;
    QuillLabel* name_;
    QuillLabel* tagline_;
    QuillLabel* need_;
    QuillSwitch* switch_ = nullptr;
};

// The page's header: the module's icon, name, tagline and switch.
class ModuleHeaderPlaceholder : public QuillPlateView {
    Q_OBJECT
public:
    explicit ModuleHeaderPlaceholder(QuillModule module, QWidget* parent = nullptr);
    void setState(ModuleDisplayState state, const std::optional<ModuleAccessNeed>& need, bool animated);
    ModuleDisplayState state() const { return state_; }
    QuillSwitch* switchControl() const { return switch_; }
    std::function<void(bool on)> onToggle;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void layout() override;

private:
    QuillModule module_;
    ModuleDisplayState state_ = ModuleDisplayState::off;
    QuillGlyphView* icon_;
    QuillLabel* name_;
    QuillLabel* tagline_;
    QuillLabel* need_;
    QuillSwitch* switch_ = nullptr;
};

// Cards under group headings (or one flat list), in columns.
class ModuleGridPlaceholder : public QuillView {
    Q_OBJECT
public:
    struct Section {
        ModuleGroup group;
        std::vector<ModuleCardPlaceholder*> cards;
    };
    static constexpr double gap = 12, minimumCardWidth = 180, headingHeight = 27;

    void update(std::vector<Section> sections, bool flat);
    const std::vector<Section>& sections() const { return sections_; }
    bool isFlat() const { return flat_; }
    std::vector<ModuleCardPlaceholder*> cards() const;

    bool isFlipped() const override { return true; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void layout() override;

private:
    std::vector<Section> sections_;
    std::vector<QPointer<QuillLabel>> headings_;
    bool flat_ = false;
};

// The module's settings: its sentence view, or its summary in a label for
// a module without a sentence.
using ModuleSentenceViewMaker =
    std::function<QWidget*(const QuillModule& module, const std::shared_ptr<Preferences::Defaults>& defaults)>;
ModuleSentenceViewMaker moduleSentenceViewMaker();

// A walkthrough: shows the pages over the window and reports whether the
// user went through to the end (the gallery's walkthrough sheet).
using WalkthroughPresenter = std::function<void(const QuillModule& module, bool replayOfOnModule, QWidget* window,
                                                std::function<void(bool completed)> completion)>;
WalkthroughPresenter moduleWalkthroughPresenter();
