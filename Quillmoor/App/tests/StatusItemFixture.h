#pragma once

// A delegate fixture with the status item installed, as the launch installs
// it, over whatever `Base` sets up; the menu is closed again before `Base`
// tears down, so no open menu outlives the delegate.

#include <QMenu>

#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace ArmingTest {

// The arming core started as the launch starts it.
class StartedCoreFixture : public ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        start();
    }
};

template <class Base>
class StatusItemFixture : public Base {
public:
    void SetUp() override {
        StatusMenuTest::ensureQtApp();
        Base::SetUp();
        this->delegate->installStatusItem();
        ASSERT_TRUE(this->delegate->statusItem);
    }
    void TearDown() override {
        auto& delegate = this->delegate;
        if (delegate && delegate->statusItem && delegate->statusItem->menu()) delegate->statusItem->menu()->hide();
        Base::TearDown();
    }
};

}  // namespace ArmingTest
