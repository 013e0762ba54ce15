#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include "Quillmoor/ModuleFramework/SelfArmController.h"

void SelfArmLink::update(bool nowHolds, const std::optional<std::string>& newItem,
                         const std::optional<std::string>& newArmedText) {
    // The state is stored before the host is looked at, so a report made
    // while the host is gone is not repeated later.
    if (nowHolds) {
        if (holds && item == newItem && armedText == newArmedText) return;
        holds = true;
        item = newItem;
        armedText = newArmedText;
        auto strong = host.lock();
        if (!strong) return;
        if (auto controller = strong->selfArm()) controller->conditionStarted(owner, item, armedText);
    } else {
        if (!holds) return;
        holds = false;
        auto strong = host.lock();
        if (!strong) return;
        if (auto controller = strong->selfArm()) controller->conditionEnded(owner);
    }
}
