#pragma once

// The About pane: the application's icon, name, tagline and version on a
// plate, a check for updates and the welcome guide, links to the product's
// pages and the fine print.

#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "Quillmoor/Interface/Settings/SettingsWindow.h"

#include <QLabel>

#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Type/QuillBundle.h"

class AboutPaneViewController : public SettingsPaneController {
public:
    // `website` and `bundle` stand for the product's settings (the site's
    // host, the bundle holding the icon and the bundled pages) when given.
    explicit AboutPaneViewController(std::weak_ptr<SettingsActions> actions, std::string website = std::string(),
                                 std::optional<Quill::Bundle> bundle = std::nullopt);

    void viewWillAppear() override;

    void showGuide();
    void checkForUpdates();
    void openSite();
    void showEula();
    void showPrivacy();

    // The address of a page of the site; nothing when it is no address.
    std::optional<std::string> pageAddress(const std::string& path) const;
    static std::string versionText();

    QuillButton* guideButton() const { return guideButton_; }
    QuillButton* checkButton() const { return checkButton_; }
    QLabel* iconView() const { return icon_; }
    const std::string& website() const { return website_; }

protected:
    QWidget* loadView() override;

private:
    void open(const std::string& path);

    std::string website_;
    std::weak_ptr<SettingsActions> actions_;
    Quill::Bundle bundle_;
    QPointer<QuillButton> guideButton_, checkButton_;
    QPointer<QLabel> icon_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
