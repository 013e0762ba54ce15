#pragma once
// A table check for the steps of a sentence's number scales: from a value,
// one step up or down moves by the band's step.

#include <gtest/gtest.h>

#include <vector>

#include "QuillmoorDesign/Inline/InlineValue.h"

struct ScaleStep {
    const InlineScale* scale;
    double from;
    bool up;
    double step;
};

inline void expectSteps(const std::vector<ScaleStep>& rows) {
    for (const auto& row : rows) EXPECT_EQ(row.scale->step(row.from, row.up), row.step) << row.from;
}
