#pragma once

// The least of each neighbouring controller that the arming core calls.
// Each is replaced by the real controller when its own feature lands; until
// then it keeps the state the arming core reads and does nothing else.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Arming/SessionTypes.h"
#include "QuillmoorTokens/Color.h"

// What keeps the Mac awake with the lid open.
struct OpenLidAwakeSources {
    std::set<std::string> active;
    static OpenLidAwakeSources& shared() {
        static OpenLidAwakeSources sources;
        return sources;
    }
};
