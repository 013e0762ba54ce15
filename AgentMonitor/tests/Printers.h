/*
 * Lets test failures show an AgentActivity as label(reason), or label alone.
 */
#pragma once

#include <ostream>

#include "AgentMonitor/Model/AgentModel.h"

// Readable test failures.
inline void PrintTo(const AgentActivity& a, std::ostream* os) {
    *os << a.label();
    if (auto r = a.reason()) *os << "(" << *r << ")";
}
