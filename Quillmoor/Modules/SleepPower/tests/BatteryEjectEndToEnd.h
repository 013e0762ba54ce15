#pragma once
// Battery Budget and Eject on Sleep with the real program on a temporary
// simulated Mac: the budget ends an armed closed session once the battery has
// dropped by it; the external drives are ejected at an ordinary lid sleep and
// come back at the wake, a busy one is named, and Time Machine's state keeps
// them where they are.

#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"

namespace BatteryEjectEndToEndTest {

using Preferences::Value;

class BatteryEjectEndToEnd : public RealAppTest {
protected:
    static bool mounted(const std::string& name) {
        auto d = Volumes::find(name);
        return d && d->mountPoint.has_value();
    }
    static std::optional<Notifications::Delivered> notice(const std::string& id) {
        for (const auto& d : Notifications::allDelivered())
            if (d.request.identifier == id) return d;
        return std::nullopt;
    }

    void plugDrives() {
        for (const auto& [name, uuid] : {std::pair{"Alpha", "0A000000-0000-4000-8000-00000000000A"},
                                         std::pair{"Beta", "0B000000-0000-4000-8000-00000000000B"}}) {
            Volumes::Disk disk;
            disk.name = name;
            disk.uuid = uuid;
            ASSERT_TRUE(Volumes::plug(disk));
        }
    }
    void closeLid() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        ASSERT_TRUE(eventually([] { return asleep(); })) << logText();
    }
    void openLid() {
        ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
        ASSERT_TRUE(eventually([] { return !asleep(); })) << logText();
    }
};

}  // namespace BatteryEjectEndToEndTest
