#pragma once

// The Settings window: a fixed sidebar of panes on the left (Modules alone at
// the top, then General and About under "App") and the selected pane on the
// right. The choice of pane survives launches, renames the window, plays the
// pane header's sheen and is announced; a black fade under the title bar
// shows while the pane's content is scrolled. The window controller lives
// for the whole process, so closing and reopening keeps the pane and frame.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/PixelGlyph.h"
#include "QuillmoorTokens/Spring.h"

#include "QuillmoorDesign/Controls/SidebarTabsView.h"

class QAbstractScrollArea;
class UpdaterController;

// What the General and About panes reach of the application.
class SettingsActions {
public:
    virtual ~SettingsActions() = default;
    virtual void showWelcomeGuide() = 0;
    virtual UpdaterController* updater() = 0;
    virtual bool hasAnalytics() const = 0;
    virtual bool analyticsConsentGranted() const = 0;
    virtual void grantAnalyticsConsent() = 0;
    virtual void withdrawAnalyticsConsent() = 0;
};

// A pane that re-reads its settings each time the window is shown: its
// viewWillAppear re-reads them too, and the window counts on that.
class SettingsPreferenceRefreshing {
public:
    virtual ~SettingsPreferenceRefreshing() = default;
    virtual void refreshPreferences() = 0;
};

// The controller of one pane: it makes its view on first use.
class SettingsPaneController {
public:
    virtual ~SettingsPaneController() = default;
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    // Escape that no control in the window took; whether the pane used it.
    virtual bool cancelOperation() { return false; }

protected:
    virtual QWidget* loadView() = 0;

private:
    QPointer<QWidget> view_;
};

struct SettingsPane {
    enum class ID { modules, general, about };
    static const char* rawValue(ID id);
    static std::optional<ID> fromRaw(const std::string& raw);

    ID id;
    std::string title;
    PixelGlyph glyph;
    std::shared_ptr<SettingsPaneController> viewController;

    static const PixelGlyph& modulesGlyph();
    static const PixelGlyph& generalGlyph();
    static const PixelGlyph& aboutGlyph();
};

// The black fade under the title bar.
class SettingsTopFade : public QuillView {
    Q_OBJECT
public:
    static constexpr double height = 54;
    explicit SettingsTopFade(double titlebarHeight, QWidget* parent = nullptr);
    ~SettingsTopFade() override;
    void track(QAbstractScrollArea* scrollView);
    void setShowsFade(bool show, bool animated);
    bool showsFade() const { return showsFade_; }
    double titlebarHeight() const { return titlebarHeight_; }
    // Whether a point (view coordinates, y down) takes the click.
    bool takesClick(QPointF point) const;
    bool isFlipped() const override { return true; }
    // The black gradient: its opacity (and the "fade" animation) show the fade.
    const std::shared_ptr<QuillLayer>& gradient() const { return gradient_; }

protected:
    void layout() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double titlebarHeight_;
    bool showsFade_ = false;
    std::shared_ptr<QuillLayer> gradient_;
    QMetaObject::Connection scrollConnection_;
};

class SettingsTabViewController {
public:
    explicit SettingsTabViewController(std::weak_ptr<SettingsActions> actions,
                                       std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard());
    ~SettingsTabViewController();

    // Builds the root view, the panes and the sidebar, and selects the stored pane.
    QWidget* view();
    bool isViewLoaded() const { return root_ != nullptr; }

    void select(int index, bool animated);
    bool select(SettingsPane::ID paneID);
    void viewWillAppear();
    void viewDidAppear();
    // Escape that reached the window (from the sidebar or no focus at all) goes to the pane shown.
    bool cancelOperation();

    const std::vector<SettingsPane>& panes() const { return panes_; }
    int selectedIndex() const { return selectedIndex_; }
    QuillSidebarTabs* sidebar() const { return sidebar_; }
    SettingsTopFade* topFade() const { return topFade_; }
    QWidget* paneColumn() const { return paneColumn_; }
    QWidget* currentPaneView() const { return currentPaneView_; }
    std::shared_ptr<SettingsPaneController> pane(SettingsPane::ID id) const;
    // The window's title for the selected pane.
    std::string selectedTitle() const;
    // How many times each pane view was announced (for tests and the log).
    const std::vector<std::string>& announcements() const { return announced_; }
    // The opacity and slide of a pane view as animated ("pane.in", "pane.slide", "pane.out").
    std::shared_ptr<QuillLayer> paneLayer(QWidget* paneView);
    bool isFadingOut(QWidget* paneView) const;

private:
    void loadView();
    void transition(QWidget* old, QWidget* next, bool forward, double startOpacity);
    // Shows the layers' values on the views; whether any still animates.
    bool applyPaneLayers();
    // Ends a pane's animations and shows it whole.
    void settlePane(QWidget* paneView);
    void playHeaderSweep(QWidget* paneView);
    void announcePane(QWidget* paneView, const std::string& title);

    std::weak_ptr<SettingsActions> actions_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    std::vector<SettingsPane> panes_;
    int selectedIndex_ = 0;
    bool restoringSelection_ = false;
    QPointer<QWidget> root_;
    QPointer<QuillSidebarTabs> sidebar_;
    QPointer<QWidget> paneColumn_;
    QPointer<SettingsTopFade> topFade_;
    bool hasAppeared_ = false;
    QPointer<QWidget> currentPaneView_;
    std::map<QWidget*, int> fadingOut_;
    int fadeToken_ = 0;
    std::map<QWidget*, std::pair<QPointer<QWidget>, std::shared_ptr<QuillLayer>>> paneLayers_;
    QuillTicker paneTicker_;
    std::vector<std::string> announced_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SettingsWindowController {
public:
    static constexpr const char* autosaveName = "QuillmoorSettingsWindow";
    static constexpr const char* frameKey = "NSWindow Frame QuillmoorSettingsWindow";
    static constexpr const char* frameResetKey = "settingsWindowFrameResetV2";
    static constexpr double minimumWidth = 672, minimumHeight = 516, contentWidth = 852, contentHeight = 612;

    explicit SettingsWindowController(std::weak_ptr<SettingsActions> actions,
                                      std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard());
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    void show();
    void refreshPanePreferences();
    // Loads the font faces the window sets its texts in. The application
    // does it once it is idle after launch, so the window's first open does
    // not wait for the font database to find them.
    static void prepareFaces();
    static void resetSavedFrameOnce(Preferences::Defaults& defaults);
    // "x y w h sx sy sw sh" in screen coordinates with y up; nothing for a
    // record that is not one.
    static std::optional<QRect> parseFrame(const std::string& record, double screenHeight);
    static std::string frameRecord(const QRect& frame, const QRect& screen);

    QWidget* window() const { return window_; }
    SettingsTabViewController& tabs() { return *tabs_; }
    bool hasPlacedFrame() const { return hasPlacedFrame_; }
    // Opens on a module's page (the catalog for an id that names none).
    void showModule(const std::string& moduleID);

private:
    // Every pane but the one at `except` (-1: none).
    void refreshPanePreferences(int except);
    friend class SettingsWindowFrameWatcher;
    void saveFrame();

    std::shared_ptr<Preferences::Defaults> defaults_;
    std::unique_ptr<SettingsTabViewController> tabs_;
    QPointer<QWidget> window_;
    QObject* watcher_ = nullptr;
    bool hasPlacedFrame_ = false;
    bool restoring_ = false;
};
