/*
 * Builds the capability text from a fixed choice of rows and the compact constitution tail, and
 * passes on the shared stripping patterns unchanged.
 */
#include "KivMemory/ConfabulationGuard.h"

#include "KivConfabulation/CapabilityBoundary.h"
#include "KivConfabulation/GuardTexts.h"

namespace kiv::memory::confabulationguard {

namespace {

namespace capability = confabulation::capability;

const capability::CapabilityRow* const kRows[] = {
    &capability::web, &capability::files, &capability::system, &capability::code, &capability::zen, &capability::images,
    &capability::vision, &capability::memory, &capability::meshKIV, &capability::audio, &capability::video,
};

} // namespace

std::string capabilityBoundary(const confabulation::ToolSet& availableTools, int /*accessLevel*/)
{
    // The access level stays out of this call, so two calls with the same tool set hand over the
    // same input whatever the level.
    return capability::build(availableTools, kRows, confabulation::texts::compactConstitutionTail());
}

std::span<const text::PatternSource> streamingStripPatterns()
{
    return confabulation::texts::streamingStripPatterns();
}

} // namespace kiv::memory::confabulationguard
