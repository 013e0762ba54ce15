#pragma once

// A temporary home for the diagnostics log and one QApplication for the
// status item and menu tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>

#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace StatusMenuTest {

inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "StatusMenuTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

class Fixture : public ::testing::Test {
public:
    // Before any widget member of a derived fixture exists.
    Fixture() { ensureQtApp(); }
    void SetUp() override {
        ensureQtApp();
        char tmpl[] = "/tmp/quillmoor-statusmenu-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* sub : {"home", "data", "config", "state", "sim"}) std::filesystem::create_directories(root_ / sub);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        setenv("QUILLMOOR_SIM_DIR", (root_ / "sim").c_str(), 1);
        AppSupport::resetForTesting();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The messages of the log lines that start with `prefix`, timestamps cut.
    static std::vector<std::string> logLines(const std::string& prefix = "status: ") {
        std::vector<std::string> out;
        std::istringstream in(DiagnosticLog::recentTail(1 << 20));
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("] ");
            if (at == std::string::npos) continue;
            auto message = line.substr(at + 2);
            if (message.rfind(prefix, 0) == 0) out.push_back(message);
        }
        return out;
    }

private:
    std::filesystem::path root_;
};

}  // namespace StatusMenuTest
