#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Foundation/Instrumented.h"
#if defined(QUILLMOOR_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/SimulatedClock.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/Arming/Shared/AppActivation.h"
#include "Quillmoor/Arming/Shared/ApplicationIcon.h"
#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/UIProbe.h"
#include "Quillmoor/Interface/StatusMenu/StatusItem.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/App/Automation/AutomationChannel.h"
#include "Quillmoor/App/Automation/Shortcuts.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/SimulatedKeyboard.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"
#include "QuillmoorDesign/Accessibility/PlatformAccessibility.h"
#include "QuillmoorDesign/Motion/PlatformFrameClock.h"
#include "QuillmoorDesign/Type/QuillBundle.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Localize.h"

extern char** environ;

namespace {

// The platform layer's threads (the simulated Mac's event stream, the
// preference watchers) run to the very end, and the exit handlers would free
// what they still use. What the application owes was handed back before and
// every log line is written when it is logged, so the process ends here,
// without running them.
[[noreturn]] void endProcess(int status) {
#if defined(QUILLMOOR_ADDRESS_SANITIZER)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    CodeSigning::enforceHardenedRuntime(argv);
    // The watchdog's own start must never become a second application:
    // nothing is created, logged or written.
    if (environ && *environ) {
        const char* value = std::getenv("QUILLMOOR_WATCHDOG");
        if (value && std::strcmp(value, "1") == 0) std::exit(0);
    }

    // `--open-url URL` hands the URL to the running instance, or launches
    // with it queued when none runs.
    // `--run-shortcut NAME` runs a Shortcuts action in the running instance
    // and prints its dialog; actions are never queued.
    std::vector<std::string> urls;
    std::optional<std::string> shortcut;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--open-url") == 0) urls.push_back(hasValue ? argv[++i] : "");
        else if (std::strcmp(argv[i], "--run-shortcut") == 0) shortcut = hasValue ? argv[++i] : "";
        else {
            // Anything else would launch the application in the user's real
            // folders for a request it never understood.
            std::fprintf(stderr,
                         "Quillmoor: unknown option '%s'\n"
                         "usage: Quillmoor [--open-url URL]... | --run-shortcut arm|disarm|toggle|status\n"
                         "  --open-url URL        hands the URL (such as quillmoor://arm) to the running Quillmoor,\n"
                         "                        launching it first when none runs\n"
                         "  --run-shortcut NAME   runs a Shortcuts action in the running Quillmoor and prints its answer\n"
                         "Without options, launches Quillmoor.\n",
                         argv[i]);
            return 2;
        }
    }
    // Bad input is refused before anything is sent or launched.
    long long requestBytes = 1;  // the blank line that ends a request
    for (const auto& url : urls) {
        if (!AutomationChannel::isURL(url)) {
            std::fprintf(stderr, "Quillmoor: --open-url needs one URL on one line, such as quillmoor://arm, not '%s'\n", url.c_str());
            return 2;
        }
        requestBytes += static_cast<long long>(url.size()) + 5;  // "url " and the line feed
    }
    if (requestBytes > AutomationChannel::requestLimit) {
        std::fprintf(stderr,
                     "Quillmoor: the URLs given to --open-url come to %lld bytes; Quillmoor takes at most %lld bytes in one "
                     "request, so nothing was sent. Send a shorter URL.\n",
                     requestBytes, AutomationChannel::requestLimit);
        return 2;
    }
    if (shortcut && shortcut->empty()) {
        std::fprintf(stderr, "Quillmoor: --run-shortcut needs an action name: arm, disarm, toggle or status\n");
        return 2;
    }
    if (shortcut && static_cast<long long>(shortcut->size()) + 11 > AutomationChannel::requestLimit) {
        std::fprintf(stderr, "Quillmoor: --run-shortcut takes an action name: arm, disarm, toggle or status\n");
        return 2;
    }
    if (shortcut && shortcut->find_first_of("\r\n") != std::string::npos) {
        std::fprintf(stderr, "Quillmoor: --run-shortcut takes one action name on one line (arm, disarm, toggle or status)\n");
        return 2;
    }

    // With no display to show on, the application runs offscreen rather than
    // refusing to start.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    using Answer = AutomationChannel::Answer;
    const auto unanswered = [] {
        std::fprintf(stderr, "Quillmoor took the request but did not answer; it may still carry it out.\n");
        return 1;
    };
    if (shortcut) {
        // It only asks the running instance: no window system to load and no
        // reading of the Mac, whose lock may be busy.
        QCoreApplication client(argc, argv);
        const auto answer = AutomationChannel::runShortcut(*shortcut);
        if (answer.kind == Answer::Kind::noAnswer) return unanswered();
        if (answer.kind == Answer::Kind::answered && answer.line.rfind("ok ", 0) == 0) {
            std::printf("%s\n", answer.line.substr(3).c_str());
            return 0;
        }
        const std::string message = answer.kind == Answer::Kind::notRunning ? errorDescription(AutomationIntentError::appNotReady)
                                    : answer.line.rfind("error ", 0) == 0 ? answer.line.substr(6)
                                                                          : answer.line;
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    // The application's clocks are the simulated Mac's, as the helper's and
    // the watchdog's are: time that passes on the Mac passes here too.
    Sim::installSimulatedClock();
    QApplication app(argc, argv);
    // A request the instance took is never sent again: it would be
    // performed twice.
    const auto finish = [&](const Answer& answer) {
        if (answer.kind == Answer::Kind::noAnswer) return unanswered();
        if (answer.line == "ok") return 0;
        std::fprintf(stderr, "%s\n", (answer.line.rfind("error ", 0) == 0 ? answer.line.substr(6) : answer.line).c_str());
        return 1;
    };
    if (!urls.empty()) {
        // A live instance may still be launching: give it a moment to listen.
        for (int attempt = 0; attempt < 30; ++attempt) {
            const auto answer = AutomationChannel::deliver(urls);
            if (answer.kind != Answer::Kind::notRunning) return finish(answer);
            const auto record = PidFile::read();
            if (!record || !PidFile::isLiveQuillmoor(*record)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Two programs started together must not both become the instance: the
    // second waits at the gate until the first listens, then hands its URLs
    // over. The tuning window is no instance and takes no part.
    const char* tune = std::getenv("QUILLMOOR_TUNE");
    if (!(tune && std::strcmp(tune, "1") == 0) && AutomationChannel::enterLaunchGate() && !urls.empty()) {
        const auto answer = AutomationChannel::deliver(urls);
        if (answer.kind != Answer::Kind::notRunning) return finish(answer);
    }
    // A damaged settings file found from here on (or already) is logged.
    Preferences::setProblemReporter([](const std::string& message) { DiagnosticLog::log(message); });
    app.setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    Dispatch::bindMainQueueToQt();
    Quill::localize = mainBundleLocalizedString;
    // Made when first read: nothing needs it before the status item is up.
    installBuiltInModuleCatalogOnFirstRead();
    // The status item draws no text: the faces are registered when the first
    // text needs them, after it is up (at the latest when the Settings
    // window's faces are prepared once the launch is idle).
    Quill::Font::registerBundleOnFirstUse(Quill::Bundle::main());
    // Every view follows the Mac's Reduce Motion, Increase Contrast and
    // Reduce Transparency, read now and again on each change.
    Quill::usePlatformAccessibility();
    // Animations step on the Mac's awake clock: they stand still while it sleeps.
    Quill::usePlatformFrameClock();
    UIProbe::installIfAsked();

    auto delegate = AppDelegate::make();
    Application::setDelegate(delegate);
    // The process ends with the quit sequence: events queued meanwhile (a
    // power-source change, a wake, a URL) must not run on a session that
    // still counts as armed after it gave lid sleep back.
    Application::setExitHandler([] { endProcess(0); });
    delegate->setLaunchedToOpenURL(!urls.empty());
    SimulatedKeyboard::install();
    activateOnClick();
    Dispatch::Queue::main().async([delegate] { delegate->applicationDidFinishLaunching(); });
    // The icon windows carry is drawn once the status item is on the screen,
    // not before its first paint (where there is no status item, at once).
    Dispatch::Queue::main().async([delegate] {
        const auto drawIcon = [] { QApplication::setWindowIcon(applicationIcon()); };
        MenuBarStrip* strip = delegate->statusItem() ? delegate->statusItem()->strip() : nullptr;
        if (strip) strip->whenPainted(drawIcon);
        else drawIcon();
    });
    if (!urls.empty()) Dispatch::Queue::main().async([delegate, urls] { delegate->openAutomationURLs(urls); });
    const int status = app.exec();
    endProcess(status);
}
