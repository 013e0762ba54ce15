// The open-lid holds: a claim lasts while its holder keeps it, whichever way
// the holder goes; asking the holds to end reaches each claim once, in claim
// order; the quit ends them and refuses any after it.

#include "Quillmoor/ModuleFramework/OpenLidHolds.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Why = OpenLidHoldEnding::Why;

TEST(OpenLidHolds, AClaimHoldsUntilItsHolderLetsGoOrIsGone) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<OpenLidHolds::Claim>&)> letGo;
    };
    // Each way of letting go must drop just the one claim. The doubled release proves that the
    // second call changes nothing: "second" must still be listed afterwards.
    const std::vector<Case> cases = {
        {"released", [](auto& claim) { claim->release(); }},
        {"released twice", [](auto& claim) { claim->release(); claim->release(); }},
        {"destroyed", [](auto& claim) { claim.reset(); }},
    };
    for (const auto& c : cases) {
        auto holds = OpenLidHolds::make();
        auto first = holds->claim("first", {});
        auto second = holds->claim("second", {});
        ASSERT_TRUE(first && second) << c.name;
        EXPECT_EQ(holds->holders(), (std::vector<std::string>{"first", "second"})) << c.name;
        c.letGo(first);
        EXPECT_EQ(holds->holders(), std::vector<std::string>{"second"}) << c.name;
        EXPECT_TRUE(holds->any()) << c.name;
        second.reset();
        EXPECT_FALSE(holds->any()) << c.name;
    }
}

TEST(OpenLidHolds, AClaimOutlivingItsHoldsLetsGoOfNothing) {
    auto holds = OpenLidHolds::make();
    auto claim = holds->claim("keepAwake", {});
    // The claim outlives the object that issued it, so release must work without reaching back
    // into the destroyed holds, and must still mark the claim as released.
    holds.reset();
    claim->release();
    EXPECT_TRUE(claim->released());
    claim.reset();  // and its destructor has nothing left to do
}

TEST(OpenLidHolds, EndingAllAsksEachClaimOnceInClaimOrderAndReleasesAKeptOne) {
    auto holds = OpenLidHolds::make();
    std::vector<std::string> asked;
    // Declared ahead of the callbacks, which capture these pointers by reference, and after holds
    // and asked, so that at scope exit the claims go while both still exist.
    std::unique_ptr<OpenLidHolds::Claim> letsGo, keeps, endedByAnother, claimedDuring;
    letsGo = holds->claim("letsGo", [&](const OpenLidHoldEnding& e) {
        asked.push_back(std::string("letsGo ") + openLidHoldEndingName(e.why) + " " + e.reason);
        // Destroys the claim whose own callback is running, so endAll must not touch that claim
        // once the callback returns.
        letsGo.reset();
        endedByAnother.reset();  // another holder's claim goes before it is asked
    });
    keeps = holds->claim("keeps", [&](const OpenLidHoldEnding& e) {
        asked.push_back(std::string("keeps ") + openLidHoldEndingName(e.why));
        // Claims from within endAll, which must cope with its list growing. The newcomer's
        // callback would add "claimedDuring" to asked, so its absence there shows that it was not
        // reached.
        claimedDuring = holds->claim("claimedDuring", [&](const OpenLidHoldEnding&) { asked.push_back("claimedDuring"); });
    });
    endedByAnother = holds->claim("endedByAnother", [&](const OpenLidHoldEnding&) { asked.push_back("endedByAnother"); });

    // Four claims exist at some point but two are asked: letsGo runs first and removes
    // endedByAnother, keeps runs next, and claimedDuring came too late for this round.
    holds->endAll({Why::endedByModule, "sleep timer"});
    EXPECT_EQ(asked, (std::vector<std::string>{"letsGo endedByModule sleep timer", "keeps endedByModule"}));
    ASSERT_TRUE(keeps);
    EXPECT_TRUE(keeps->released()) << "a claim its holder kept is let go";
    EXPECT_EQ(holds->holders(), std::vector<std::string>{"claimedDuring"}) << "a claim made while ending stays";
    keeps.reset();  // a released claim's destructor drops nothing else
    EXPECT_EQ(holds->holders(), std::vector<std::string>{"claimedDuring"});
}

TEST(OpenLidHolds, TheQuitEndsEveryClaimAndRefusesAnyAfterIt) {
    auto holds = OpenLidHolds::make();
    std::vector<OpenLidHoldEnding> endings;
    auto claim = holds->claim("keepAwake", [&](const OpenLidHoldEnding& e) { endings.push_back(e); });
    EXPECT_FALSE(holds->quitBegun());
    holds->quitBegins();
    EXPECT_TRUE(holds->quitBegun());
    EXPECT_EQ(endings, (std::vector<OpenLidHoldEnding>{{Why::quit, ""}}));
    EXPECT_FALSE(holds->any());
    // After the quit a claim yields a null pointer, so a holder has to check the result before
    // using it.
    EXPECT_EQ(holds->claim("keepAwake", {}), nullptr);
    EXPECT_FALSE(holds->any());
}

}  // namespace
