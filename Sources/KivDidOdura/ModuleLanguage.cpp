#include "KivDidOdura/ModuleLanguage.h"

namespace kiv::didodura::language {

std::string entryDeclarationFor(std::string_view symbol)
{
    return "extern \"C\" KIV_MODULE_EXPORT int32_t " + std::string(symbol) + "()";
}

} // namespace kiv::didodura::language
