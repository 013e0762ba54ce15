#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/App/AppDelegate.h"
#include "Quillmoor/App/Application.h"
#include "Quillmoor/Automation/AutomationChannel.h"
#include "Quillmoor/Shared/Localized.h"
#include "QuillmoorCore/PidFile.h"
#include "QuillmoorDesign/Type/QuillBundle.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorTokens/Localize.h"

extern char** environ;

int main(int argc, char** argv) {
    // The watchdog's own start must never become a second application:
    // nothing is created, logged or written.
    if (environ && *environ) {
        const char* value = std::getenv("QUILLMOOR_WATCHDOG");
        if (value && std::strcmp(value, "1") == 0) std::exit(0);
    }

    // `--open-url URL` hands the URL to the running instance, or launches
    // with it queued when none runs.
    std::vector<std::string> urls;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--open-url") == 0) urls.push_back(argv[++i]);
    }

    QApplication app(argc, argv);
    if (!urls.empty()) {
        // A live instance may still be launching: give it a moment to listen.
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (AutomationChannel::deliver(urls)) return 0;
            const auto record = PidFile::read();
            if (!record || !PidFile::isLiveQuillmoor(*record)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    app.setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    Dispatch::bindMainQueueToQt();
    Quill::localize = [](const std::string& key) { return localized(key); };
    Quill::Font::registerBundle(Quill::Bundle::main());

    auto delegate = AppDelegate::make();
    Application::setDelegate(delegate);
    Dispatch::Queue::main().async([delegate] { delegate->applicationDidFinishLaunching(); });
    if (!urls.empty()) Dispatch::Queue::main().async([delegate, urls] { delegate->openAutomationURLs(urls); });
    app.exec();
    return 0;
}
