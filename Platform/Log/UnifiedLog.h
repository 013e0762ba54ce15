#pragma once

// The unified system log: entries with a subsystem, a category and a type,
// whose arguments are public or private as the format marks them.
//
//   static const Log::Logger logger("com.orvane.quillmoor", "diagnostics");
//   logger.log(Log::Type::defaultType, message);                 // one public string
//   logger.logf(Log::Type::error, "write FAILED (%{public}d) for %s", code, path);
//
// Format specifiers: printf-style d i u x o f g e s and @ (with flags, width,
// precision and length modifiers) and %%, each with
// an optional {public} or {private} marker. As on the platform, an unmarked
// string (%s, %@) is private and shows as "<private>"; numbers are public.
//
// Entries go to a file in the simulated Mac's state directory (see
// `storePath`); with QUILLMOOR_LOG_STDERR=1 they
// are also written to stderr. Debug entries are kept only with
// QUILLMOOR_LOG_DEBUG=1.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Log {

enum class Type : std::uint8_t { debug, info, defaultType, error, fault };
std::string_view name(Type type);

using Arg = std::variant<std::string, std::int64_t, std::uint64_t, double>;

inline Arg toArg(std::string_view v) { return std::string(v); }
inline Arg toArg(const std::string& v) { return v; }
inline Arg toArg(const char* v) { return std::string(v ? v : "(null)"); }
inline Arg toArg(bool v) { return std::int64_t{v ? 1 : 0}; }
inline Arg toArg(int v) { return std::int64_t{v}; }
inline Arg toArg(long v) { return std::int64_t{v}; }
inline Arg toArg(long long v) { return std::int64_t{v}; }
inline Arg toArg(unsigned v) { return std::uint64_t{v}; }
inline Arg toArg(unsigned long v) { return std::uint64_t{v}; }
inline Arg toArg(unsigned long long v) { return std::uint64_t{v}; }
inline Arg toArg(double v) { return v; }

// The message text of a format and its arguments, private ones redacted.
std::string render(std::string_view format, const std::vector<Arg>& args);

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(Type type) const;
    // One entry whose whole message is a public argument ("%{public}s").
    void log(Type type, std::string_view message) const;
    template <class... A>
    void logf(Type type, std::string_view format, const A&... args) const {
        if (isEnabled(type)) write(type, render(format, {toArg(args)...}));
    }

private:
    void write(Type type, std::string_view message) const;
    std::string subsystem_;
    std::string category_;
};

struct Entry {
    double unixTime = 0;
    int pid = 0;
    Type type = Type::defaultType;
    std::string subsystem;
    std::string category;
    std::string message;
    bool operator==(const Entry&) const = default;
};

// <simulated Mac>/unified.log: a header, then one line per entry (line
// feeds, carriage returns, NULs and backslashes in the message escaped), in a
// file every writing process maps. When its 4 MiB of entries are full it
// moves to unified.1.log.
std::filesystem::path storePath();
// The entries of a store file (the current one by default), oldest first;
// unreadable lines, and lines still being written, are skipped.
std::vector<Entry> readEntries(const std::filesystem::path& file = storePath());

}  // namespace Log
