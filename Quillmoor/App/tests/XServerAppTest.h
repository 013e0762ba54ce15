#pragma once

// The real application on a real X server (Xvfb, installed by
// scripts/install-deps), clicked and typed at as a user would: xdotool for
// the input, the application's UI probe for where its views are, and the
// server's frame buffer for what shows. A machine without Xvfb fails these
// tests: the end-to-end path on X is part of what is checked.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

#include <QImage>
#include <QRect>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <poll.h>


inline std::string which(const std::string& tool) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + tool;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Xvfb's screen as it writes it to its frame-buffer file (XWD format).
inline QImage readXwd(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) return {};
    const auto field = [&](int i) { return qFromBigEndian<quint32>(bytes.data() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                  bytesPerLine = field(12), ncolors = field(19);
    const std::size_t start = headerSize + 12 * static_cast<std::size_t>(ncolors);
    if (bitsPerPixel != 32 || start + static_cast<std::size_t>(bytesPerLine) * height > bytes.size()) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const char* row = bytes.data() + start + static_cast<std::size_t>(y) * bytesPerLine;
        for (quint32 x = 0; x < width; ++x) {
            const quint32 v = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x) : qFromBigEndian<quint32>(row + 4 * x);
            image.setPixel(static_cast<int>(x), static_cast<int>(y), 0xff000000u | (v & 0xffffffu));
        }
    }
    return image;
}

class XServerEndToEnd : public RealAppTest {
protected:
    void SetUp() override {
        RealAppTest::SetUp();
        xvfb_ = which("Xvfb");
        xdotool_ = which("xdotool");
        ASSERT_FALSE(xvfb_.empty()) << "Xvfb is missing: run scripts/install-deps";
        ASSERT_FALSE(xdotool_.empty()) << "xdotool is missing: run scripts/install-deps";
        std::filesystem::create_directories(root_ / "fb");
        // Xvfb picks a free display itself and writes its number to the pipe:
        // choosing one here would race other tests starting servers at once.
        int numberPipe[2];
        ASSERT_EQ(pipe(numberPipe), 0);
        server_ = fork();
        if (server_ == 0) {
            close(numberPipe[0]);
            const std::string fd = std::to_string(numberPipe[1]);
            execl(xvfb_.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1512x982x24", "-nolisten", "tcp",
                  "-fbdir", (root_ / "fb").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(numberPipe[1]);
        std::string number;
        pollfd ready{numberPipe[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 20'000) == 1 && read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(numberPipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        const std::string name = ":" + number;
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + number); }))
            << "Xvfb did not start on " << name;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QUILLMOOR_UI_PROBE", (root_ / "ui-probe.txt").c_str(), 1);
    }
    void TearDown() override {
        RealAppTest::TearDown();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        unsetenv("DISPLAY");
        unsetenv("QUILLMOOR_UI_PROBE");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int xdotool(const std::string& args) { return runCommand(xdotool_ + " " + args).first; }
    static int runSim(const std::string& args) { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args).first; }

    // Launches and waits for the status item.
    void launchAndWait() {
        // Past the first-run onboarding: its window would stand over the Settings window.
        Preferences::Defaults::standard()->set("onboardingCompleted", true);
        launch();
        ASSERT_TRUE(eventually([] { return countContaining("status: menu (native setup") > 0 && PidFile::read().has_value(); },
                               std::chrono::seconds(20)))
            << logText();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // A real click on the status item, which opens its menu.
    void openStatusMenu() {
        const size_t before = countContaining("status: menu (native attached");
        // The status item sits at the right end of the strip along the top.
        ASSERT_EQ(xdotool("mousemove --sync 1485 12 click 1"), 0);
        ASSERT_TRUE(eventually([&] { return countContaining("status: menu (native attached") > before; }, std::chrono::seconds(10)))
            << logText();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void click(int x, int y) {
        ASSERT_EQ(xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    }

    // The Settings window's named views on screen, as the application
    // reports them while the pane is idle (no morph, fade or reflow).
    std::map<std::string, QRect> probe() {
        std::ifstream in(root_ / "ui-probe.txt");
        std::map<std::string, QRect> out;
        std::string line;
        // The probe's first record, its fields apart by a tab.
        if (!std::getline(in, line) || (line != "idle\t1" && line != "idle 1")) return out;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            int x = 0, y = 0, w = 0, h = 0;
            if (fields >> name >> x >> y >> w >> h && name != "fault") out[name] = QRect(x, y, w, h);
        }
        return out;
    }
    // The layout faults the application sees in the window now (texts cut
    // off, controls clipped), once it is idle.
    std::vector<std::string> layoutFaults() {
        std::vector<std::string> out;
        if (probe().empty()) return out;
        std::ifstream in(root_ / "ui-probe.txt");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("fault ", 0) == 0) out.push_back(line.substr(6));
        return out;
    }
    // Waits until `name` shows, the pane is idle and `also` holds of the views.
    QRect target(const std::string& name, const std::function<bool(const std::map<std::string, QRect>&)>& also = nullptr) {
        QRect found;
        const bool seen = eventually(
            [&] {
                const auto views = probe();
                auto it = views.find(name);
                if (it == views.end() || it->second.isEmpty() || (also && !also(views))) return false;
                found = it->second;
                return true;
            },
            std::chrono::seconds(15));
        std::ifstream last(root_ / "ui-probe.txt");
        EXPECT_TRUE(seen) << "not on screen: " << name << "\n" << std::string(std::istreambuf_iterator<char>(last), {});
        return found;
    }
    void clickTarget(const std::string& name, const std::function<bool(const std::map<std::string, QRect>&)>& also = nullptr) {
        const QRect r = target(name, also);
        ASSERT_FALSE(r.isEmpty()) << logText();
        ASSERT_NO_FATAL_FAILURE(click(r.center().x(), r.center().y()));
    }

    std::string xvfb_, xdotool_;
    pid_t server_ = -1;
};
