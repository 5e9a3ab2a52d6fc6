#include "KivDesktop/Voice/RecordingState.h"

namespace kiv::desktop {

void RecordingState::setHideChrome(bool value)
{
    if (value == m_hideChrome)
        return;
    m_hideChrome = value;
    Q_EMIT hideChromeChanged();
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_RecordingState.cpp"
