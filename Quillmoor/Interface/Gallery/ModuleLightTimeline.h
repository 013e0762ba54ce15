#pragma once
// The short light animation of a module card, page header or intro card:
// sprite frames at 15 a second, the outline sweeping in (or out) around the
// plate and, when turning on, a small pop of the plate. Pure: a sample is a
// function of the elapsed time.

#include "Quillmoor/Interface/Gallery/Art/ModuleSprite.h"

struct ModuleLightTimeline {
    struct Kind {
        enum class Case { turnOn, allow, turnOff };
        Case which = Case::turnOn;
        bool access = false;  // turnOn only

        static Kind turnOn(bool access) { return {Case::turnOn, access}; }
        static Kind allow() { return {Case::allow, false}; }
        static Kind turnOff() { return {Case::turnOff, false}; }
        bool operator==(const Kind&) const = default;
    };

    struct Sample {
        ModuleSpriteLight light;
        bool drop = false;
        double scale = 1;
        double sweep = 0;
        bool edge = false;
        bool operator==(const Sample&) const = default;
    };

    Kind kind;

    Sample sample(double t) const;
    // 1/3 s for a turn-off, 0.6 s otherwise.
    double duration() const { return kind.which == Kind::Case::turnOff ? 1.0 / 3.0 : 0.6; }
    // The plate's pop while turning on: a press to 0.992, then a bump.
    static double turnOnScale(double t);

    bool operator==(const ModuleLightTimeline&) const = default;
};
