#pragma once

// Settings that older versions stored under keys this version no longer
// reads: each launch carries them over once and removes them.

#include "Platform/Preferences/Preferences.h"

// Drops a "lidCloseSoundName" that names no known sound; a retired
// "lidCloseSoundVolume" of 0 or less turns the sound off.
void migrateLidCloseSoundSettings(Preferences::Defaults& defaults);

// The lid-close sounds, by their stored names.
bool isLidCloseSoundName(const std::string& name);

// The retired time limit becomes Sleep When Idle's minutes (up to an hour).
void migrateSleepWhenIdleSettings(Preferences::Defaults& defaults);

// These and the other modules' migrations, in the launch's order.
void runLaunchMigrations(Preferences::Defaults& defaults);
