/*
 * Creates, releases and lists the power assertions kept in the machine's state. Both public create
 * calls end in createAssertion, which checks the properties before it opens a transaction and
 * stores them with the calling process as owner. Release then compares that owner with its own
 * caller, and the listing groups entries by the owner's pid. Result codes start as kIOReturnError,
 * which is what the caller gets if the transaction body never runs.
 */
#include "Platform/IOKit/PowerAssertions.h"

#include "Platform/Sim/Machine.h"

#include <cstdio>
#include <set>

namespace IOKit {

namespace {

bool knownType(const std::string& type) {
    // Allocated once and never freed, so the set is still usable while static destructors run at
    // exit.
    static const auto& types = *new std::set<std::string>{
        "PreventUserIdleSystemSleep", "PreventUserIdleDisplaySleep", "PreventSystemSleep", "NoIdleSleepAssertion",
        "NoDisplaySleepAssertion",    "UserIsActive",                "DisplayWake",        "BackgroundTask",
        "NetworkClientActive",        "ApplePushServiceTask",        "InteractivePushServiceTask", "SoftwareUpdateTask",
        "InternalPreventSleep",       "PreventDiskIdle",
    };
    return types.count(type) > 0;
}

std::string hexID(IOPMAssertionID id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

IOReturn createAssertion(const CFDictionary& properties, IOPMAssertionID* assertionID, const char* call);

}  // namespace

IOReturn IOPMAssertionCreateWithProperties(const CFDictionary& properties, IOPMAssertionID* assertionID) {
    return createAssertion(properties, assertionID, "IOPMAssertionCreateWithProperties");
}

IOReturn IOPMAssertionCreateWithName(const std::string& type, IOPMAssertionLevel level, const std::string& name, IOPMAssertionID* assertionID) {
    // The pairs become one JSON object, so this path gets the same checks as the other: a level of
    // 300 is refused there.
    return createAssertion(CFDictionary{{kIOPMAssertionTypeKey, type}, {kIOPMAssertionNameKey, name}, {kIOPMAssertionLevelKey, level}},
                           assertionID, "IOPMAssertionCreateWithName");
}

namespace {

IOReturn createAssertion(const CFDictionary& properties, IOPMAssertionID* assertionID, const char* call) {
    // Cleared before the checks, so a failed create leaves 0 and not an old id.
    if (assertionID) *assertionID = 0;
    if (!assertionID || !properties.is_object()) return kIOReturnBadArgument;
    // A copy, because the default level may be added and the caller's dictionary is const.
    CFDictionary props = properties;
    auto type = props.find(kIOPMAssertionTypeKey);
    auto name = props.find(kIOPMAssertionNameKey);
    // The string test must come before knownType: converting another JSON type to std::string
    // throws.
    if (type == props.end() || !type->is_string() || !knownType(*type)) return kIOReturnBadArgument;
    if (name == props.end() || !name->is_string()) return kIOReturnBadArgument;
    if (!props.contains(kIOPMAssertionLevelKey)) props[kIOPMAssertionLevelKey] = kIOPMAssertionLevelOn;
    auto& level = props[kIOPMAssertionLevelKey];
    // 0 and 255 pass; -1, 256 and 12.5 are refused.
    if (!level.is_number_integer() || level.get<int64_t>() < 0 || level.get<int64_t>() > 255) return kIOReturnBadArgument;

    IOReturn rc = kIOReturnError;
    std::string detail = props[kIOPMAssertionTypeKey].get<std::string>() + " \"" + props[kIOPMAssertionNameKey].get<std::string>() +
                         "\" level " + std::to_string(level.get<int64_t>());
    Sim::transact([&](Sim::Transaction& tx) {
        // Asked before an id is drawn, so a create that fails here uses up no id.
        if (auto code = tx.takeFailure("assertion.create")) {
            rc = *code;
            tx.traceCall(call, detail, ioReturnName(rc));
            return;
        }
        IOPMAssertionID id = tx.state.nextAssertionID++;
        tx.state.assertions.push_back({id, tx.caller(), props, tx.wallSeconds()});
        *assertionID = id;
        rc = kIOReturnSuccess;
        tx.traceCall(call, detail + " -> " + hexID(id), ioReturnName(rc));
    });
    return rc;
}

}  // namespace

IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID) {
    IOReturn rc = kIOReturnError;
    Sim::transact([&](Sim::Transaction& tx) {
        auto& list = tx.state.assertions;
        auto it = std::find_if(list.begin(), list.end(), [&](auto& a) { return a.id == assertionID; });
        // The failure point wins over the lookup. An id owned by another process gets the same
        // answer as an unknown one, and nothing is erased.
        if (auto code = tx.takeFailure("assertion.release")) {
            rc = *code;
        } else if (it == list.end() || !(it->owner.process == tx.caller().process)) {
            rc = kIOReturnNotFound;
        } else {
            list.erase(it);
            rc = kIOReturnSuccess;
        }
        tx.traceCall("IOPMAssertionRelease", hexID(assertionID), ioReturnName(rc));
    });
    return rc;
}

IOReturn IOPMCopyAssertionsByProcess(std::map<int32_t, CFValue>* assertionsByPID) {
    if (!assertionsByPID) return kIOReturnBadArgument;
    // Emptied first, so a failed listing leaves no entries from an earlier call.
    assertionsByPID->clear();
    IOReturn rc = kIOReturnError;
    Sim::transact([&](Sim::Transaction& tx) {
        if (auto code = tx.takeFailure("assertion.list")) {
            rc = *code;
            return;
        }
        for (auto& a : tx.state.assertions) {
            CFDictionary entry = a.properties;
            // Written after the copy, so the real owner replaces whatever the creator put under
            // these two keys.
            entry[kIOPMAssertionPIDKey] = a.owner.process.pid;
            entry[kIOPMAssertionProcessNameKey] = a.owner.name;
            // The first assertion of a pid creates a null value here, which becomes an array; two
            // assertions of pid 40 give one array of two.
            auto& list = (*assertionsByPID)[a.owner.process.pid];
            if (!list.is_array()) list = CFValue::array();
            list.push_back(std::move(entry));
        }
        rc = kIOReturnSuccess;
    });
    return rc;
}

}  // namespace IOKit
