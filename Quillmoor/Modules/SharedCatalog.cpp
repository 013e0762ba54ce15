// The modules layer knows the built-in list and hands its catalog to the
// framework, which holds it for every layer above.
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

namespace {
ModuleCatalog builtInModuleCatalog() { return ModuleCatalog::assemble(makeBuiltInModules()); }
}  // namespace

void installBuiltInModuleCatalog() { ModuleCatalog::install(builtInModuleCatalog()); }

void installBuiltInModuleCatalogOnFirstRead() { ModuleCatalog::installOnFirstRead(builtInModuleCatalog); }
