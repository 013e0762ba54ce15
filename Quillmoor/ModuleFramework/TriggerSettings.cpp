/*
 * Holds three independent helpers. The menu ties its entries to their callbacks by position:
 * addItem stores an index in the QAction, and fire uses it to look up the callback.
 */
#include "Quillmoor/ModuleFramework/TriggerSettings.h"

#include "Quillmoor/ModuleFramework/ModuleValueText.h"
#include "QuillmoorDesign/Controls/QuillMenu.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

// A held key that opened the menu chooses none of its items.
InlinePickerMenu::InlinePickerMenu() : menu(std::make_unique<QuillMenu>()) {}

InlinePickerMenu::~InlinePickerMenu() = default;

void InlinePickerMenu::addItem(const std::string& title, bool checked, std::function<void()> action) {
    auto* item = new QAction(QString::fromStdString(title), menu.get());
    // The tag is the index the action is about to take, so it must be set before the push_back
    // below.
    item->setData(static_cast<int>(actions.size()));
    item->setCheckable(true);
    item->setChecked(checked);
    item->setEnabled(static_cast<bool>(action));
    if (action) {
        connect(item, &QAction::triggered, this, [this, item] { fire(item); });
    }
    actions.push_back(action ? std::move(action) : std::function<void()>([] {}));
    menu->addAction(item);
}

void InlinePickerMenu::fire(QAction* sender) {
    if (!sender) return;
    bool ok = false;
    int tag = sender->data().toInt(&ok);
    if (!ok || tag < 0 || static_cast<size_t>(tag) >= actions.size()) return;
    // Copied, so the callable survives if running it changes the vector.
    auto action = actions[static_cast<size_t>(tag)];
    action();
}

std::optional<long long> parseLimitMinutes(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char unit = text.back();
    const std::string number = text.substr(0, text.size() - 1);
    if (number.empty()) return std::nullopt;
    auto n = parseInteger(number);
    if (!n || *n < 1) return std::nullopt;
    // Comparing before multiplying keeps huge hour counts from overflowing. "13h" gives 720, "5m"
    // gives 15, and "0h" or "45" gives nothing.
    if (unit == 'h') return *n > 12 ? 720 : *n * 60;
    if (unit == 'm') return std::clamp<long long>(*n, 15, 720);
    return std::nullopt;
}

void retireReturnSummaryFeature(Preferences::Defaults& defaults, const std::filesystem::path& directory) {
    defaults.removeObject("returnSummaryEnabled");
    // With an error code, remove does not throw when deletion fails, and a missing file is no
    // error.
    std::error_code ignored;
    std::filesystem::remove(directory / "return-summary-history.json", ignored);
}
