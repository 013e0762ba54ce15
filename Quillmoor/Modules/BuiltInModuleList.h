#pragma once
// The built-in modules as the application meets them: their descriptors in
// catalog order, and their runtimes in the hub's order.

#include "Quillmoor/ModuleFramework/ModuleDescriptor.h"
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include <memory>
#include <vector>

class ModuleHost;
class ModuleRuntime;

// Made once, on first use; catalog order.
const std::vector<ModuleDescriptor>& builtInModuleDescriptors();

// Their catalog entries, made anew on each call, in catalog order.
std::vector<QuillModule> makeBuiltInModules();

// The stored-key migrations their descriptors declare, in catalog order,
// without making the descriptors: the launch runs them before its status
// item is up, and the descriptors are most of what making the catalog costs.
std::vector<void (*)(Preferences::Defaults&)> builtInStoredKeyMigrations();

// Hands the framework the catalog of these entries (`ModuleCatalog::shared()`
// from then on). A program calls it once at start, before anything reads the
// catalog.
void installBuiltInModuleCatalog();
// The same, made when something first reads it (the application's launch).
void installBuiltInModuleCatalogOnFirstRead();

// What the hub's order is made from: each runtime's module identifier and
// declared order, in catalog order, the user-defined modules' runtime last
// (as userModulesRuntimeID). hubOrder() of it is the hub's order.
std::vector<HubOrderEntry> builtInHubOrderEntries();

// Every runtime once, the user-defined modules' one among them, in the order
// the hub creates them, delivers every event to them and asks them; made anew
// on each call. Each error in the declared order is logged as "module order: …".
std::vector<std::shared_ptr<ModuleRuntime>> makeModuleRuntimes(std::weak_ptr<ModuleHost> host);
// The same runtimes, each with the kinds of core step its descriptor joins,
// as the hub takes them.
std::vector<ModuleRuntimeHub::Entry> makeModuleHubEntries(std::weak_ptr<ModuleHost> host);
