#pragma once

// The onboarding's tunable spacing numbers. With QUILLMOOR_TUNE set to "1"
// they come from a JSON file ({section: {knob: number}}) and every change is
// written back to it whole; otherwise the pages use their built-in numbers
// and nothing is written. A file that cannot be read as that shape is moved
// aside before anything could be saved over it. Main thread only.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

class OnboardingTuning {
public:
    using Table = std::map<std::string, std::map<std::string, double>>;

    static OnboardingTuning& shared();
    // Tests: the store `shared()` answers from now on (none: the environment's again).
    static void replaceSharedForTesting(std::unique_ptr<OnboardingTuning> store);
    // Tests and the shared instance: reads the file at once.
    OnboardingTuning(bool enabled, std::filesystem::path url);

    // From the environment: QUILLMOOR_TUNE exactly "1"; QUILLMOOR_TUNE_FILE
    // or the default path under the home folder.
    static bool enabledByEnvironment();
    static std::filesystem::path fileFromEnvironment();

    bool isEnabled() const { return isEnabled_; }
    const Table& data() const { return data_; }
    const std::filesystem::path& url() const { return url_; }
    // Where an unreadable file was moved, when it was.
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }

    double value(const std::string& section, const std::string& key, double defaultValue) const;
    void set(const std::string& section, const std::string& key, double number);
    void save();

    // Reads the table; none for a file that is not of the shape.
    static std::optional<Table> decode(const std::string& text);
    static std::string encode(const Table& table);

private:
    void load();

    bool isEnabled_;
    Table data_;
    std::filesystem::path url_;
    std::optional<std::filesystem::path> movedAside_;
    // An unreadable file stayed in place: it is never written over.
    bool keepOff_ = false;
};
