#pragma once

// The main of a benchmark that works on files of its own: a fresh temporary
// folder, the test files written into it, the benchmarks, then the folder
// removed whatever happened.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

inline int runBenchmarksInTempFolder(int argc, char** argv, const std::string& prefix, std::filesystem::path& folder,
                                     const std::function<bool()>& writeFiles) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return 1;
    folder = pattern;
    int rc = 0;
    if (!writeFiles()) {
        std::fprintf(stderr, "could not write the test file\n");
        rc = 1;
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return rc;
}
