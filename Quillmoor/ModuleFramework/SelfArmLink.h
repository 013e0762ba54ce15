#pragma once
// A trigger module's handle on the self-arm controller: it reports only
// changes of its condition (or of its texts while holding). A claim lasts no
// longer than its link: a link dropped while holding ends it, as an
// inhibitor dies with its holder.

#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmArbiter.h"

#include <memory>
#include <optional>
#include <string>

class SelfArmLink {
public:
    SelfArmLink(SelfArmOwner owner, std::weak_ptr<ModuleHost> host)
        : owner_(std::move(owner)), host_(std::move(host)) {}
    ~SelfArmLink();
    SelfArmLink(const SelfArmLink&) = delete;
    SelfArmLink& operator=(const SelfArmLink&) = delete;

    void update(bool holds, const std::optional<std::string>& item = std::nullopt,
                const std::optional<std::string>& armedText = std::nullopt);

    const SelfArmOwner& owner() const { return owner_; }
    // The condition as last reported.
    bool holds() const { return holds_; }
    const std::optional<std::string>& item() const { return item_; }
    // Whether the running session counts this owner among its members.
    bool isSessionMember() const;

private:
    const SelfArmOwner owner_;
    const std::weak_ptr<ModuleHost> host_;
    bool holds_ = false;
    std::optional<std::string> item_;
    std::optional<std::string> armedText_;
};
