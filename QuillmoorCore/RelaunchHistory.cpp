#include "QuillmoorCore/RelaunchHistory.h"

#include "Platform/FileManager/FileManager.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/TextRepair.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool CrashLoopGuard::permitRelaunch(Time::Date now) {
    for (auto& entry : history)
        if (entry > now) entry = now;
    std::erase_if(history, [&](const Time::Date& entry) { return now - entry >= window; });
    if (static_cast<long long>(history.size()) < maxRelaunches) {
        history.push_back(now);
        return true;
    }
    return false;
}

namespace RelaunchHistoryStore {

namespace {

std::optional<double> number(const std::string& entry) {
    if (entry.empty() || std::isspace(static_cast<unsigned char>(entry.front()))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(entry.c_str(), &end);
    if (end != entry.c_str() + entry.size()) return std::nullopt;
    // A time that is not finite would sit in the window for ever and stop
    // every relaunch; it is no time at all.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path defaultURL() { return AppSupport::directory() / "relaunch-history"; }

std::vector<Time::Date> load(const std::filesystem::path& url) {
    std::vector<Time::Date> dates;
    // The guard keeps a handful of entries; a huge file is not a history.
    const auto text = FileManager::readFile(url, 65'536);
    if (!text || !TextRepair::isValidUTF8(*text)) return dates;
    std::size_t start = 0;
    while (start <= text->size()) {
        const auto lf = text->find('\n', start);
        const std::string entry = text->substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (auto value = number(entry)) dates.push_back(Time::Date::fromUnix(*value));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return dates;
}

void save(const std::vector<Time::Date>& dates, const std::filesystem::path& url) {
    std::string text;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (i > 0) text += '\n';
        text += TextRepair::plainDecimal(dates[i].unixSeconds());
    }
    if (!FileManager::writeAtomically(url, text)) {
        DiagnosticLog::log(std::string("relaunch history: save failed: ") + std::strerror(errno));
    }
}

}  // namespace RelaunchHistoryStore
