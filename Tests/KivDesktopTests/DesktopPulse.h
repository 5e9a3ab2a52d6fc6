#pragma once

#include "../KivVoiceQtTests/PrivatePulseServer.h"

namespace kiv::desktop::test {

// The one private sound server of the desktop's test binary: Qt's audio
// layer reads its address once, at its first use in the process, so every
// suite that plays or records sound shares this one.
inline kiv::test::PrivatePulseServer& desktopPulse()
{
    static kiv::test::PrivatePulseServer server;
    return server;
}

} // namespace kiv::desktop::test
