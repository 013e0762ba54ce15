#pragma once
// Small pieces the self-arming modules share: the pop-up menu of their pick
// lists, the parser of legacy duration texts and a launch clean-up.

#include "Platform/Preferences/Preferences.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;

class InlinePickerMenu : public QObject {
public:
    InlinePickerMenu();
    ~InlinePickerMenu() override;

    // An item without an action is disabled; its tag still counts.
    void addItem(const std::string& title, bool checked, std::function<void()> action = {});
    // The items' action: runs the stored action at the sender's tag.
    void fire(QAction* sender);

    std::unique_ptr<QMenu> menu;
    std::vector<std::function<void()>> actions;
};

// Clears what the retired return summary left: its preference and its history file.
void retireReturnSummaryFeature(Preferences::Defaults& defaults, const std::filesystem::path& directory);

// "2h" → 120, "45m" → 45; hours capped at 720, minutes held to 15…720.
std::optional<long long> parseLimitMinutes(const std::string& text);
