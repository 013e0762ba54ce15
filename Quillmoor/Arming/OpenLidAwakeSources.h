#pragma once

// What keeps the Mac awake with the lid open: the names of the sources
// holding it now. Keep Awake writes it; the status icon reads it.

#include <set>
#include <string>

struct OpenLidAwakeSources {
    std::set<std::string> active;
    static OpenLidAwakeSources& shared() {
        static OpenLidAwakeSources sources;
        return sources;
    }
};
