#include "Quillmoor/ModuleFramework/SelfArmLink.h"

#include "Quillmoor/ModuleFramework/SelfArmController.h"

SelfArmLink::~SelfArmLink() { update(false); }

bool SelfArmLink::isSessionMember() const {
    auto strong = host_.lock();
    return strong && strong->selfArmMembers().count(owner_) > 0;
}

void SelfArmLink::update(bool nowHolds, const std::optional<std::string>& newItem,
                         const std::optional<std::string>& newArmedText) {
    // The state is stored before the host is looked at, so a report made
    // while the host is gone is not repeated later.
    if (nowHolds) {
        if (holds_ && item_ == newItem && armedText_ == newArmedText) return;
        holds_ = true;
        item_ = newItem;
        armedText_ = newArmedText;
        auto strong = host_.lock();
        if (!strong) return;
        if (auto controller = strong->selfArm()) controller->conditionStarted(owner_, item_, armedText_);
    } else {
        if (!holds_) return;
        holds_ = false;
        auto strong = host_.lock();
        if (!strong) return;
        if (auto controller = strong->selfArm()) controller->conditionEnded(owner_);
    }
}
