// The modules layer knows the built-in list and hands its catalog to the
// framework, which holds it for every layer above.
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"

void installBuiltInModuleCatalog() { ModuleCatalog::install(ModuleCatalog::assemble(makeBuiltInModules())); }

void installBuiltInModuleCatalogOnFirstRead() {
    ModuleCatalog::installOnFirstRead([] { return ModuleCatalog::assemble(makeBuiltInModules()); });
}
