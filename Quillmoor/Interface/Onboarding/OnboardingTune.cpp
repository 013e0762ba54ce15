/*
 * Shows the onboarding in a window of its own, with a floating panel of sliders beside it that
 * change the current page's spacing live. A click in the picker goes through onJump to the
 * container, and the container's onStepChanged leads back to the panel's show, which rebuilds the
 * rows from the page's knobs. A moved slider runs its SliderAction, which calls the knob's setter
 * and updates the number. The panel has to be attached before show can fill it, as attach creates
 * the picker and the row stack.
 */
#include "Quillmoor/Interface/Onboarding/OnboardingTune.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <cmath>

#include "Quillmoor/Arming/Shared/WindowPlacement.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"

OnboardingTunePanel::OnboardingTunePanel() = default;

// The tool window has no parent, so nothing else deletes it; picker, rows and sliders go with it.
OnboardingTunePanel::~OnboardingTunePanel() {
    if (window) delete window.data();
}

void OnboardingTunePanel::attach(QWidget* beside) {
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setWindowTitle("Spacing");
    QuillWindowChrome::forceDark(panel);
    auto* content = new QVBoxLayout(panel);
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(16);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(0);
    picker = new QButtonGroup(panel);
    picker->setExclusive(true);
    for (OnboardingStep step : Onboarding::allSteps) {
        // Segments as wide as their labels: the six fit the 344-point row.
        auto* segment = new QToolButton(panel);
        segment->setText(QString::fromStdString(Onboarding::tuningLabel(step)));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QFont small = segment->font();
        small.setPixelSize(11);
        segment->setFont(small);
        // The button id is the step's index, which pickerChanged and show both rely on.
        picker->addButton(segment, Onboarding::index(step));
        pickerRow->addWidget(segment);
    }
    pickerRow->addStretch(1);
    content->addLayout(pickerRow);
    // idClicked comes from user clicks only, so show() can check a segment without causing another
    // jump.
    QObject::connect(picker, &QButtonGroup::idClicked, panel, [this](int id) { pickerChanged(id); });
    knobStack = new QVBoxLayout;
    knobStack->setSpacing(8);
    knobStack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    content->addLayout(knobStack);
    content->addStretch(1);
    panel->resize(372, 540);
    if (beside) {
        const QRect frame = beside->frameGeometry();
        // QRect::right() is the last pixel inside, hence the + 1 before the gap of 16. A window at
        // x 100 and 500 wide has right() 599, so the panel starts at 616.
        WindowPlacement::moveWithin(panel, QRect(QPoint(frame.right() + 1 + 16, frame.top()), panel->size()));
    }
    panel->show();
    window = panel;
}

void OnboardingTunePanel::pickerChanged(int index) {
    auto step = Onboarding::stepAt(index);
    if (step && onJump) onJump(*step);
}

void OnboardingTunePanel::show(OnboardingStep step, TunableStep* tunable) {
    if (picker)
        if (auto* segment = picker->button(Onboarding::index(step))) segment->setChecked(true);
    if (!knobStack) return;
    // takeAt hands over only the layout item; the row is still a child of the panel and has to be
    // deleted separately, or it would stay behind on it.
    while (QLayoutItem* item = knobStack->takeAt(0)) {
        if (item->widget()) delete item->widget();
        delete item;
    }
    // Cleared after the rows are deleted, because each slider's connection holds a bare pointer to
    // its action.
    actions.clear();
    if (!tunable) {
        auto* note = new QLabel("No tunable spacing on this card.");
        note->setForegroundRole(QPalette::PlaceholderText);
        knobStack->addWidget(note);
        settle();
        return;
    }
    for (const auto& knob : tunable->tuningKnobs()) knobStack->addWidget(makeRow(knob));
    settle();
}

void OnboardingTunePanel::settle() {
    // The rows show and are placed at once, not on a later turn of the loop
    // (a panel drawn before then would show none).
    if (!window || !knobStack) return;
    for (int i = 0; i < knobStack->count(); ++i)
        if (QWidget* row = knobStack->itemAt(i)->widget()) row->show();
    if (window->layout()) window->layout()->activate();
}

// The width is the panel's 372 less two margins of 14. Within it the name takes 0 to 152, the
// slider 158 to 300 and the value 308 to 344, so widening one part means moving the others.
QWidget* OnboardingTunePanel::makeRow(const TuningKnob& knob) {
    auto* row = new QWidget;
    row->setFixedSize(344, 28);
    auto* name = new QLabel(QString::fromStdString(knob.label), row);
    // 12 pt, drawn as 12 px as everywhere else (a point size would be 16 px at Qt's 96 dpi).
    QFont small = name->font();
    small.setPixelSize(12);
    name->setFont(small);
    name->setGeometry(0, 0, 152, 28);
    auto* slider = new TuneSlider(knob.range, knob.get ? knob.get() : 0, row);
    // The fixed parts leave 12 pt over; the slider takes them.
    slider->setGeometry(158, 0, 142, 28);
    auto* value = new QLabel(QString::asprintf("%.0f", knob.get ? knob.get() : 0.0), row);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    value->setFont(digits);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setGeometry(308, 0, 36, 28);
    QPointer<QLabel> shown(value);
    // Copied, because the list of knobs is a temporary that ends with the loop in show.
    auto set = knob.set;
    actions.push_back(std::make_unique<SliderAction>([set, shown](double v) {
        if (set) set(v);
        if (shown) shown->setText(QString::asprintf("%.0f", v));
    }));
    // The action lives on the heap, so this pointer stays good when later rows make the vector
    // grow.
    SliderAction* action = actions.back().get();
    QObject::connect(slider, &QSlider::valueChanged, row, [action, slider](int) { action->go(slider->doubleValue()); });
    return row;
}

std::vector<QString> OnboardingTunePanel::rowLabels() const {
    std::vector<QString> out;
    if (!knobStack) return out;
    for (int i = 0; i < knobStack->count(); ++i) {
        QWidget* w = knobStack->itemAt(i)->widget();
        if (!w) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) out.push_back(label->text());
        else if (auto* first = w->findChild<QLabel*>()) out.push_back(first->text());
    }
    return out;
}

std::vector<TuneSlider*> OnboardingTunePanel::sliders() const {
    std::vector<TuneSlider*> out;
    if (!knobStack) return out;
    for (int i = 0; i < knobStack->count(); ++i)
        if (QWidget* w = knobStack->itemAt(i)->widget())
            if (auto* s = w->findChild<TuneSlider*>()) out.push_back(s);
    return out;
}

std::optional<int> OnboardingTunePanel::selectedSegment() const {
    // checkedId is -1 while no segment is checked.
    if (!picker || picker->checkedId() < 0) return std::nullopt;
    return picker->checkedId();
}

OnboardingTuneCoordinator::OnboardingTuneCoordinator(std::shared_ptr<AnalyticsClient> analytics) {
    // No finale hint and no completion: "Done" on the finale does nothing here.
    container = new OnboardingContainerViewController(std::move(analytics), OnboardingStep::welcome);
}

// After show() the container is a child of the window and goes with it; before that it has no
// parent and is deleted directly.
OnboardingTuneCoordinator::~OnboardingTuneCoordinator() {
    if (window) delete window.data();
    else if (container) delete container.data();
}

void OnboardingTuneCoordinator::show() {
    auto* w = new QWidget;
    w->setObjectName("OnboardingTuneWindow");
    container->setParent(w);
    container->move(0, 0);
    // Reparenting hid the container, so it is shown again.
    container->show();
    w->setFixedSize(container->size());
    QuillWindowChrome::apply(w, true, false);
    w->setWindowTitle("Quillmoor Onboarding (tuning)");
    // Closing only hides the window; the destructor deletes it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    window = w;
    const QRect area = WindowPlacement::visibleFrame(QGuiApplication::primaryScreen());
    if (!area.isEmpty()) WindowPlacement::moveWithin(w, QRect(area.topLeft() + QPoint(80, 60), w->size()));
    w->show();
    w->raise();
    w->activateWindow();
    // Works only if a shared_ptr owns the coordinator; otherwise lock() fails and the callbacks do
    // nothing. A strong capture would be a cycle, as the coordinator holds the panel that stores
    // the closure.
    std::weak_ptr<OnboardingTuneCoordinator> weak = weak_from_this();
    panel.onJump = [weak](OnboardingStep step) {
        auto s = weak.lock();
        if (!s || !s->container) return;
        s->container->currentStep = step;
        s->container->showCurrentStep();
    };
    panel.attach(w);
    container->onStepChanged = [weak](OnboardingStep step, OnboardingStepPage* page) {
        if (auto s = weak.lock()) s->panel.show(step, page);
    };
    // The step callback was set only just now, so the first page's rows are filled by hand. A null
    // page gives the note instead of sliders.
    panel.show(OnboardingStep::welcome, container->existingPage(OnboardingStep::welcome));
}
