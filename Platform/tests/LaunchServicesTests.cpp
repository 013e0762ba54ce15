/*
 * Builds application bundles and property lists on disk under the fixture's dir_ and checks who
 * opens a URL scheme, who is a login item and what is read back. A case changes the simulated
 * machine by writing, rewriting or deleting files and then asks again, so the order of the steps
 * is part of each scenario. The login item case walks one service object through its states by
 * pointing QUILLMOOR_BUNDLE_PATH at different folders. Its register and unregister calls answer an
 * optional error, so false means success there, while registerApplication answers true for
 * success.
 */
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/tests/BundleFixture.h"

#include <fstream>

using SimTest::SimMacTest;
using SimTest::makeBundle;

TEST(LaunchServicesURLScheme, OnlyAbsoluteURLsHaveASchemeAndItIsLowerCased) {
    // A scheme starts with a letter and goes on with letters, digits, plus, minus or dot up to the
    // first colon. So "x-my.app+v2:thing" gives "x-my.app+v2", while "2fa:code" starts with a
    // digit and ":arm" has nothing before its colon. The row with the line feed has a good scheme
    // in front and is still refused as a whole.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"quillmoor://arm", "quillmoor"},
        {"QUILLMOOR://ARM", "quillmoor"},
        {"quillmoor:disarm", "quillmoor"},
        {"x-my.app+v2:thing", "x-my.app+v2"},
        {"/Applications/Quillmoor.app", std::nullopt},
        {"Quillmoor.app", std::nullopt},
        {"2fa:code", std::nullopt},
        {":arm", std::nullopt},
        {"quill moor:arm", std::nullopt},
        {"quillmoor:arm\nquillmoor:disarm", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, scheme] : cases) EXPECT_EQ(LaunchServices::urlScheme(text), scheme) << text;
}

TEST_F(SimMacTest, RegisteredBundlesOpenTheirSchemesAndTheLastOneWins) {
    EXPECT_FALSE(LaunchServices::applicationForURLScheme("quillmoor"));
    // The entry with spaces cannot be a scheme and is dropped; the other two are kept in their
    // listed order, in lower case.
    const auto first = makeBundle(dir_, "First", "com.example.first", {"Quillmoor", "first", "not a scheme"});
    const auto second = makeBundle(dir_, "Second", "com.example.second", {"quillmoor"});

    ASSERT_TRUE(LaunchServices::registerApplication(first));
    auto app = LaunchServices::readApplication(first);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->urlSchemes, (std::vector<std::string>{"quillmoor", "first"}));
    EXPECT_EQ(app->executable, first / "Contents/MacOS/First");
    EXPECT_EQ(LaunchServices::applicationForURLScheme("QUILLMOOR"), app);

    ASSERT_TRUE(LaunchServices::registerApplication(second));
    EXPECT_EQ(LaunchServices::applicationForURLScheme("quillmoor")->bundleIdentifier, "com.example.second");
    // Registering the second bundle takes over the contested scheme alone; "first" stays with the
    // bundle that declared it.
    EXPECT_EQ(LaunchServices::applicationForURLScheme("first")->bundleIdentifier, "com.example.first");

    // A bundle that was deleted no longer opens anything; the one before it does.
    std::filesystem::remove_all(second);
    EXPECT_EQ(LaunchServices::applicationForURLScheme("quillmoor")->bundleIdentifier, "com.example.first");
    EXPECT_EQ(LaunchServices::openURL("other:thing").result, LaunchServices::OpenOutcome::Result::noApplication);
    EXPECT_EQ(LaunchServices::openURL("/not/a/url").result, LaunchServices::OpenOutcome::Result::notAURL);
}

TEST_F(SimMacTest, OnlyApplicationBundlesWithAPlainExecutableRegister) {
    EXPECT_FALSE(LaunchServices::registerApplication(dir_ / "Missing.app"));
    // The last argument names an executable that climbs out of the bundle, which makes the whole
    // bundle unacceptable.
    EXPECT_FALSE(LaunchServices::registerApplication(makeBundle(dir_, "Escapes", "com.example.escapes", {"esc"}, "../../x")));
    const auto folder = dir_ / "Folder";
    std::filesystem::create_directories(folder / "Contents/MacOS");
    EXPECT_FALSE(LaunchServices::registerApplication(folder));
    // The refused bundle declared "esc", so a refusal must leave no scheme behind.
    EXPECT_FALSE(LaunchServices::applicationForURLScheme("esc"));
}

TEST_F(SimMacTest, TheApplicationIsALoginItemOfItsUserOnceRegistered) {
    using ServiceManagement::Status;
    const auto bundle = makeBundle(dir_, "Quillmoor", "com.example.quillmoor", {"quillmoor"});
    setenv("QUILLMOOR_BUNDLE_PATH", bundle.c_str(), 1);
    const auto service = ServiceManagement::MainAppService::mainApp();
    EXPECT_EQ(service.status(), Status::notRegistered);

    EXPECT_FALSE(service.registerService());
    EXPECT_FALSE(service.registerService());  // again: still one item, no error
    EXPECT_EQ(service.status(), Status::enabled);
    EXPECT_EQ(ServiceManagement::loginItems(), std::vector<std::filesystem::path>{bundle});

    // Nothing clears the injected failure, yet it hits one call: the next unregister fails and
    // leaves the item enabled, the one after succeeds.
    ASSERT_EQ(Sim::Control::injectFailure("loginItems.register", std::nullopt, 1), Sim::Control::Result::done);
    auto error = service.unregister();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(service.status(), Status::enabled);

    EXPECT_FALSE(service.unregister());
    EXPECT_EQ(service.status(), Status::notRegistered);
    // Registering twice is harmless, but removing an item that is no longer there is an error with
    // a code of its own.
    error = service.unregister();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 6);

    // Outside an application bundle there is nothing to open at login.
    setenv("QUILLMOOR_BUNDLE_PATH", (dir_ / "nowhere").c_str(), 1);
    EXPECT_EQ(service.status(), Status::notFound);
    error = service.registerService();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 7);
    unsetenv("QUILLMOOR_BUNDLE_PATH");
}

// Bundle files are parsed once and kept, but a file rewritten in place (an
// installer's update, the same length) is what the next reading sees.
TEST_F(SimMacTest, BundleFilesRewrittenInPlaceReadAnew) {
    const auto bundle = makeBundle(dir_, "Kept", "com.example.aaaa", {});
    EXPECT_EQ(LaunchServices::infoString(bundle, "CFBundleIdentifier"), "com.example.aaaa");
    // The same name gives the same path, and both identifiers have 16 characters, so neither path
    // nor length shows that the file changed.
    makeBundle(dir_, "Kept", "com.example.bbbb", {});
    EXPECT_EQ(LaunchServices::infoString(bundle, "CFBundleIdentifier"), "com.example.bbbb");

    const auto list = dir_ / "job.plist";
    const auto writeList = [&](const std::string& label) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends,
        // before the next parse.
        std::ofstream(list) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key><string>"
                            << label << "</string><key>Program</key><string>/bin/true</string></dict></plist>\n";
    };
    writeList("job.one");
    EXPECT_EQ(Launchd::parsePlist(list)->label, "job.one");
    writeList("job.two");
    EXPECT_EQ(Launchd::parsePlist(list)->label, "job.two");
    std::ofstream(list) << "not a list";
    EXPECT_FALSE(Launchd::parsePlist(list));
}
