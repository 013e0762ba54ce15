// The display-services stand-in: only an online built-in panel takes a
// brightness, as on the Mac, where a closed lid takes the panel offline.

#include "Platform/DisplayServices/DisplayServices.h"

#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

TEST(DisplayServicesStandIn, OnlyAnOnlineBuiltInPanelTakesABrightness) {
    struct Row {
        const char* name;
        std::function<uint32_t()> display;  // sets the Mac up, answers the display to use
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"built-in panel, lid open", [] { return 1u; }, true},
        {"built-in panel, lid closed",
         [] {
             EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
             return 1u;
         },
         false},
        {"external display",
         [] { return Sim::Control::addDisplay(Sim::Control::DisplayKind::external).value_or(0); }, false},
        {"no such display", [] { return 77u; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        auto library = DisplayServices::open(DisplayServices::libraryPath);
        ASSERT_NE(library, nullptr);
        auto get = reinterpret_cast<DisplayServices::GetBrightnessFn>(DisplayServices::symbol(library, "DisplayServicesGetBrightness"));
        auto set = reinterpret_cast<DisplayServices::SetBrightnessFn>(DisplayServices::symbol(library, "DisplayServicesSetBrightness"));
        ASSERT_TRUE(get && set);
        const uint32_t display = row.display();
        const float before = DisplayServices::currentBrightness(display);
        float read = -1;
        EXPECT_EQ(get(display, &read) == 0, row.accepted);
        EXPECT_EQ(set(display, 0.25f) == 0, row.accepted);
        EXPECT_FLOAT_EQ(DisplayServices::currentBrightness(display), row.accepted ? 0.25f : before);
        if (row.accepted) EXPECT_FLOAT_EQ(read, before);
        DisplayServices::close(library);
    }
}

}  // namespace
