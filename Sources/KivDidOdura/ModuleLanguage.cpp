/*
 * Composes the declaration and the error text for an entry symbol, so a message about a missing
 * entry quotes the declaration the bundle must contain.
 */
#include "KivDidOdura/ModuleLanguage.h"

namespace kiv::didodura::language {

std::string entryDeclarationFor(std::string_view symbol)
{
    return "extern \"C\" KIV_MODULE_EXPORT int32_t " + std::string(symbol) + "()";
}

std::string entryPointMissingText(std::string_view symbol)
{
    std::string name(symbol);
    return "Entry point '" + name + "' not found in module dylib. Bundle must declare " + entryDeclarationFor(symbol)
        + " so that the library exports '" + name + "'.";
}

} // namespace kiv::didodura::language
