#pragma once
// Stands in for the user at a pick list's menu: records the items shown and
// chooses the one with a given title, as the live presenter returns only
// after the chosen action ran.

#include "Quillmoor/ModuleFramework/TriggerSettings.h"

#include <QAction>
#include <QMenu>

#include <optional>
#include <string>
#include <vector>

struct MenuPicker {
    // Each item as its title, "[x] " when checked, "(off) " when disabled; "---" for a separator.
    std::vector<std::string> shown;
    std::optional<std::string> pick;

    void operator()(InlinePickerMenu& menu, QWidget*) {
        shown.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu.menu->actions()) {
            if (a->isSeparator()) {
                shown.push_back("---");
                continue;
            }
            const std::string title = a->text().toStdString();
            shown.push_back(std::string(a->isChecked() ? "[x] " : "") + (a->isEnabled() ? "" : "(off) ") + title);
            if (pick && title == *pick && a->isEnabled()) chosen = a;
        }
        if (chosen) menu.fire(chosen);
        pick.reset();
    }
};
