#pragma once

// The Modules pane: every module as a card under its group, with a search
// and an All / On filter, and each module's own page (its switch, settings
// sentence, what it needs and its walkthrough). The pane only writes the
// modules' on/off preferences, 0.75 s after the last change (at once while
// the window is hidden, when the pane goes away and at quit); the modules
// learn of a change through the preferences.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Settings/Modules/ModulePlaceholders.h"
#include "Quillmoor/Settings/SettingsWindow.h"

#include "Quillmoor/Settings/SettingsPaneBlocks.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillSearchField.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

class ModulesPaneController : public SettingsPaneController, public SettingsPreferenceRefreshing {
public:
    static constexpr double saveDelay = 0.75;

    ModulesPaneController(std::optional<ModuleCatalog> catalog, std::shared_ptr<Preferences::Defaults> defaults);
    ~ModulesPaneController() override;

    void viewWillAppear() override { refreshPreferences(); }
    void viewWillDisappear() override { savePendingSwitches(); }
    void refreshPreferences() override;

    const ModuleCatalog& catalog() const { return catalog_; }
    bool isOn(const QuillModule& module) const;
    ModuleDisplayState displayState(const QuillModule& module, std::optional<ModuleAccessNeed>* need = nullptr) const;
    std::vector<std::string> availableModuleIDs() const;

    void reloadCatalog(bool animated);
    void refreshStates(const std::optional<std::string>& changedID);
    void setFilterOn(bool on);
    void moduleSwitched(const QuillModule& module, bool on);
    void setModule(const QuillModule& module, bool on);
    void savePendingSwitches();
    const std::map<std::string, bool>& pendingSwitches() const { return pendingSwitches_; }

    void open(const QuillModule& module);
    // The application's way to a module's page; an id that names no module
    // shows the catalog.
    void openModule(const std::string& moduleID);
    void returnToCatalog();
    void restoreDefaults();
    void replayWalkthrough();
    void cancelOperation();
    std::optional<std::string> gateLineText(const QuillModule& module) const;

    const std::optional<QuillModule>& openedModule() const { return openModule_; }
    ModuleCardPlaceholder* card(const QuillModule& module);
    ModuleGridPlaceholder* grid() const { return grid_; }
    QuillSearchField* searchField() const { return searchField_; }
    QuillSegmentedControl* segment() const { return segment_; }
    SettingsPaneView* catalogPane() const { return paneView_; }
    SettingsPaneView* pagePane() const { return pagePane_; }
    ModuleHeaderPlaceholder* headerPlate() const { return headerPlate_; }
    QWidget* moduleSentence() const { return moduleSentence_; }
    QuillButton* restoreDefaultsButton() const { return restoreDefaultsButton_; }
    QuillLabel* gateLine() const { return gateLine_; }
    QWidget* emptyState() const { return emptyState_; }
    QuillLabel* emptyHeadline() const { return emptyHeadline_; }
    QuillButton* emptyButton() const { return emptyButton_; }
    QuillButton* walkthroughButton() const { return walkthroughButton_; }

    // Replaceable: how sentences and walkthroughs are shown.
    ModuleSentenceViewMaker makeSentenceView = moduleSentenceViewMaker();
    WalkthroughPresenter presentWalkthrough = moduleWalkthroughPresenter();
    // Animate and debounce even while the window is hidden (tests).
    bool animatesOffscreen = false;
    // What was announced to assistive technologies, in order.
    const std::vector<std::string>& announcements() const { return announced_; }

protected:
    QWidget* loadView() override;

private:
    void buildModulePage(const QuillModule& module);
    void showModulePage();
    void closeModulePage();
    void refreshRestoreDefaults();
    void walkthroughEnded(bool completed, const QuillModule& module, bool replayOfOnModule);
    void announce(const std::string& text);
    bool windowVisible() const;
    void emptyAction();

    ModuleCatalog catalog_;
    bool fixedCatalog_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    QPointer<SettingsPaneView> paneView_, pagePane_;
    QPointer<QWidget> root_;
    QPointer<QuillSearchField> searchField_;
    QPointer<QuillSegmentedControl> segment_;
    QPointer<ModuleGridPlaceholder> grid_;
    QPointer<QWidget> emptyState_;
    QPointer<QuillLabel> emptyHeadline_, emptyDetail_;
    QPointer<QuillButton> emptyButton_;
    ModuleFilter filter_ = ModuleFilter::all();
    std::map<std::string, QPointer<ModuleCardPlaceholder>> cardsByID_;
    std::optional<QuillModule> openModule_;
    QPointer<ModuleHeaderPlaceholder> headerPlate_;
    QPointer<QWidget> moduleSentence_;
    QPointer<QuillButton> walkthroughButton_, restoreDefaultsButton_;
    QPointer<QuillLabel> gateLine_;
    std::vector<std::string> listedIDs_;
    bool walkthroughShowing_ = false;
    std::map<std::string, bool> pendingSwitches_;
    int saveGeneration_ = 0;
    bool terminateObserved_ = false;
    Preferences::Observation defaultsObserver_;
    std::vector<std::string> announced_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
