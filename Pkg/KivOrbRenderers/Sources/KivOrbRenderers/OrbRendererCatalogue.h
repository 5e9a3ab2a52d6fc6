#pragma once

#include "KivOrbRenderers/OrbAnimation.h"
#include "KivTheme/OrbRendererRegistry.h"

#include <vector>

namespace kiv::orbs {

// The canvas renderers of this library, each with its component
// (qrc:/qt/qml/Kiv/OrbRenderers/<file>) and its make function.
const std::vector<OrbRendererKind>& orbRendererKinds();

// The kind `OrbRendererItem.renderer` names: one of this library's, or one
// added with `addOrbRendererKind` (main thread only, before it is shown).
const OrbRendererKind* findOrbRendererKind(const QString& name);
void addOrbRendererKind(OrbRendererKind kind);

// The theme registry's entry for a kind: its component, and a snapshot that
// draws one inactive frame of it at the orb environment's current time.
theme::OrbRenderer orbRendererEntry(const OrbRendererKind& kind);

// Puts every canvas renderer of this library into `registry` by name.
void installOrbRenderers(theme::OrbRendererRegistry& registry);

} // namespace kiv::orbs
