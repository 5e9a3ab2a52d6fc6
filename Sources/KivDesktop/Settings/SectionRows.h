#pragma once

#include "KivSettingsCore/SettingsEntries.h"

namespace kiv::settings {

// The texts every section's rows show, read from its QML file in the
// Settings module: the literal text, label and title of its items, and the
// shown strings of the SettingsText lists it lays out as rows. A section
// whose file is missing has no entry.
SectionRowTexts sectionRowTexts();

} // namespace kiv::settings
