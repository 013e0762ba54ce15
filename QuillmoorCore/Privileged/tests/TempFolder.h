/*
 * Wraps a mkdtemp directory in an object whose constructor creates it and whose destructor deletes
 * it, so cleanup also runs when a test returns early from a failed assertion.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace PrivilegedTest {

// A fresh folder removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-state-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // A folder left without owner write or search permission could not be emptied, so access
        // comes back first.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace PrivilegedTest
