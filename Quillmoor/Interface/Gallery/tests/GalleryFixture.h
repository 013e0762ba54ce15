/*
 * Builds modules with just the fields a card or header needs, and gives each test a Qt
 * application, cleared accessibility overrides and its own virtual timers.
 */
#pragma once
// Catalog entries and a virtual frame clock for the gallery view tests.

#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/Shared/tests/TestAccessibility.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

inline QuillModule galleryModule(const std::string& id, const std::string& name, const std::string& tagline,
                                 ModuleGroup::ID group = ModuleGroup::ID::awake) {
    QuillModule m;
    m.id = id;
    m.name = name;
    m.taglineSource = tagline;
    m.group = group;
    // An id without art keeps the default icon, so made-up ids work too.
    if (const PixelGlyph* art = ModuleArt::glyph(id)) m.icon = *art;
    return m;
}

class GalleryTest : public ::testing::Test {
 protected:
    void SetUp() override {
        ensureQtApplication();
        TestAccessibility::allOff();
    }
    // Runs after a failed assertion as well, so a setReduceMotion(true) does not reach the next
    // test.
    void TearDown() override { TestAccessibility::machinesOwn(); }
    static void setReduceMotion(bool on) { TestAccessibility::setReduceMotion(on); }
    static void setIncreaseContrast(bool on) { TestAccessibility::setIncreaseContrast(on); }
    VirtualTimers timers;
};
