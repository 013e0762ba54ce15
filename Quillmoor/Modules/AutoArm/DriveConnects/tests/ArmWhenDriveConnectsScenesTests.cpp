/*
 * Checks the walkthrough pictures by probing single pixels, the menu bar icon state and the moon's
 * row at chosen times. Times just before and at a change pin down when it happens, and a missing
 * time must give the finished, undimmed picture.
 */
#include "Quillmoor/Modules/AutoArm/DriveConnects/ArmWhenDriveConnectsScenes.h"
#include "Quillmoor/Modules/AutoArm/tests/SceneProbe.h"

#include <gtest/gtest.h>

using SceneProbe::at;

TEST(ArmWhenDriveConnectsScenes, TheDriveHasChamferedCornersASeamAndALight) {
    TriggerArt::Frame f;
    // The box covers columns 3 to 13 and rows 37 to 47, so the probes at rows 37 and 47 fall on
    // its first and last rows.
    drawDrive(f.canvas, 3, 37, 11, 11, true);
    EXPECT_EQ(at(f, 3, 38), 0);   // corner cut
    EXPECT_EQ(at(f, 3, 39), 4);
    EXPECT_EQ(at(f, 5, 37), 6);   // top edge
    EXPECT_EQ(at(f, 5, 47), 3);   // bottom edge
    EXPECT_EQ(at(f, 5, 41), 3);   // seam
    EXPECT_EQ(at(f, 5, 45), 2);   // label
    EXPECT_EQ(at(f, 10, 45), 8);  // light
    EXPECT_EQ(at(f, 11, 45), 8);

    TriggerArt::Frame small;
    drawDrive(small.canvas, 0, 0, 7, 4, false);  // too small for the details
    EXPECT_EQ(at(small, 0, 0), 0);
    EXPECT_EQ(at(small, 1, 0), 3);
    EXPECT_EQ(at(small, 1, 1), 2);
    // Neither a seam nor a label shows: the interior has the same value at both ends of the row.
    EXPECT_EQ(at(small, 5, 1), 2);
}

TEST(ArmWhenDriveConnectsScenes, ConnectingTheDriveArmsTheMac) {
    const auto before = driveConnectFrame(0.9);
    EXPECT_EQ(at(before, 10, 45), 3);
    EXPECT_EQ(at(before, 8, 50), 0);
    EXPECT_EQ(SceneProbe::iconState(before, 66, 12), 2);

    // The connection shows first on the drive and its cable; the icon still has its earlier state
    // and changes by 1.6.
    const auto connected = driveConnectFrame(1.0);
    EXPECT_EQ(at(connected, 10, 45), 8);
    EXPECT_EQ(at(connected, 8, 50), 3);
    EXPECT_EQ(at(connected, 14, 50), 5);
    EXPECT_EQ(at(connected, 55, 18), 1);  // no drive on the screen yet
    EXPECT_EQ(SceneProbe::iconState(connected, 66, 12), 2);

    const auto armed = driveConnectFrame(1.6);
    EXPECT_EQ(at(armed, 55, 18), 6);
    EXPECT_EQ(SceneProbe::iconState(armed, 66, 12), 1);

    const auto still = driveConnectFrame(std::nullopt);
    EXPECT_EQ(at(still, 10, 45), 8);
    EXPECT_EQ(at(still, 55, 18), 6);
    EXPECT_EQ(still.dim, 0);
    // The animation starts dimmed at time 0, unlike the still picture.
    EXPECT_EQ(driveConnectFrame(0).dim, 8);
}

TEST(ArmWhenDriveConnectsScenes, EjectingTheDriveLetsTheMacSleep) {
    // The light goes out at exactly 2.0, before the moon appears at 2.8.
    EXPECT_EQ(at(driveEjectFrame(1.99), 93, 16), 8);
    EXPECT_EQ(at(driveEjectFrame(2.0), 93, 16), 3);
    EXPECT_FALSE(SceneProbe::moonRow(driveEjectFrame(2.79)));
    EXPECT_EQ(SceneProbe::moonRow(driveEjectFrame(2.8)), 36);
    // The moon climbs ten rows in 0.6, from 36 to 26, which is also where the still picture has
    // it.
    EXPECT_EQ(SceneProbe::moonRow(driveEjectFrame(3.4)), 26);
    const auto asleep = driveEjectFrame(4);
    EXPECT_EQ(at(asleep, 34, 56), 2);
    EXPECT_EQ(at(asleep, 33, 56), 1);

    const auto still = driveEjectFrame(std::nullopt);
    EXPECT_EQ(SceneProbe::moonRow(still), 26);
    EXPECT_EQ(at(still, 93, 16), 3);
    EXPECT_EQ(still.dim, 0);
    EXPECT_EQ(driveEjectFrame(7.88).dim, 6);
}
