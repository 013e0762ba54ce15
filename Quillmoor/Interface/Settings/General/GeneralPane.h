#pragma once

// The General pane: open at login, automatic updates, disarm on low battery,
// sharing analytics, and a diagnostics report to copy for support. It keeps
// no state: every switch shows a value that lives elsewhere and is read
// again whenever the pane is about to show.

#include <memory>
#include <string>

#include <QPointer>

#include "Quillmoor/Interface/Settings/SettingsWindow.h"

#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"

class GeneralPaneViewController : public SettingsPaneController, public SettingsPreferenceRefreshing {
public:
    explicit GeneralPaneViewController(std::weak_ptr<SettingsActions> actions);

    void viewWillAppear() override { refreshPreferences(); }
    void refreshPreferences() override;

    void toggleLogin();
    void toggleUpdates();
    void toggleBattery();
    void toggleAnalytics();
    void copyDiagnostics(QuillButton* sender);
    void openAnalyticsDetails();

    // The report the Copy button puts on the clipboard.
    static std::string diagnosticsReport();
    // Whether the Home Server module is on (it owns the login item then).
    static bool homeServerIsOn();

    QuillSwitch* loginSwitch() const { return loginSwitch_; }
    QuillSwitch* updateSwitch() const { return updateSwitch_; }
    QuillSwitch* batterySwitch() const { return batterySwitch_; }
    QuillSwitch* analyticsSwitch() const { return analyticsSwitch_; }
    SettingsRow* loginRow() const { return loginRow_; }
    QuillButton* copyButton() const { return copyButton_; }

protected:
    QWidget* loadView() override;

private:
    void refreshLoginDetail(std::optional<int> status);

    std::weak_ptr<SettingsActions> actions_;
    QPointer<QuillSwitch> loginSwitch_, updateSwitch_, batterySwitch_, analyticsSwitch_;
    QPointer<SettingsRow> loginRow_;
    QPointer<QuillButton> copyButton_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
