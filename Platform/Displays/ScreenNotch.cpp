#include "Platform/Displays/ScreenNotch.h"

#include "Platform/Sim/Machine.h"

#include <algorithm>
#include <cstdio>

namespace ScreenNotch {
namespace {

constexpr const char* sectionName = "screenNotch";

std::optional<Housing> fromJson(const Sim::Json& section) {
    if (!section.is_object() || !section.contains("width") || !section.contains("height")) return std::nullopt;
    const auto& w = section["width"];
    const auto& h = section["height"];
    if (!w.is_number() || !h.is_number()) return std::nullopt;
    Housing housing{w.get<double>(), h.get<double>(), true};
    if (section.contains("sideAreas") && section["sideAreas"].is_boolean()) housing.sideAreas = section["sideAreas"].get<bool>();
    return housing;
}

void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        nullptr,
        [](const Sim::Json& section) {
            std::vector<std::string> lines;
            const auto housing = fromJson(section);
            if (!housing) return lines;
            char text[96];
            std::snprintf(text, sizeof text, "built-in panel notch: %g x %g points%s", housing->width,
                          housing->height, housing->sideAreas ? "" : " (no side areas)");
            lines.push_back(text);
            return lines;
        },
    });
}

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

std::optional<Housing> housing() {
    std::optional<Housing> result;
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) { result = fromJson(tx.state.section(sectionName)); });
    return result;
}

void setHousing(std::optional<Housing> housing) {
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        Sim::Json& section = tx.state.section(sectionName);
        if (!housing) {
            section = Sim::Json::object();
            return;
        }
        section = Sim::Json{{"width", housing->width}, {"height", housing->height}, {"sideAreas", housing->sideAreas}};
    });
}

Insets builtInInsets(double width, double height) {
    std::optional<Housing> h;
    bool failed = false;
    ensureRegistered();
    Sim::transact([&](Sim::Transaction& tx) {
        failed = tx.takeFailure("screens.safeArea").has_value();
        if (!failed) h = fromJson(tx.state.section(sectionName));
    });
    Insets insets;
    if (failed || !h || h->height <= 0) return insets;
    insets.safeAreaTopInset = h->height;
    if (h->sideAreas) {
        const double side = std::max(width / 2 - h->width / 2, 0.0);
        insets.auxiliaryTopLeftArea = Area{0, height - h->height, side, h->height};
        insets.auxiliaryTopRightArea = Area{width - side, height - h->height, side, h->height};
    }
    return insets;
}

}  // namespace ScreenNotch
