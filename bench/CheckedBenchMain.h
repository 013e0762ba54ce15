#pragma once

// The main of a benchmark the test suite also runs: with --check it exits 1
// when a benchmark found its loose bound passed (cleared `withinBounds`).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

inline int runCheckedBenchmarks(int argc, char** argv, const bool& withinBounds) {
    bool check = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) check = true;
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return check && !withinBounds ? 1 : 0;
}
