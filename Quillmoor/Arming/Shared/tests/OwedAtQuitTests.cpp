// What is owed at quit runs once, in the order registered, while its token lives.

#include "Quillmoor/Arming/Shared/OwedAtQuit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OwedAtQuit, RunsEveryLiveWriteOnceInTheOrderRegistered) {
    std::vector<std::string> ran;
    std::shared_ptr<void> late;
    auto first = OwedAtQuit::add("first", [&] { ran.push_back("first"); });
    auto dropped = OwedAtQuit::add("dropped", [&] { ran.push_back("dropped"); });
    std::shared_ptr<void> second;
    auto third = OwedAtQuit::add("third", [&] {
        ran.push_back("third");
        // A write may register another (it runs in the same pass) or drop one
        // still to come (it does not run).
        late = OwedAtQuit::add("late", [&] { ran.push_back("late"); });
        second.reset();
    });
    second = OwedAtQuit::add("second", [&] { ran.push_back("second"); });
    dropped.reset();
    OwedAtQuit::runAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third", "late"}));

    first.reset();
    third.reset();
    second.reset();
    late.reset();
    ran.clear();
    OwedAtQuit::runAll();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
