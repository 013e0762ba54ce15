#pragma once

// The headphones the audio tests plug in: "Phones", its main volume at 0.2,
// made the default output, and the change delivered to the main queue.

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Sim/Events.h"

#include <gtest/gtest.h>

inline constexpr const char* phonesUID = "Phones";

// Call through ASSERT_NO_FATAL_FAILURE: a refused device ends the test.
inline void plugInPhones(Dispatch::TestLoop& loop) {
    AudioSim::Device phones;
    phones.uid = phonesUID;
    phones.volumes[0] = {0.2f, true};
    ASSERT_TRUE(AudioSim::addDevice(phones, true));
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
}
