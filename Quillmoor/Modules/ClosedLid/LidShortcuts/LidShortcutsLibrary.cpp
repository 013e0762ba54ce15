/*
 * Runs the shortcuts tool, turns its list output into names and caches them. A refresh goes to the
 * runner, which reads on a background serial queue and hops back to the main queue, where the
 * cache is updated and the waiting callers are answered. A failed read reaches those callers as
 * nothing but leaves the earlier names in the cache. Starting a shortcut goes past the cache,
 * straight to a new process.
 */
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsLibrary.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Process.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

#include <csignal>

namespace {

// Serial, so blocking reads asked for through list run one after another.
Dispatch::Queue& listQueue() {
    static Dispatch::Queue queue = Dispatch::Queue::serial("Quillmoor.shortcutsList");
    return queue;
}

// The length of the line break at `at`, 0 when there is none.
size_t lineBreakAt(std::string_view t, size_t at) {
    const unsigned char c = static_cast<unsigned char>(t[at]);
    if (c == '\r') return at + 1 < t.size() && t[at + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    // U+0085 is the two bytes C2 85 in UTF-8, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The
    // bounds tests come first, so a sequence cut off at the end of the text counts as no break.
    if (c == 0xC2 && at + 1 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x80) {
        const unsigned char d = static_cast<unsigned char>(t[at + 2]);
        if (d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
}

void addPiece(ShortcutList& out, std::string_view piece) {
    size_t b = 0, e = piece.size();
    while (b < e && (piece[b] == ' ' || piece[b] == '\t')) ++b;
    while (e > b && (piece[e - 1] == ' ' || piece[e - 1] == '\t')) --e;
    if (e > b) out.emplace_back(piece.substr(b, e - b));
}

}  // namespace

// For example, "Focus\r\n\n Music " gives "Focus" and "Music": CR LF is taken as one break, the
// blank line adds nothing and the outer spaces go.
ShortcutList parseShortcutList(std::string_view text) {
    ShortcutList out;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        if (const size_t n = lineBreakAt(text, at)) {
            addPiece(out, text.substr(start, at - start));
            at += n;
            start = at;
        } else {
            ++at;
        }
    }
    // The last line may have no break after it; when it has one, this piece is empty and is
    // dropped.
    addPiece(out, text.substr(start));
    return out;
}

bool sameShortcutNameIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool ShortcutsCommandLine::run(const std::string& name, std::function<void(int status)> onExit) {
    auto process = Foundation::Process::make(Tools::shortcutsPath, {"run", name});
    process->terminationHandler = [onExit](int status) {
        // The handler moves to the main queue before calling onExit, because the callers' state is
        // main thread only.
        Dispatch::Queue::main().async([onExit, status] {
            if (onExit) onExit(status);
        });
    };
    // Not kept and never killed: a shortcut may run as long as it likes.
    return !process->launch().has_value();
}

void ShortcutsCommandLine::list(std::function<void(std::optional<ShortcutList>)> completion) {
    listQueue().async([completion] {
        auto names = readList();
        Dispatch::Queue::main().async([completion, names] {
            if (completion) completion(names);
        });
    });
}

std::optional<ShortcutList> ShortcutsCommandLine::readList() {
    // A list that ignores its termination is killed a second later.
    const auto run = Foundation::runTool(Tools::shortcutsPath, {"list"}, {.timeout = listTimeoutSeconds});
    if (run.launchError) {
        DiagnosticLog::log("lid shortcuts: the shortcuts tool failed to launch for list");
        return std::nullopt;
    }
    // A terminated list's status is the signal's number.
    const int status = run.terminationStatus().value_or(SIGKILL);
    if (status != 0) {
        DiagnosticLog::log("lid shortcuts: shortcuts list ended with status " + std::to_string(status));
        return std::nullopt;
    }
    // A zero status is not enough: output that never ended could be a shortened list, and names
    // missing from it would look like deleted shortcuts.
    if (!run.outputComplete) {
        DiagnosticLog::log("lid shortcuts: shortcuts list exited but its output did not end");
        return std::nullopt;
    }
    return parseShortcutList(TextRepair::decodingUTF8(run.output));
}

std::shared_ptr<LidShortcutsLibrary> LidShortcutsLibrary::shared() {
    static const auto library = std::make_shared<LidShortcutsLibrary>(std::make_shared<ShortcutsCommandLine>());
    return library;
}

void LidShortcutsLibrary::refresh(Continuation then) {
    if (waiting) {
        if (then) waiting->push_back(std::move(then));
        return;
    }
    // Marked as in flight, with the first caller queued, before the runner is asked, so even a
    // runner that answers at once finds the caller waiting.
    waiting.emplace();
    if (then) waiting->push_back(std::move(then));
    std::weak_ptr<LidShortcutsLibrary> weak = weak_from_this();
    runner->list([weak](std::optional<ShortcutList> list) {
        if (auto self = weak.lock()) self->completed(list);
    });
}

void LidShortcutsLibrary::completed(const std::optional<ShortcutList>& list) {
    if (list) known = list;
    // The waiters are moved out and the mark cleared before any of them is called. A continuation
    // that calls refresh then starts a new read instead of joining a list that nobody will answer.
    auto continuations = waiting ? std::move(*waiting) : std::vector<Continuation>{};
    waiting.reset();
    for (auto& c : continuations) c(list);
}
