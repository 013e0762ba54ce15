#pragma once
// One module's card in the gallery: a lit plate with the module's sprite at
// the top left, its name and tagline below, a switch at the top right and,
// when the module needs a permission or has a problem, a line and an Allow
// (or Copy Fix Prompt) button. The card changes no setting: clicks, keys
// and the switch go to closures its owner installs, and the owner answers
// with setState(), which plays the light animation while the card is shown.

#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/Interface/Gallery/ModuleLitSurface.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/MotionDither.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QuillLabel;
class QuillSwitch;
class QuillChip;
class QMenu;

class ModuleCardView : public QuillView, public MotionDitherShowing {
    Q_OBJECT

 public:
    enum class Kind { full, mini };
    enum class ArrowKey { left, right, up, down };

    ModuleCardView(QuillModule module, Kind kind, QWidget* parent = nullptr);
    ~ModuleCardView() override;

    const QuillModule& module() const { return module_; }
    Kind kind() const { return kind_; }
    ModuleDisplayState state() const { return state_; }
    const std::optional<ModuleAccessNeed>& accessNeed() const { return accessNeed_; }

    void setState(ModuleDisplayState state, std::optional<ModuleAccessNeed> need, bool animated);
    using QWidget::height;
    double height(double forWidth) const;
    // A height the card has at any width, found without measuring its texts.
    double leastHeight() const;
    void showCopied();
    // Whether the pointer, at `cursor` on the screen, is over the card.
    void refreshHover(QPoint cursor);
    void showSprite(const ModuleSpriteLight& light, bool drop);
    bool showsMotionDither() const override;

    ModuleLitSurface& surface() { return surface_; }
    const std::shared_ptr<ModuleSpriteLayer>& sprite() const { return sprite_; }
    QuillSwitch* toggle() const { return toggle_; }
    QuillLabel* nameLabel() const { return nameLabel_; }
    QuillLabel* taglineLabel() const { return taglineLabel_; }
    QuillLabel* needLabel() const { return needLabel_; }
    ModuleButton* allowButton() const { return allowButton_; }
    ModuleIconButton* helpButton() const { return helpButton_; }
    QuillChip* betaBadge() const { return betaBadge_; }
    const std::shared_ptr<ModuleLightPlayer>& player() const { return player_; }
    const ModuleSpriteLight& shownLight() const { return shownLight_; }
    bool isHovering() const { return hovering_; }
    bool spriteRise() const { return spriteRise_; }
    bool spriteDrop() const { return spriteDrop_; }
    bool showsCopied() const { return showsCopied_; }
    bool isGlinting() const { return glintTicker_.isRunning(); }
    bool needLineShows() const;
    // The tagline's width: a little narrower when that spares it a last line of one word.
    double taglineWidth(double textWidth) const;

    bool animatesOffscreen = false;
    std::function<void(const QuillModule&)> onOpen;
    std::function<void(const QuillModule&, bool on)> onToggle;
    std::function<void(const QuillModule&)> onAllow;
    std::function<void(const QuillModule&)> onFix;
    std::function<void(const QuillModule&)> onHelp;
    std::function<void(ModuleCardView*, ArrowKey)> onArrow;
    // The card's context menu, built when asked; the card shows it and then deletes it.
    std::function<QMenu*(const QuillModule&)> contextMenu;

    // The resting light and outline of a state.
    static ModuleSpriteLight restingLight(ModuleDisplayState state, bool maker);
    static ModuleLitSurface::Outline restingOutline(ModuleDisplayState state);

    // Test hooks: the pointer's position decides hover; no real mouse here.
    void setHover(bool hover);
    void pressAt(QPointF point);
    void releaseAt(QPointF point);
    void pressKey(int key, const QString& text = {});

    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override;
    void layout() override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseDownAt(QPointF p, Qt::KeyboardModifiers m) override;
    void mouseUpAt(QPointF p, Qt::KeyboardModifiers m) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resetCursorRects() override;
    void hideEvent(QHideEvent* event) override;
    void viewDidMoveToWindow() override;
    void accessibilityOptionsDidChange() override;

 private:
    void settle();
    void layoutSprite();
    void endGlint();
    void startGlint();
    void refreshAccessibility();
    void setCopiedShowing(bool on);
    double textWidth(double width) const;
    double nameWidth(double textWidth) const;
    double labelHeight(QuillLabel* label, double width) const;
    // Where the texts go at one card width: the wrap widths chosen for the
    // name and the line under it, their heights and the card's height.
    struct Fit {
        double nameWidth = 0, nameHeight = 0;
        double lineWidth = 0, lineHeight = 0;  // the tagline, or the need line
        double height = 0;
    };
    const Fit& fit(double forWidth) const;
    Fit measuredFit(double forWidth) const;
    // Whether the texts and fonts that decide the fits are the ones they were measured for.
    bool fitsStillHold() const;

    QuillModule module_;
    Kind kind_;
    ModuleDisplayState state_ = ModuleDisplayState::off;
    std::optional<ModuleAccessNeed> accessNeed_;
    ModuleLitSurface surface_{12};
    std::shared_ptr<ModuleSpriteLayer> sprite_;
    QuillSwitch* toggle_ = nullptr;
    QuillLabel* nameLabel_ = nullptr;
    QuillLabel* taglineLabel_ = nullptr;
    QuillLabel* needLabel_ = nullptr;
    ModuleButton* allowButton_ = nullptr;
    ModuleIconButton* helpButton_ = nullptr;
    QuillChip* betaBadge_ = nullptr;
    std::shared_ptr<ModuleLightPlayer> player_;
    bool hovering_ = false;
    ModuleSpriteLight shownLight_;
    bool spriteRise_ = false;
    bool spriteDrop_ = false;
    QuillTicker glintTicker_;
    std::optional<int> glintFrame_;
    std::unique_ptr<Quill::RepeatingTimer> copiedTimer_;
    bool showsCopied_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Fits measured per width, for as long as the texts and fonts that decide
    // them stay the same: the grid asks many times per layout pass, and the
    // card lays out at a width the grid has just measured it for.
    mutable bool fitsNeedLine_ = false;
    mutable std::vector<Quill::Text::Block> fitsTexts_;  // name, tagline, need line
    mutable std::map<double, Fit> fits_;
};
