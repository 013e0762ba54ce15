/*
 * Builds the About page of the settings window from shared pane blocks: an identity plate, rows
 * for updates and the welcome guide, links to the product's pages and a closing notice. Links and
 * notice appear only when there is an address or a text for them. Clicks come back through guarded
 * callbacks to short methods, which reach the application through a weak reference or open a page
 * in the browser. The check that shows the links and the methods that open them share one address
 * lookup, so they agree on whether the site can be reached.
 */
#include "Quillmoor/Interface/Settings/About/AboutPane.h"

#include "Quillmoor/Arming/Shared/ProductSite.h"

#include <QApplication>

#include <QBoxLayout>
#include <QLabel>
#include <QUrl>

#include "Platform/LaunchServices/LaunchServices.h"
#include "Quillmoor/Arming/Shared/ApplicationIcon.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Interface/Settings/ProductSettings.h"
#include "Quillmoor/Interface/Settings/SettingsPaneBlocks.h"
#include "Quillmoor/Interface/Settings/UpdaterController.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Type/QuillBundle.h"

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Both texts are localized here, so callers pass them untranslated. The button has no parent yet;
// the row it is put into takes it.
QuillButton* quietButton(const std::string& title, const std::string& accessibilityLabel, std::function<void()> action) {
    auto* b = new QuillButton(localized(title), QuillButton::Style::quiet, QuillButton::Size::regular, std::move(action));
    b->setShowsFloor(false);
    b->setHorizontalPadding(12);
    b->setMinimumWidth(0);
    b->setAccessibleName(qs(localized(accessibilityLabel)));
    return b;
}

// The identity plate: icon, name, tagline and version; it hugs the taller
// of the icon and the texts, with 18 points around them.
// As a pane block it drops a height measured at another width.
class IdentityPlate : public SettingsBlock<QuillPlateView> {
public:
    // The order of the labels matters: the gaps between them are chosen by index, with the wider
    // one after the second.
    IdentityPlate(QLabel* icon, std::vector<QuillLabel*> labels)
        : SettingsBlock<QuillPlateView>(500, Quill::Color::plate, 12), icon_(icon), labels_(std::move(labels)) {
        icon_->setParent(this);
        for (auto* l : labels_) l->setParent(this);
    }
    // The icon sets the least height, 96 + 36 = 132. Texts 120.4 high give 156.4, rounded up to
    // 157 so that the last line isn't cut.
    int heightForWidth(int width) const override { return static_cast<int>(std::ceil(std::max(96.0, textHeight(width)) + 36)); }

protected:
    void layout() override {
        const int h = height();
        icon_->setGeometry(18, (h - 96) / 2, 96, 96);
        // Inset, icon, gap and right inset take 150 points, so a 500-wide plate leaves 350 for
        // text. textHeight must subtract the same amount, or the lines would wrap differently from
        // how they were measured.
        const double textWidth = width() - 18 - 96 - 18 - 18;
        // Centres the texts beside the icon: 69 points of text in a 132-high plate start at 31.5.
        // The exact position is carried on and rounded per label, so rounding errors don't add up.
        double y = (h - textHeight(width())) / 2;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            const double lh = labels_[i]->heightForWidth(static_cast<int>(textWidth));
            labels_[i]->setGeometry(18 + 96 + 18, static_cast<int>(std::lround(y)), static_cast<int>(textWidth), static_cast<int>(std::ceil(lh)));
            y += lh + (i == 1 ? 6 : 3);
        }
    }

private:
    // Counts gaps only between labels, none after the last. Labels 24, 20 and 16 high make 24 + 3
    // + 20 + 6 + 16 = 69.
    double textHeight(int width) const {
        const double textWidth = width - 18 - 96 - 18 - 18;
        double h = 0;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            h += labels_[i]->heightForWidth(static_cast<int>(textWidth));
            if (i + 1 < labels_.size()) h += i == 1 ? 6 : 3;
        }
        return h;
    }
    QLabel* icon_;
    std::vector<QuillLabel*> labels_;
};

// A plain container holding one view at its top-leading corner.
class Holder : public SettingsBlock<QuillView> {
public:
    explicit Holder(QWidget* child) : SettingsBlock<QuillView>(400), child_(child) { child_->setParent(this); }
    int heightForWidth(int width) const override {
        // Wrapping text gets the height it needs at this width; a child that doesn't depend on
        // width keeps its natural height.
        return child_->hasHeightForWidth() ? child_->heightForWidth(width) : static_cast<int>(settingsNaturalSize(child_).height());
    }

protected:
    void layout() override { child_->setGeometry(0, 0, width(), heightForWidth(width())); }

private:
    QWidget* child_;
};

}  // namespace

// An empty website means the product's own, and no bundle means the running application's, so a
// caller can replace either one.
AboutPaneViewController::AboutPaneViewController(std::weak_ptr<SettingsActions> actions, std::string website,
                                         std::optional<Quill::Bundle> bundle)
    : website_(website.empty() ? ProductSettings::website() : std::move(website)), actions_(std::move(actions)),
      bundle_(bundle ? *bundle : ProductSite::applicationBundle()) {}

std::string AboutPaneViewController::versionText() {
    // Stays "0" both without a main bundle and when the bundle carries no version, so the label is
    // never blank.
    std::string version = "0";
    if (const auto bundle = ServiceManagement::mainBundlePath()) {
        version = LaunchServices::infoString(*bundle, "CFBundleShortVersionString").value_or("0");
    }
    return localizedFormat("Version %@", {version});
}

QWidget* AboutPaneViewController::loadView() {
    std::weak_ptr<bool> alive = alive_;
    // Buttons belong to the widget tree, which may outlive this controller. Each callback
    // therefore carries its own weak reference and does nothing once alive_ has gone, before this
    // is touched.
    auto guarded = [this, alive](void (AboutPaneViewController::*method)()) {
        return [this, alive, method] {
            if (alive.lock()) (this->*method)();
        };
    };
    icon_ = new QLabel;
    icon_->setFixedSize(96, 96);
    icon_->setScaledContents(true);
    // Drawn at the plate's size: the windows carry only small sizes.
    icon_->setPixmap(applicationIconPixmap(192, qApp->devicePixelRatio()));

    Quill::TextStyle versionStyle = Quill::TextStyle::mono;
    versionStyle.size = 12;
    versionStyle.lineHeight = 16;
    versionStyle.trackingEm = 0;
    versionStyle.color = Quill::Color::textDim;
    auto* name = Quill::labelVerbatim("Quillmoor", Quill::TextStyle::title, std::nullopt, Quill::TextAlignment::natural, true);
    auto* tagline = Quill::labelVerbatim(qs(localized("Keep your Mac awake with the lid closed.")), Quill::TextStyle::body,
                                         Quill::Color::textDim, Quill::TextAlignment::natural, true);
    auto* version = Quill::labelVerbatim(qs(versionText()), versionStyle, std::nullopt, Quill::TextAlignment::natural, true);
    version->setObjectName("aboutVersion");
    auto* plate = new IdentityPlate(icon_, {name, tagline, version});

    checkButton_ = quietButton("Check Now", "Check for updates", guarded(&AboutPaneViewController::checkForUpdates));
    checkButton_->setObjectName("about-check-button");
    guideButton_ = quietButton("Open", "Welcome guide", guarded(&AboutPaneViewController::showGuide));
    guideButton_->setObjectName("about-guide-button");
    auto* actionsBox = new SettingsBox({
        new SettingsRow("Check for updates", std::nullopt, nullptr, checkButton_),
        new SettingsRow("Welcome guide", std::string("The tour you saw when you first opened Quillmoor."), nullptr, guideButton_),
    });

    std::vector<QWidget*> sections{new QuillPaneHeader("About", std::nullopt), new SettingsSection(std::nullopt, plate),
                                   new SettingsSection(std::nullopt, actionsBox)};
    // The empty path asks for the site itself. Without an address the whole row is left out, so no
    // link leads nowhere.
    if (pageAddress("")) {
        // Takes its title as it is, unlike quietButton, so the callers localize where needed; the
        // site's title is shown unchanged.
        auto link = [&](const std::string& title, void (AboutPaneViewController::*method)()) {
            auto* b = new QuillButton(title, QuillButton::Style::link, QuillButton::Size::regular, guarded(method));
            b->setTrailingGlyph(SettingsLinkText::arrowGlyph());
            return static_cast<QWidget*>(b);
        };
        auto* flow = new SettingsFlowRow({link(ProductSite::title(website_), &AboutPaneViewController::openSite),
                                          link(localized("License Agreement"), &AboutPaneViewController::showEula),
                                          link(localized("Privacy Statement"), &AboutPaneViewController::showPrivacy)});
        sections.push_back(new SettingsSection(std::nullopt, new SettingsBox({new SettingsRow(std::nullopt, std::nullopt, flow, nullptr)})));
    }
    const std::string notice = ProductSettings::noticeText();
    // An empty notice adds no section, which would otherwise leave a gap at the end of the page.
    if (!notice.empty()) {
        sections.push_back(new Holder(Quill::labelVerbatim(qs(notice), Quill::TextStyle::fine, std::nullopt, Quill::TextAlignment::natural, true)));
    }
    auto* pane = new SettingsPaneView(sections);
    pane->setObjectName("aboutPane");
    return pane;
}

// Makes the guide button usable again each time the page comes up. The view may not have been
// loaded yet, hence the check.
void AboutPaneViewController::viewWillAppear() {
    if (guideButton_) guideButton_->setEnabled(true);
}

void AboutPaneViewController::showGuide() {
    if (auto actions = actions_.lock()) actions->showWelcomeGuide();
}

void AboutPaneViewController::checkForUpdates() {
    // Either the actions or their updater may be missing, and the click then does nothing. The
    // locked pointer keeps the actions alive until the call returns.
    if (auto actions = actions_.lock(); actions && actions->updater()) actions->updater()->checkForUpdates();
}

std::optional<std::string> AboutPaneViewController::pageAddress(const std::string& path) const {
    return ProductSite::page(path, website_, bundle_);
}

void AboutPaneViewController::open(const std::string& path) {
    // The address is looked up at the click; if there is none, nothing opens.
    if (auto address = pageAddress(path)) Workspace::openWebPage(*address);
}

void AboutPaneViewController::openSite() { open(""); }
void AboutPaneViewController::showEula() { open("/terms"); }
void AboutPaneViewController::showPrivacy() { open("/privacy"); }
