#pragma once
// The live module helper access over the application's helper client.
// Without a client the shared one is used, looked up at each call so that
// building the access early does not create the client early.

#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Arming/Shared/ModuleHelperDriving.h"

#include <memory>
#include <string>

// `Driving` is the module's driving interface, a ModuleHelperDriving.
template <class Driving>
class ModuleHelper : public Driving {
public:
    ModuleHelper(std::string moduleID, std::string connectionReason, std::shared_ptr<PrivilegedHelperClient> client)
        : client(std::move(client)), moduleID_(std::move(moduleID)), connectionReason_(std::move(connectionReason)) {}

    HelperRegistrationStatus registrationStatus() const override { return helper()->registrationStatus(); }
    void require() override { helper()->require(moduleID_); }
    void release() override { helper()->release(moduleID_); }
    bool isUser() const override { return helper()->isUser(moduleID_); }
    void holdConnection() override { helper()->holdConnection(moduleID_, connectionReason_); }
    void releaseConnection() override { helper()->releaseConnection(moduleID_); }

    std::shared_ptr<PrivilegedHelperClient> client;

protected:
    std::shared_ptr<PrivilegedHelperClient> helper() const { return client ? client : PrivilegedHelperClient::shared(); }

    // The module's lease wrapped in `Lease`, which hears of the drop.
    template <class Lease>
    std::shared_ptr<Lease> openWrappedLease() {
        auto lease = helper()->openLease(moduleID_);
        if (!lease) return nullptr;
        auto wrapped = std::make_shared<Lease>(lease);
        std::weak_ptr<Lease> weak = wrapped;
        lease->onDropped = [weak] {
            if (auto self = weak.lock())
                if (auto handler = self->onDropped) handler();
        };
        return wrapped;
    }

    const std::string moduleID_;
    const std::string connectionReason_;
};

// `Driving` is the module's driving interface, a HelperUsersDriving.
template <class Driving>
class HelperUsersAccess : public Driving {
public:
    explicit HelperUsersAccess(std::shared_ptr<PrivilegedHelperClient> client) : client(std::move(client)) {}

    HelperRegistrationStatus registrationStatus() const override { return helper()->registrationStatus(); }
    void require(const std::string& user) override { helper()->require(user); }
    void release(const std::string& user) override { helper()->release(user); }
    bool isUser(const std::string& user) const override { return helper()->isUser(user); }

    std::shared_ptr<PrivilegedHelperClient> client;

protected:
    std::shared_ptr<PrivilegedHelperClient> helper() const { return client ? client : PrivilegedHelperClient::shared(); }
};

// A module's lease over the client's own; `Leasing` is the module's lease
// interface, a ModuleHelperLeasing.
template <class Leasing>
class ModuleHelperLease : public Leasing {
public:
    explicit ModuleHelperLease(std::shared_ptr<HelperLease> lease) : lease(std::move(lease)) {}
    bool isOpen() const override { return lease && lease->connection != nullptr; }
    void end() override {
        this->onDropped = nullptr;
        if (lease) lease->close();
    }
    std::shared_ptr<HelperLease> lease;
};
