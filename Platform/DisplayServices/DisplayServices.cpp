#include "Platform/DisplayServices/DisplayServices.h"

#include <cstdio>

#include "Platform/Sim/Machine.h"

namespace DisplayServices {
namespace {

constexpr const char* sectionName = "displayServices";
constexpr float defaultBrightness = 0.75f;

void ensureRegistered() {
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        nullptr,
        [](const Sim::Json& section) {
            std::vector<std::string> lines;
            if (!section.is_object() || !section.contains("brightness")) return lines;
            for (auto& [id, value] : section["brightness"].items()) {
                char text[32];
                std::snprintf(text, sizeof text, "%.3f", value.get<double>());
                lines.push_back("display " + id + " brightness " + text);
            }
            return lines;
        },
    });
}

Sim::Json& brightnessMap(Sim::Transaction& tx) {
    ensureRegistered();
    Sim::Json& map = tx.state.objectSection(sectionName)["brightness"];
    if (!map.is_object()) map = Sim::Json::object();
    return map;
}

// Only a panel that is online takes a brightness: a closed lid takes the
// built-in one offline, and the calls then fail for it as for an unknown display.
bool isOnlineBuiltIn(const Sim::Transaction& tx, uint32_t display) {
    for (const auto& d : tx.state.onlineDisplays()) {
        if (d.id == display) return d.builtIn;
    }
    return false;
}

int32_t getBrightness(uint32_t display, float* brightness) {
    int32_t status = 0;
    Sim::transact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("displayServices.get")) {
            status = *code;
            return;
        }
        if (!isOnlineBuiltIn(tx, display)) {
            status = -1;
            return;
        }
        auto& map = brightnessMap(tx);
        const std::string key = std::to_string(display);
        *brightness = map.contains(key) ? map[key].get<float>() : defaultBrightness;
    });
    return status;
}

int32_t setBrightness(uint32_t display, float brightness) {
    int32_t status = 0;
    Sim::transact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("displayServices.set")) {
            status = *code;
            tx.traceCall("DisplayServicesSetBrightness", std::to_string(display) + " " + std::to_string(brightness),
                         "status " + std::to_string(status));
            return;
        }
        if (!isOnlineBuiltIn(tx, display)) {
            status = -1;
            return;
        }
        // "displayServices.ignore": the call answers success, the panel keeps its level.
        if (!tx.takeFailure("displayServices.ignore")) brightnessMap(tx)[std::to_string(display)] = brightness;
        tx.traceCall("DisplayServicesSetBrightness", std::to_string(display) + " " + std::to_string(brightness), "0");
    });
    return status;
}

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

struct Library {
    bool symbolsPresent = true;
};

Handle open(const std::string& path) {
    if (path != libraryPath) return nullptr;
    bool failed = false, noSymbols = false;
    Sim::transact([&](Sim::Transaction& tx) {
        failed = tx.takeFailure("displayServices.load").has_value();
        noSymbols = tx.takeFailure("displayServices.symbols").has_value();
    });
    if (failed) return nullptr;
    return new Library{!noSymbols};
}

void* symbol(Handle handle, const std::string& name) {
    if (!handle || !handle->symbolsPresent) return nullptr;
    if (name == "DisplayServicesGetBrightness") return reinterpret_cast<void*>(&getBrightness);
    if (name == "DisplayServicesSetBrightness") return reinterpret_cast<void*>(&setBrightness);
    return nullptr;
}

void close(Handle handle) { delete handle; }

float currentBrightness(uint32_t display) {
    float value = defaultBrightness;
    Sim::transact([&](Sim::Transaction& tx) {
        auto& map = brightnessMap(tx);
        const std::string key = std::to_string(display);
        if (map.contains(key)) value = map[key].get<float>();
    });
    return value;
}

void setCurrentBrightness(uint32_t display, float brightness) {
    Sim::transact([&](Sim::Transaction& tx) { brightnessMap(tx)[std::to_string(display)] = brightness; });
}

}  // namespace DisplayServices
