// libFuzzer target: the stored restore journal, read as the application
// reads it at launch, every entry's payload parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"

namespace {
// At namespace scope because the exit handler is a plain function pointer and its lambda cannot
// capture.
std::filesystem::path scratch;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A writable array, as mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/quillmoor-fuzz-journal-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    scratch = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input, thus after LLVMFuzzerInitialize has set the environment, and
    // reused for later inputs.
    static const auto defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.fuzz");
    static const auto journal = RestoreJournal::make(defaults);
    defaults->removeObject(RestoreJournal::setAsideKey);
    defaults->set("restoreJournal", Preferences::Data(data, data + size));
    // storedValue turns a parse exception into none, so a payload that is not JSON does not end
    // the run.
    for (const auto& item : journal->load()) (void)journal->storedValue<nlohmann::json>(item.first);
    return 0;
}
