#pragma once
// The plate at the top of a module's page: the module's illustration at the
// left, its name and tagline in the middle and its switch at the right, on
// the same lit surface as the cards, with the same light animation. The
// page reads the text block's and the switch's frames for the morph.
// ModuleEmptyState is the plate shown instead of an empty grid; the pane
// fills its texts.

#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/Interface/Gallery/ModuleLitSurface.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Containers/QuillPlateView.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/MotionDither.h"

#include <functional>
#include <memory>
#include <optional>

class QuillLabel;
class QuillSwitch;

// A plain container laid out from its top left.
class ModuleTextBlock : public QuillView {
 public:
    using QuillView::QuillView;
    bool isFlipped() const override { return true; }
};

class ModuleHeaderPlate : public QuillView, public MotionDitherShowing {
    Q_OBJECT

 public:
    explicit ModuleHeaderPlate(QuillModule module, QWidget* parent = nullptr);
    ~ModuleHeaderPlate() override;

    void setState(ModuleDisplayState state, std::optional<ModuleAccessNeed> need, bool animated);
    void showSprite(const ModuleSpriteLight& light, bool drop);
    bool showsMotionDither() const override;
    // 132 points, or the text's height + 36 when it needs more.
    double height(double forWidth) const;
    using QWidget::height;

    std::function<void(bool on)> onToggle;
    bool animatesOffscreen = false;

    const QuillModule& module() const { return module_; }
    ModuleDisplayState state() const { return state_; }
    ModuleLitSurface& surface() { return surface_; }
    const std::shared_ptr<ModuleSpriteLayer>& sprite() const { return sprite_; }
    QuillSwitch* toggle() const { return toggle_; }
    ModuleTextBlock* textBlock() const { return textBlock_; }
    QuillLabel* titleLabel() const { return titleLabel_; }
    QuillLabel* taglineLabel() const { return taglineLabel_; }
    const std::shared_ptr<ModuleLightPlayer>& player() const { return player_; }
    const ModuleSpriteLight& shownLight() const { return shownLight_; }
    bool drop() const { return drop_; }

    bool isFlipped() const override { return true; }

 protected:
    void draw(QPainter& painter) override;
    void layout() override;

 private:
    void layoutSprite();
    void settleLight();

    QuillModule module_;
    ModuleLitSurface surface_{12};
    std::shared_ptr<ModuleSpriteLayer> sprite_;
    QuillSwitch* toggle_ = nullptr;
    QuillLabel* titleLabel_ = nullptr;
    QuillLabel* taglineLabel_ = nullptr;
    ModuleTextBlock* textBlock_ = nullptr;
    ModuleDisplayState state_ = ModuleDisplayState::off;
    std::shared_ptr<ModuleLightPlayer> player_;
    bool drop_ = false;
    ModuleSpriteLight shownLight_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ModuleEmptyState : public QuillPlateView {
    Q_OBJECT

 public:
    explicit ModuleEmptyState(std::function<void()> action, QWidget* parent = nullptr);

    QuillLabel* headline = nullptr;
    QuillLabel* detail = nullptr;
    ModuleButton* button = nullptr;
    QWidget* icon = nullptr;
    // The Modules sidebar entry's glyph: a two-by-two grid of squares.
    static const PixelGlyph& modulesGlyph();

 protected:
    void layout() override;
};
