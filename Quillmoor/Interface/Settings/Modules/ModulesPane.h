#pragma once

// The Modules pane: every module as a gallery card under its group, with a
// search and an All / On filter, and each module's own page (its header
// plate with the switch, settings sentence, gate line and Restore Defaults),
// reached through the card-to-page morph or a cross-fade. The pane only
// writes the modules' on/off preferences, 0.75 s after the last change (at
// once while the window is hidden, when the pane goes away and at quit);
// the modules learn of a change through the preferences.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QPointer>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "Quillmoor/Interface/Gallery/ModuleHeaderPlate.h"
#include "Quillmoor/Interface/Gallery/ModuleMorph.h"
#include "Quillmoor/Interface/Gallery/ModuleWalkthroughController.h"
#include "Quillmoor/Interface/Gallery/ModulesIntroView.h"
#include "Quillmoor/Interface/Gallery/MorphOverlay.h"
#include "Quillmoor/ModuleFramework/ModuleAvailability.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Interface/Settings/Modules/CustomModuleCatalog.h"
#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Interface/Settings/SettingsWindow.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillSearchField.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorTokens/Spring.h"

class QMenu;

// A menu item that runs its closure when chosen.
class ClosureMenuItem : public QAction {
    Q_OBJECT
public:
    ClosureMenuItem(const QString& title, std::function<void()> run, QObject* parent = nullptr);
    std::function<void()> run;
    void fire();
};

// The catalog's title row: the title, the search field and the help button.
// Command-F (Command alone) focuses the search while the window is key.
class CatalogHeader : public QuillView {
    Q_OBJECT
public:
    CatalogHeader(const std::string& title, QuillSearchField* search, ModuleIconButton* help);
    QuillSheenLabel* titleLabel() const { return titleLabel_; }
    QuillSearchField* search() const { return search_; }
    ModuleIconButton* help() const { return help_; }
    // Whether the key equivalent was taken. `windowIsKey` is the window's key status.
    bool performKeyEquivalent(int key, Qt::KeyboardModifiers modifiers, bool windowIsKey);
    bool isFlipped() const override { return true; }

protected:
    void layout() override;

private:
    QuillSheenLabel* titleLabel_;
    QuillSearchField* search_;
    ModuleIconButton* help_;
};

// A row whose subviews may reach out of it and still take clicks there.
class OverflowHitRow : public QuillView {
    Q_OBJECT
public:
    using QuillView::QuillView;
    // The subview (or the row) a point in the row's coordinates reaches; none outside.
    QWidget* hitTest(QPointF point) const;
    bool isFlipped() const override { return true; }
};

class ModulesPaneViewController : public SettingsPaneController, public SettingsPreferenceRefreshing {
public:
    static constexpr double saveDelay = 0.75;
    using WalkthroughPresenter =
        std::function<void(std::shared_ptr<ModuleWalkthroughController>, QWidget* window, std::function<void(bool completed)>)>;
    // Asks before a user-defined module is removed: true for "Remove".
    using RemoveConfirmation = std::function<void(const QString& message, const QString& informative, QWidget* window,
                                                  std::function<void(bool remove)> answer)>;

    ModulesPaneViewController(std::optional<ModuleCatalog> catalog, std::shared_ptr<Preferences::Defaults> defaults);
    ~ModulesPaneViewController() override;

    void viewWillAppear() override { refreshPreferences(); }
    void viewDidAppear() override { presentIntroIfDue(); }
    void viewWillDisappear() override { savePendingSwitches(); }
    void refreshPreferences() override;

    const ModuleCatalog& catalog() const { return catalog_; }
    bool isOn(const QuillModule& module) const;
    ModuleDisplayState displayState(const QuillModule& module, std::optional<ModuleAccessNeed>* need = nullptr) const;
    std::vector<std::string> availableModuleIDs() const;

    // Catalog.
    void reloadCatalog(bool animated);
    void refreshStates(const std::optional<std::string>& changedID);
    void segmentChanged(int index);
    void setFilterOn(bool on) { segmentChanged(on ? 1 : 0); }
    void emptyAction();
    ModuleCardView* card(const QuillModule& module);
    QMenu* contextMenu(const QuillModule& module);
    void moduleSwitched(const QuillModule& module, bool on);
    void setModule(const QuillModule& module, bool on);
    void savePendingSwitches();
    const std::map<std::string, bool>& pendingSwitches() const { return pendingSwitches_; }
    void customModulesChanged();
    void presentIntroIfDue();
    std::optional<std::string> gateLineText(const QuillModule& module) const;

    // Page.
    void open(const QuillModule& module);
    // The application's way to a module's page; an id that names no module
    // shows the catalog.
    void openModule(const std::string& moduleID);
    void returnToCatalog();
    void morphDidFinish();
    void restoreDefaults();
    void replayWalkthrough();
    void replayIntro();
    // Escape.
    bool cancelOperation() override;
    void presentIntro(bool animated);
    void dismissIntro();
    void refreshRestoreDefaults();

    // Prompts and the user-defined modules' actions.
    void copyNewModulePrompt();
    void copyMakerPrompt();
    void copyFixPrompt(const QuillModule& module);
    void copyEditPrompt(const QuillModule& module, const std::string& folder);
    void showMakerWalkthrough(bool fromStart);
    void showModuleFolder();
    void turnOnCustomModules();
    void turnOffCustomModules();
    void revealCustomModule(const QuillModule& module);
    void confirmRemove(const QuillModule& module);
    // The folder of a user-defined module inside the kit, or none for an id
    // that is not one plain folder name.
    static std::optional<std::string> customFolderName(const QuillModule& module);

    const std::optional<QuillModule>& openedModule() const { return openModule_; }
    ModuleGridView* grid() const { return grid_; }
    QuillSearchField* searchField() const { return searchField_; }
    QuillSegmentedControl* segment() const { return segment_; }
    CatalogHeader* header() const { return header_; }
    ModuleIconButton* helpButton() const { return helpButton_; }
    SettingsPaneView* catalogPane() const { return paneView_; }
    SettingsPaneView* pagePane() const { return pagePane_; }
    MorphOverlay* morphOverlay() const { return morphOverlay_; }
    ModuleHeaderPlate* headerPlate() const { return headerPlate_; }
    QWidget* moduleSentence() const { return moduleSentence_; }
    const std::vector<QPointer<QWidget>>& pageBody() const { return pageBody_; }
    ModuleButton* backButton() const { return backButton_; }
    ModuleButton* restoreDefaultsButton() const { return restoreDefaultsButton_; }
    ModuleIconButton* walkthroughButton() const { return walkthroughButton_; }
    QuillLabel* gateLine() const { return gateLine_; }
    ModuleEmptyState* emptyState() const { return emptyState_; }
    const ModuleMorph* morph() const { return morph_.get(); }
    double morphElapsed() const { return morphElapsed_; }
    // The 0.15 s cross-fade between catalog and page is running.
    bool isFading() const { return fadeTicker_.isRunning(); }
    // A switch flipped in the last 0.75 s is not saved yet, so the module has
    // not yet acted on it (nor brought up what it asks for).
    bool hasUnsavedSwitches() const { return !pendingSwitches_.empty(); }
    double pageTop() const { return pageTop_; }
    const std::optional<QuillModule>& queuedOpen() const { return openAfterClose_; }
    ModulesIntroView* intro() const { return intro_; }
    const std::shared_ptr<ModuleWalkthroughController>& walkthrough() const { return walkthrough_; }

    // Replaceable: how walkthrough sheets are shown and removals confirmed.
    WalkthroughPresenter presentWalkthrough;
    RemoveConfirmation confirmRemoval;
    // Animate and debounce even while the window is hidden (tests).
    bool animatesOffscreen = false;
    // What was announced to assistive technologies, in order.
    const std::vector<std::string>& announcements() const { return announced_; }

protected:
    QWidget* loadView() override;

private:
    void layoutCatalogRows();
    void placeOverlays();
    void buildModulePage(const QuillModule& module);
    void showModulePage(bool animated);
    void closeModulePage(bool animated);
    void tearDownPage();
    // Follows the open page's value keys (none while no page is open).
    void observeOpenPage();
    void startMorph(ModuleMorph::Direction direction, ModuleCardView* card, ModuleHeaderPlate* plate);
    std::unique_ptr<ModuleMorph> makeMorph(ModuleMorph::Direction direction, ModuleCardView* card, ModuleHeaderPlate* plate);
    void setRise(double offset);
    void presentWalkthroughFor(const QuillModule& module, ModuleWalkthroughController::Mode mode);
    void walkthroughEnded(bool completed, const QuillModule& module, ModuleWalkthroughController::Mode mode);
    void fadePanes(double catalogTo, double pageTo, std::function<void()> done);
    void announce(const std::string& text);
    bool windowVisible() const;
    bool animates() const { return windowVisible() || animatesOffscreen; }
    ModuleCardView* listedCard(const std::string& id) const;
    std::vector<ModuleCardView*> gridCards() const;
    template <class F>
    std::function<void()> weakly(F body);

    ModuleCatalog catalog_;
    bool fixedCatalog_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    QPointer<SettingsPaneView> paneView_, pagePane_;
    QPointer<MorphOverlay> morphOverlay_;
    double pageTop_ = 0;
    QPointer<QuillSearchField> searchField_;
    QPointer<QuillSegmentedControl> segment_;
    QPointer<ModuleIconButton> helpButton_;
    QPointer<ModuleGridView> grid_;
    QPointer<ModuleEmptyState> emptyState_;
    QPointer<CatalogHeader> header_;
    ModuleFilter filter_ = ModuleFilter::all();
    std::map<std::string, QPointer<ModuleCardView>> cardsByID_;
    int catalogScrollOrigin_ = 0;
    std::optional<QuillModule> openModule_;
    QPointer<ModuleHeaderPlate> headerPlate_;
    std::vector<QPointer<QWidget>> pageBody_;
    QPointer<QWidget> moduleSentence_;
    QPointer<ModuleIconButton> walkthroughButton_;
    QPointer<ModuleButton> backButton_, restoreDefaultsButton_;
    QPointer<QuillLabel> gateLine_;
    std::unique_ptr<ModuleMorph> morph_;
    QuillTicker morphTicker_;
    double morphElapsed_ = 0;
    QuillTicker fadeTicker_;
    QuillTicker introFadeTicker_;
    std::optional<QuillModule> openAfterClose_;
    bool saveAfterMorph_ = false;
    ModuleAvailabilityObservation availabilityObserver_;
    Preferences::Observation defaultsObserver_;
    std::shared_ptr<void> customObserver_;
    std::vector<std::string> listedIDs_;
    std::shared_ptr<ModuleWalkthroughController> walkthrough_;
    QPointer<ModulesIntroView> intro_;
    std::map<std::string, bool> pendingSwitches_;
    int saveGeneration_ = 0;
    // The pending switches' write at quit, registered with the first delayed save.
    std::shared_ptr<void> owedAtQuit_;
    std::vector<std::string> announced_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
