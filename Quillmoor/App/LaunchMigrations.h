#pragma once

// Settings that older versions stored under keys this version no longer
// reads: each launch carries them over once and removes them.

#include "Platform/Preferences/Preferences.h"

// The retired time limit becomes Sleep When Idle's minutes (up to an hour).
void migrateSleepWhenIdleSettings(Preferences::Defaults& defaults);

// The modules' own migrations (their descriptors name them), then these, in
// the launch's order.
void runLaunchMigrations(Preferences::Defaults& defaults);
