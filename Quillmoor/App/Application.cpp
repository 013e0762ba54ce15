/*
 * Keeps the process's application delegate and carries a quit through to the end. A quit goes
 * ahead at once or when the delegate's later reply allows it; both ways meet in finish. The
 * terminating flag makes repeated requests harmless until setDelegate clears it.
 */
#include "Quillmoor/App/Application.h"

#include <QCoreApplication>

#include "Quillmoor/App/AppDelegate.h"

namespace Application {
namespace {

struct State {
    std::shared_ptr<AppDelegate> delegate;
    std::function<void()> exitHandler;
    bool terminating = false;
};

// Allocated once and never freed, so it outlives the destruction of other statics at exit.
State& state() {
    static State* s = new State();
    return *s;
}

void finish() {
    auto& s = state();
    if (s.terminating) return;
    // Set before the quit sequence, so a terminate() from inside it returns at once.
    s.terminating = true;
    if (s.delegate) s.delegate->applicationWillTerminate();
    if (s.exitHandler) {
        s.exitHandler();
    } else if (QCoreApplication::instance()) {
        QCoreApplication::exit(0);
    }
}

}  // namespace

void setDelegate(std::shared_ptr<AppDelegate> delegate) {
    auto& s = state();
    s.delegate = std::move(delegate);
    s.terminating = false;
    if (s.delegate) {
        s.delegate->setTerminationReply([](bool proceed) {
            if (proceed) finish();
        });
    }
}

std::shared_ptr<AppDelegate> delegate() { return state().delegate; }

void terminate() {
    auto& s = state();
    if (s.terminating) return;
    if (!s.delegate || s.delegate->applicationShouldTerminate() == AppDelegate::TerminateReply::now) finish();
}

void setExitHandler(std::function<void()> handler) { state().exitHandler = std::move(handler); }

bool isTerminating() { return state().terminating; }

}  // namespace Application
