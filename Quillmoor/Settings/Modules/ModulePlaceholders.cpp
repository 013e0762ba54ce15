// Before any Qt header: Qt's `slots` keyword macro would break InlineSentence::slots().
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Settings/Modules/ModulePlaceholders.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Gallery/ModuleWalkthroughController.h"
#include "Quillmoor/ModuleFramework/ModuleSentenceView.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"

#include <cmath>

#include <QBoxLayout>

#include "Quillmoor/Shared/Localized.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillControls.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QuillLabel* wrapping(const std::string& text, const Quill::TextStyle& style, std::optional<QuillColor> color = std::nullopt) {
    return Quill::labelVerbatim(qs(text), style, color, Quill::TextAlignment::natural, true);
}

void applyState(QuillSwitch* sw, QuillLabel* need, ModuleDisplayState state, const std::optional<ModuleAccessNeed>& accessNeed,
                bool animated) {
    if (sw) sw->setOn(state != ModuleDisplayState::off, animated);
    if (need) {
        if (state == ModuleDisplayState::needsAccess && accessNeed) {
            need->setText(qs(localized(accessNeed->line)));
            need->show();
        } else {
            need->hide();
        }
    }
}

}  // namespace

// ---- card

ModuleCardPlaceholder::ModuleCardPlaceholder(QuillModule module, QWidget* parent)
    : QuillPlateView(Quill::Color::plate, 12, parent), module_(std::move(module)) {
    icon_ = new QuillGlyphView(module_.icon, module_.icon.width() > 20 ? 1.5 : 3, std::nullopt, {}, std::nullopt, this);
    name_ = wrapping(module_.localizedName(), Quill::TextStyle::headline);
    tagline_ = wrapping(module_.localizedTagline(), Quill::TextStyle::secondary);
    need_ = wrapping("", Quill::TextStyle::secondary, Quill::Color::light);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, tagline_, need_}) {
        w->setParent(this);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    need_->hide();
    if (module_.role != QuillModule::Role::maker && module_.canTurnOn && !module_.isPlus) {
        switch_ = QuillControls::makeSwitch();
        switch_->setParent(this);
        switch_->confirmsToggle = true;
        switch_->setAccessibleName(qs(module_.localizedName()));
        switch_->action = [this] {
            if (onToggle) onToggle(switch_->requestedOn());
        };
    }
    setAccessibleName(qs(module_.localizedName()));
    setObjectName(qs("card." + module_.id));
}

void ModuleCardPlaceholder::setState(ModuleDisplayState state, const std::optional<ModuleAccessNeed>& need, bool animated) {
    state_ = state;
    applyState(switch_, need_, state, need, animated);
    layout();
}

void ModuleCardPlaceholder::showCopied() { tagline_->setText(qs(localized("Prompt copied"))); }

void ModuleCardPlaceholder::layout() {
    const QSizeF iconSize = icon_->intrinsicContentSize();
    icon_->setGeometry(15, 15, static_cast<int>(iconSize.width()), static_cast<int>(iconSize.height()));
    if (switch_) {
        switch_->setGeometry(width() - 15 - 36, 15, 36, 21);
    }
    const int textWidth = width() - 30;
    int y = 15 + static_cast<int>(iconSize.height()) + 9;
    for (QuillLabel* l : {name_, tagline_, need_}) {
        if (l->isHidden()) continue;
        const int h = l->heightForWidth(textWidth);
        l->setGeometry(15, y, textWidth, h);
        y += h + 3;
    }
}

void ModuleCardPlaceholder::mouseDownAt(QPointF, Qt::KeyboardModifiers) {
    if (auto open = onOpen) open();
}

// ---- page header

ModuleHeaderPlaceholder::ModuleHeaderPlaceholder(QuillModule module, QWidget* parent)
    : QuillPlateView(Quill::Color::plate, 12, parent), module_(std::move(module)) {
    icon_ = new QuillGlyphView(module_.icon, module_.icon.width() > 20 ? 2 : 4, std::nullopt, {}, std::nullopt, this);
    name_ = wrapping(module_.localizedName(), Quill::TextStyle::title);
    tagline_ = wrapping(module_.localizedTagline(), Quill::TextStyle::lede);
    need_ = wrapping("", Quill::TextStyle::secondary, Quill::Color::light);
    for (QWidget* w : std::initializer_list<QWidget*>{name_, tagline_, need_}) w->setParent(this);
    need_->hide();
    if (module_.role != QuillModule::Role::maker && module_.canTurnOn) {
        switch_ = QuillControls::makeSwitch();
        switch_->setParent(this);
        switch_->confirmsToggle = true;
        switch_->setAccessibleName(qs(module_.localizedName()));
        switch_->action = [this] {
            if (onToggle) onToggle(switch_->requestedOn());
        };
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(qs("header." + module_.id));
}

void ModuleHeaderPlaceholder::setState(ModuleDisplayState state, const std::optional<ModuleAccessNeed>& need, bool animated) {
    state_ = state;
    applyState(switch_, need_, state, need, animated);
    updateGeometry();
    layout();
}

int ModuleHeaderPlaceholder::heightForWidth(int width) const {
    const QSizeF iconSize = icon_->intrinsicContentSize();
    const int textWidth = width - 24 - static_cast<int>(iconSize.width()) - 18 - 24 - 54;
    int h = 0;
    for (QuillLabel* l : {name_, tagline_, need_}) {
        if (!l->isHidden()) h += l->heightForWidth(textWidth) + 3;
    }
    return static_cast<int>(std::ceil(std::max<double>(h, iconSize.height()) + 48));
}

QSize ModuleHeaderPlaceholder::sizeHint() const { return QSize(width() > 0 ? width() : 500, heightForWidth(width() > 0 ? width() : 500)); }

void ModuleHeaderPlaceholder::layout() {
    const QSizeF iconSize = icon_->intrinsicContentSize();
    icon_->setGeometry(24, 24, static_cast<int>(iconSize.width()), static_cast<int>(iconSize.height()));
    if (switch_) switch_->setGeometry(width() - 24 - 36, 24, 36, 21);
    const int x = 24 + static_cast<int>(iconSize.width()) + 18;
    const int textWidth = width() - x - 24 - 54;
    int y = 24;
    for (QuillLabel* l : {name_, tagline_, need_}) {
        if (l->isHidden()) continue;
        const int h = l->heightForWidth(textWidth);
        l->setGeometry(x, y, textWidth, h);
        y += h + 3;
    }
}

// ---- grid

std::vector<ModuleCardPlaceholder*> ModuleGridPlaceholder::cards() const {
    std::vector<ModuleCardPlaceholder*> out;
    for (const auto& s : sections_) out.insert(out.end(), s.cards.begin(), s.cards.end());
    return out;
}

void ModuleGridPlaceholder::update(std::vector<Section> sections, bool flat) {
    for (auto* card : cards()) card->hide();
    for (auto& h : headings_) {
        if (h) h->deleteLater();
    }
    headings_.clear();
    sections_ = std::move(sections);
    flat_ = flat;
    for (auto& s : sections_) {
        if (!flat_) {
            auto* heading = Quill::labelVerbatim(qs(localized(s.group.name)), Quill::TextStyle::eyebrow);
            heading->setParent(this);
            heading->show();
            headings_.push_back(heading);
        }
        for (auto* card : s.cards) {
            card->setParent(this);
            card->show();
        }
    }
    updateGeometry();
    layout();
}

int ModuleGridPlaceholder::heightForWidth(int width) const {
    const int columns = std::max(1, static_cast<int>((width + gap) / (minimumCardWidth + gap)));
    double h = 0;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (!flat_) h += headingHeight;
        const int rows = static_cast<int>((sections_[i].cards.size() + columns - 1) / columns);
        h += rows * ModuleCardPlaceholder::cardHeight + std::max(0, rows - 1) * gap;
        if (i + 1 < sections_.size()) h += 36;
    }
    return static_cast<int>(std::ceil(h));
}

QSize ModuleGridPlaceholder::sizeHint() const { return QSize(width() > 0 ? width() : 600, heightForWidth(width() > 0 ? width() : 600)); }

void ModuleGridPlaceholder::layout() {
    const int columns = std::max(1, static_cast<int>((width() + gap) / (minimumCardWidth + gap)));
    const double cardWidth = (width() - gap * (columns - 1)) / columns;
    double y = 0;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (!flat_ && i < headings_.size() && headings_[i]) {
            headings_[i]->setGeometry(0, static_cast<int>(y), width(), 14);
            y += headingHeight;
        }
        const auto& cards = sections_[i].cards;
        for (std::size_t k = 0; k < cards.size(); ++k) {
            const int col = static_cast<int>(k % columns), row = static_cast<int>(k / columns);
            cards[k]->setGeometry(static_cast<int>(std::lround(col * (cardWidth + gap))),
                                  static_cast<int>(std::lround(y + row * (ModuleCardPlaceholder::cardHeight + gap))),
                                  static_cast<int>(std::floor(cardWidth)), static_cast<int>(ModuleCardPlaceholder::cardHeight));
        }
        const int rows = static_cast<int>((cards.size() + columns - 1) / columns);
        y += rows * ModuleCardPlaceholder::cardHeight + std::max(0, rows - 1) * gap + 36;
    }
}

// ---- sentence

ModuleSentenceViewMaker moduleSentenceViewMaker() {
    return [](const QuillModule& module, const std::shared_ptr<Preferences::Defaults>& defaults) -> QWidget* {
        if (module.sentence) {
            if (auto sentence = module.sentence(*defaults)) return moduleSentenceView(sentence, defaults);
        }
        auto* label = Quill::labelVerbatim(qs(module.summary()), Quill::TextStyle::body, Quill::Color::textDim,
                                           Quill::TextAlignment::natural, true);
        label->setObjectName("moduleSummary");
        return label;
    };
}

// ---- walkthrough

WalkthroughPresenter moduleWalkthroughPresenter() {
    return [](const QuillModule& module, bool replayOfOnModule, QWidget* window, std::function<void(bool)> completion) {
        if (!window || module.walkthrough.empty()) {
            completion(false);
            return;
        }
        const auto mode = module.role == QuillModule::Role::maker ? ModuleWalkthroughController::Mode::maker(0)
                          : replayOfOnModule                      ? ModuleWalkthroughController::Mode::replay(true)
                                                                  : ModuleWalkthroughController::Mode::enabling();
        // The sheet lives until it reports its end.
        auto controller = std::make_shared<ModuleWalkthroughController>(module, mode);
        auto holder = std::make_shared<std::shared_ptr<ModuleWalkthroughController>>(controller);
        controller->present(window, [holder, completion](bool completed) {
            auto keep = std::move(*holder);
            completion(completed);
            // Released after its own callback has returned.
            if (keep) Dispatch::Queue::main().async([keep] {});
        });
    };
}
