#pragma once
// Fakes of a module's helper access for runtime tests: the registration
// status the test sets, the module's entry in the users list and the held
// connection recorded, and leases that stay open until ended or dropped.
// Each module's fake adds its own calls.

#include "Quillmoor/Arming/Shared/ModuleHelperDriving.h"

#include <set>
#include <string>

// `Driving` is the module's driving interface, a HelperUsersDriving.
template <class Driving>
class FakeHelperUsers : public Driving {
public:
    HelperRegistrationStatus registrationStatus() const override { return status; }
    void require(const std::string& user) override { users.insert(user); }
    void release(const std::string& user) override { users.erase(user); }
    bool isUser(const std::string& user) const override { return users.count(user) > 0; }

    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::set<std::string> users;
};

// `Leasing` is the module's lease interface.
template <class Leasing>
class FakeModuleLease : public Leasing {
public:
    bool isOpen() const override { return open; }
    void end() override {
        this->onDropped = nullptr;
        open = false;
        ended = true;
    }
    // The connection went away without the owner's doing.
    void drop() {
        open = false;
        if (auto handler = this->onDropped) handler();
    }
    bool open = true;
    bool ended = false;
};

// `Driving` is the module's driving interface.
template <class Driving>
class FakeModuleHelper : public Driving {
public:
    explicit FakeModuleHelper(std::string moduleID) : moduleID(std::move(moduleID)) {}

    HelperRegistrationStatus registrationStatus() const override { return status; }
    void require() override {
        ++requireCalls;
        users.insert(moduleID);
    }
    void release() override {
        ++releaseCalls;
        users.erase(moduleID);
    }
    bool isUser() const override { return users.count(moduleID) > 0; }
    void holdConnection() override { holding = true; }
    void releaseConnection() override { holding = false; }

    const std::string moduleID;
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::set<std::string> users;
    bool holding = false;
    int requireCalls = 0, releaseCalls = 0;
};
