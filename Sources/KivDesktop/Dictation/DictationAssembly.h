#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"

#include <memory>

namespace kiv::dictation {
class TranscriptionMode;
}
namespace kiv::voice {
class TTSManager;
}

namespace kiv::desktop {

// Dictation in the desktop's own chat: the mode sees the user's text of
// every turn from the desktop before a model is asked, through the brain's
// interceptor slot, and keeps each dictated note under <data>/notes. The
// closing line is said by the voice layer's speaker. The slot is emptied
// when the program quits.
class DictationAssembly {
public:
    DictationAssembly(DesktopCore& core, voice::TTSManager& speaker);
    ~DictationAssembly();
    DictationAssembly(const DictationAssembly&) = delete;
    DictationAssembly& operator=(const DictationAssembly&) = delete;

    dictation::TranscriptionMode& mode() { return *m_mode; }
    // What the walkie-talkie asks of the mode before it relays a line.
    std::function<TranscriptionOutcome(const std::string& line)> walkieTalkieTranscription();

private:
    DesktopCore& m_core;
    std::shared_ptr<dictation::TranscriptionMode> m_mode;
};

} // namespace kiv::desktop
