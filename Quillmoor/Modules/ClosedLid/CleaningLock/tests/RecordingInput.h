#pragma once
// A cleaning lock input that records, by name, what the tap or the cover
// told it.

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockController.h"

#include <string>
#include <vector>

struct RecordingInput : CleaningLockInput {
    std::vector<std::string> calls;
    void escDown() override { calls.push_back("escDown"); }
    void escUp() override { calls.push_back("escUp"); }
    void otherKeyDown() override { calls.push_back("otherKeyDown"); }
    void anotherAppCameForward() override { calls.push_back("anotherApp"); }
    void anotherWindowBecameKey() override { calls.push_back("anotherWindow"); }
};
