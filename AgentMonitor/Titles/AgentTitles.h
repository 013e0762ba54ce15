#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AgentMonitor/Model/AgentThread.h"

// Puts the best title on each thread from the sources beside the threads:
// the t3 app's state database, the Claude desktop app's session files and,
// per Codex home, its session index and state database.
class AgentTitles {
public:
    struct Sources {
        std::string t3Database;
        std::string claudeDesktopSessions;
    };

    struct CodexTitles {
        std::vector<std::optional<double>> stamp;
        std::map<std::string, std::string> chosen;
        std::map<std::string, std::string> generated;
    };

    struct DesktopFile {
        double modified = 0;
        std::optional<std::string> sessionId;
        std::optional<std::string> title;
    };

    AgentTitles(Sources sources, double refreshInterval);

    // Refreshes the sources when due, then sets each thread's title.
    void apply(std::vector<AgentThread>& threads, double now);

    void refresh(double now, const std::set<std::string>& codexHomes);
    bool hasCodexTitles(const std::set<std::string>& homes) const;
    void refreshDesktopTitles();
    void refreshCodexTitles(const std::string& home);

    static std::map<std::string, std::string> readT3Titles(const std::string& database);
    static std::optional<std::string> codexStateDatabase(const std::string& home);
    static std::map<std::string, std::string> readSessionIndex(const std::string& path);
    // Runs a statement on a read-only connection and hands every row whose
    // first two columns are non-null texts to `row`. Only absolute paths are opened.
    static void queryTextPairs(const std::string& database, const char* sql,
                               const std::function<void(std::string, std::string)>& row);
    static std::string trimmed(std::string_view text);

    const std::map<std::string, std::string>& t3Titles() const { return t3Titles_; }
    const std::map<std::string, std::string>& desktopTitles() const { return desktopTitles_; }
    const std::map<std::string, CodexTitles>& codex() const { return codex_; }
    std::optional<double> checkedAt() const { return checkedAt_; }

private:
    Sources sources_;
    double refreshInterval_;
    std::optional<double> checkedAt_;
    std::map<std::string, std::string> t3Titles_;
    std::vector<std::optional<double>> t3Stamp_;
    std::map<std::string, std::string> desktopTitles_;
    std::map<std::string, DesktopFile> desktopFiles_;
    std::map<std::string, CodexTitles> codex_;
};
