#pragma once

// The key sweep's table: each row brings the focus somewhere the way a user
// does, presses one key and checks what the user gets. Shared by the X
// server's sweep and the headless one.

#include <functional>
#include <string>
#include <vector>

namespace KeySweep {

// `arrive` and `check` return an empty string when all is well, else what went wrong.
struct Row {
    std::string arrival;
    std::string key;
    std::function<std::string()> arrive;
    std::function<void()> press;
    std::function<std::string()> check;
};

// One line per fault; a row whose focus never arrived is not pressed.
inline std::vector<std::string> run(const std::vector<Row>& rows) {
    std::vector<std::string> faults;
    for (const Row& row : rows) {
        const std::string where = row.arrival + " \u00D7 " + row.key + ": ";
        if (const std::string f = row.arrive(); !f.empty()) {
            faults.push_back(where + "the focus never arrived: " + f);
            continue;
        }
        row.press();
        if (const std::string f = row.check(); !f.empty()) faults.push_back(where + f);
    }
    return faults;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace KeySweep
