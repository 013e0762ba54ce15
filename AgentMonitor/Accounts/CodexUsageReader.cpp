/*
 * Finds the latest account-wide rate-limits record in a Codex home by looking at a few recent
 * rollout files. read lists the candidates newest first, asks the cache for each file's record,
 * and on a miss scans the file, where each line goes through a cheap type check before it is
 * parsed. The cache is plain member state without a lock, so calls on one reader must not overlap.
 */
#include "AgentMonitor/Accounts/CodexUsageReader.h"

#include <algorithm>

#include "AgentMonitor/Process/AgentProcessScanner.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"
#include "AgentMonitor/Readers/Codex/CodexRolloutReader.h"
#include "AgentMonitor/Readers/Codex/CodexTracker.h"
#include "AgentMonitor/Readers/Common/ReaderFiles.h"
#include "AgentMonitor/Readers/Zstd/ZstdLineStreamer.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

std::vector<std::string> CodexUsageReader::numericSubdirectories(const std::string& path) {
    std::vector<std::string> out;
    if (auto names = ReaderFiles::listDirectory(path))
        for (auto& n : *names)
            if (Text::isAsciiDigits(n)) out.push_back(std::move(n));
    // The order is by text, so it is newest first only for zero-padded names: "12" comes before
    // "09", but "9" would come before "10".
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

std::vector<std::pair<std::string, double>> CodexUsageReader::recentRollouts(std::string_view home) {
    const std::string root = AgentProcessScanner::normalizedPath(home) + "/sessions";
    std::vector<std::string> days;
    for (const auto& y : numericSubdirectories(root)) {
        for (const auto& m : numericSubdirectories(root + "/" + y)) {
            for (const auto& d : numericSubdirectories(root + "/" + y + "/" + m)) {
                days.push_back(root + "/" + y + "/" + m + "/" + d);
                // The goto leaves all three loops at once. The folders may span months: if month
                // 03 holds only day 01 and month 02 ends at 28, those two days are taken. Empty
                // day folders count as well.
                if (days.size() >= static_cast<std::size_t>(dayFoldersExamined)) goto collected;
            }
        }
    }
collected:
    std::vector<std::pair<std::string, double>> files;
    for (const auto& day : days) {
        auto names = ReaderFiles::listDirectory(day);
        if (!names) continue;
        for (const auto& name : *names) {
            if (!CodexRolloutReader::isRolloutName(name)) continue;
            std::string path = day + "/" + name;
            // A file that cannot be examined is skipped. Its time is converted to the AgentTime
            // scale so that read can compare it with record times.
            if (auto st = ReaderFiles::statPath(path))
                files.emplace_back(std::move(path), AgentTime::fromUnix(static_cast<double>(st->modifiedSeconds)));
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first > b.first;
    });
    return files;
}

std::optional<CodexRateLimits> CodexUsageReader::limits(std::string_view line) {
    const auto types = rawTypeValues(line.substr(0, std::min(line.size(), typePrefix)));
    if (std::find(types.begin(), types.end(), "token_count") == types.end()) return std::nullopt;
    const auto event = CodexRolloutEvent::parse(line);
    const auto* rate = event.as<CodexRolloutEvent::RateLimits>();
    // Rejects other events, records without windows and records whose limit id is something other
    // than "codex".
    if (!rate || !rate->limits.isReadable() || !rate->limits.isAccountLimit()) return std::nullopt;
    return rate->limits;
}

std::optional<CodexRateLimits> CodexUsageReader::latestLimits(const std::string& path, std::size_t maxBytes) {
    // Compressed files are streamed from the front, so the last match wins. maxBytes does not
    // apply here; the cap on the file's compressed size does that job.
    if (path.ends_with(".zst")) {
        auto st = ReaderFiles::statPath(path);
        if (!st || st->size > largestCompressedFile) return std::nullopt;
        std::optional<CodexRateLimits> result;
        ZstdLineStreamer::forEachLine(path, [&result](std::string_view line) {
            if (auto r = limits(line)) result = std::move(r);
        });
        return result;
    }
    auto file = ReaderFiles::ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    auto length = file->sizeBySeeking();
    if (!length) return std::nullopt;
    std::uint64_t cursor = *length;
    std::size_t consumed = 0;
    std::string carry;
    // Chunks are read from the end: with 262144-byte chunks, a file of 600000 bytes is read from
    // 337856, then 75712, then 0. The budget is tested before a read, so the last chunk may go
    // past it.
    while (cursor > 0 && consumed < maxBytes) {
        const std::uint64_t start = cursor > chunkSize ? cursor - chunkSize : 0;
        std::string buffer;
        if (!file->readAt(start, static_cast<std::size_t>(cursor - start), buffer) || buffer.empty())
            return std::nullopt;
        // Counted before the carry is appended, so carried bytes are not charged to the budget
        // twice.
        const std::size_t readCount = buffer.size();
        buffer += carry;
        // Newest line first: walk back from the end over line feeds.
        std::string_view view(buffer);
        std::size_t lineEnd = view.size();
        for (std::size_t i = view.size(); i-- > 0;) {
            if (view[i] != '\n') continue;
            // Skips empty lines, including the empty piece after a final line feed.
            if (lineEnd > i + 1)
                if (auto r = limits(view.substr(i + 1, lineEnd - (i + 1)))) return r;
            lineEnd = i;
        }
        // The first line of the file has no line feed before it, so the loop above cannot deliver
        // it.
        if (start == 0) {
            if (lineEnd > 0)
                if (auto r = limits(view.substr(0, lineEnd))) return r;
            carry.clear();
        } else {
            // This is the tail of a line that begins in an earlier chunk. It is copied because the
            // view dies with this pass's buffer, and the next pass joins it to its beginning.
            carry = std::string(view.substr(0, lineEnd));
        }
        consumed += readCount;
        cursor = start;
    }
    return std::nullopt;
}

std::optional<CodexRateLimits> CodexUsageReader::cachedLimits(const std::string& path) {
    // The stamp is taken before reading. If the file grows meanwhile, the stored size is already
    // out of date and the next call reads it again.
    auto st = ReaderFiles::statPath(path);
    if (!st) return std::nullopt;
    const auto size = static_cast<std::int64_t>(st->size);
    if (auto it = cache_.find(path); it != cache_.end() && it->second.size == size &&
                                     it->second.modifiedSeconds == st->modifiedSeconds &&
                                     it->second.modifiedNanoseconds == st->modifiedNanoseconds)
        return it->second.snapshot;
    ++fileReads_;
    auto record = latestLimits(path, plainByteBudget);
    // An empty result is stored too, so an unchanged file without a record is not scanned again.
    cache_.insert_or_assign(path, Cached{size, st->modifiedSeconds, st->modifiedNanoseconds, record});
    return record;
}

// Does nothing below the threshold. Above it, only paths visited by the current read survive, so
// entries of other homes are dropped and must be read afresh.
void CodexUsageReader::prune(const std::set<std::string>& keeping) {
    if (cache_.size() < pruneAt) return;
    std::erase_if(cache_, [&keeping](const auto& entry) { return !keeping.contains(entry.first); });
}

std::optional<CodexUsageSnapshot> CodexUsageReader::read(std::string_view home) {
    const auto files = recentRollouts(home);
    std::set<std::string> paths;
    for (const auto& f : files) paths.insert(f.first);
    std::optional<std::pair<CodexRateLimits, std::string>> best;
    std::set<std::string> visited;
    const std::size_t count = std::min<std::size_t>(files.size(), filesExamined);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [path, modified] = files[i];
        // The plain twin is preferred: "a.jsonl.zst" is skipped when "a.jsonl" is listed. A
        // skipped file still uses up one of the examined places.
        if (path.ends_with(".zst") && paths.contains(path.substr(0, path.size() - 4))) continue;
        if (best) {
            if (!best->first.at) break;
            // Files come newest first, so one last written well before the best record cannot hold
            // a later one, nor can those after it. With a best time of 1000, a file modified at
            // 999 is still read and one at 998 ends the search.
            if (modified < *best->first.at - earlyStopTolerance) break;
        }
        visited.insert(path);
        auto record = cachedLimits(path);
        if (!record) continue;
        // The comparison is strict, so on equal times the more recently modified file keeps its
        // place.
        if (!best || record->at.value_or(AgentTime::distantPast) > best->first.at.value_or(AgentTime::distantPast))
            best = std::make_pair(std::move(*record), path);
    }
    prune(visited);
    if (!best) return std::nullopt;
    return CodexUsageSnapshot{best->first, "codex:" + CodexTracker::sessionId(best->second)};
}
