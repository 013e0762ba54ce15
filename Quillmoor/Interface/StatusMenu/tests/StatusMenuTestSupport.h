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

#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"

#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/ScratchHome.h"

namespace StatusMenuTest {

// The application with the bundle's fonts, and the status icons' mark read
// from the built bundle (a test program lives outside it).
inline void ensureQtApp() {
    ensureQtApplication();
    StatusIcon::markSource = [](double pointSize) {
        return StatusIcon::loadTemplateImage("quill-mark", Quill::Bundle::at(QUILLMOOR_BUNDLE_DIR), pointSize);
    };
}

class Fixture : public ::testing::Test {
public:
    // Before any widget member of a derived fixture exists.
    Fixture() { ensureQtApp(); }
    void SetUp() override {
        ensureQtApp();
        root_ = makeScratchHome("quillmoor-statusmenu");
        ASSERT_FALSE(root_.empty());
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
