#pragma once

// Lid Shortcuts reaches the Shortcuts app only through the system's
// command-line tool: "run" with a shortcut's name starts it, "list" prints
// the user's shortcuts one per line. The library is the one shared cache of
// those names, with at most one list read in flight and any number of
// callers waiting on it. Main thread only, apart from the read itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ShortcutList = std::vector<std::string>;

class LidShortcutsRunner {
public:
    virtual ~LidShortcutsRunner() = default;
    // Starts the shortcut without waiting; true when its process started.
    // `onExit` later gets the exit status on the main thread.
    virtual bool run(const std::string& name, std::function<void(int status)> onExit) = 0;
    // Reads the names in the background; `completion` runs once on the main
    // thread, with nothing when they cannot be read.
    virtual void list(std::function<void(std::optional<ShortcutList>)> completion) = 0;
};

// Over /usr/bin/shortcuts: the name is one argument, with no shell between.
class ShortcutsCommandLine final : public LidShortcutsRunner {
public:
    static constexpr double listTimeoutSeconds = 10.0;

    bool run(const std::string& name, std::function<void(int status)> onExit) override;
    void list(std::function<void(std::optional<ShortcutList>)> completion) override;
    // One read, blocking: off the main thread only.
    static std::optional<ShortcutList> readList();
};

// Pieces between line breaks (LF, VT, FF, CR, CR LF, U+0085, U+2028,
// U+2029), spaces and tabs trimmed, empty ones dropped; order and
// duplicates kept.
ShortcutList parseShortcutList(std::string_view text);

// Whether two names are equal ignoring case (full case folding).
bool sameShortcutNameIgnoringCase(const std::string& a, const std::string& b);

class LidShortcutsLibrary : public std::enable_shared_from_this<LidShortcutsLibrary> {
public:
    using Continuation = std::function<void(const std::optional<ShortcutList>&)>;

    explicit LidShortcutsLibrary(std::shared_ptr<LidShortcutsRunner> runner) : runner(std::move(runner)) {}
    // Created on first use over the command-line tool.
    static std::shared_ptr<LidShortcutsLibrary> shared();

    // Reads the list, or joins the read in flight.
    void refresh(Continuation then = nullptr);

    std::shared_ptr<LidShortcutsRunner> runner;
    // The last list read successfully, in the tool's order.
    std::optional<ShortcutList> known;
    // Present exactly while a read is in flight.
    std::optional<std::vector<Continuation>> waiting;

private:
    void completed(const std::optional<ShortcutList>& list);
};
