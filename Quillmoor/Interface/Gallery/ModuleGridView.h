#pragma once
// The Modules pane's grid of cards: grouped under small upper-case headings
// in bands packed by ModuleBandLayout, or one flat run for search results.
// An animated update glides staying cards to their new places with a small
// stagger, fades new cards and headings in and departing ones out.

#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/Spring.h"

#include <QPointer>

#include <map>
#include <set>
#include <string>
#include <vector>

class QuillLabel;

class ModuleGridView : public QuillView {
    Q_OBJECT

 public:
    struct Section {
        ModuleGroup group;
        std::vector<ModuleCardView*> cards;
    };

    struct Layout {
        std::map<std::string, QRectF> cards;
        std::map<ModuleGroup::ID, QRectF> headings;
        double height = 0;
    };

    explicit ModuleGridView(QWidget* parent = nullptr);
    ~ModuleGridView() override;

    void update(std::vector<Section> sections, bool flat, bool animated);
    void refreshCards();
    void finishReflow();
    ModuleCardView* neighbor(ModuleCardView* card, ModuleCardView::ArrowKey key) const;
    Layout computeLayout(double width) const;
    // A height the grid surely reaches at a width, found without measuring
    // the cards' texts: every card at its least height.
    double leastHeight(double width) const;

    bool animatesOffscreen = false;
    const std::vector<Section>& sections() const { return sections_; }
    bool isFlat() const { return flat_; }
    double contentHeight() const { return contentHeight_; }
    const std::map<ModuleGroup::ID, QuillLabel*>& headings() const { return headings_; }
    bool isReflowing() const { return ticker_.isRunning(); }
    const std::vector<QPointer<QWidget>>& leaving() const { return leaving_; }
    // The alpha a card or heading is drawn with (1 when it has none set).
    static double alpha(const QWidget* view);
    static void setAlpha(QWidget* view, double alpha);

    // Every card listed, in reading order.
    std::vector<ModuleCardView*> allCards() const;

    bool isFlipped() const override { return true; }
    QSizeF intrinsicContentSize() const override { return QSizeF(-1, contentHeight_); }

 protected:
    void layout() override;
    void viewDidMoveToWindow() override;

 private:
    Layout computeLayout(double width, bool least) const;
    void startReflow(const std::map<std::string, QRectF>& targets);
    bool reflowFrame(double t);
    void settle();

    std::vector<Section> sections_;
    bool flat_ = false;
    std::map<ModuleGroup::ID, QuillLabel*> headings_;
    QuillTicker ticker_;
    std::vector<QPointer<QWidget>> leaving_;
    std::map<std::string, QRectF> targetFrames_;
    std::map<std::string, QRectF> reflowFrom_;
    std::map<std::string, QRectF> reflowTargets_;
    std::set<std::string> entering_;
    bool animateNextLayout_ = false;
    double contentHeight_ = 0;
    QObject* keyWatcher_ = nullptr;

    struct Captured {
        std::vector<double> leavingAlpha;
        std::vector<QPointer<QWidget>> leaving;
        std::map<std::string, double> cardAlpha;
        std::map<ModuleGroup::ID, double> headingAlpha;
        std::vector<QPointer<ModuleCardView>> cards;
        std::set<std::string> entering;
        std::map<std::string, QRectF> from;
        double duration = 0;
    } reflow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
