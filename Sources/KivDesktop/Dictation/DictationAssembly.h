#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"

#include <QObject>

#include <memory>

namespace kiv::dictation {
class TranscriptionMode;
}
namespace kiv::voice {
class TTSManager;
}

namespace kiv::desktop {

// Whether a note is being dictated, for the workbench's line that says so;
// main thread.
class DictationStatus final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void activeChanged();

private:
    bool m_active { false };
};

// Dictation in the desktop's own chat: the mode sees the user's text of
// every turn from the desktop before a model is asked, through the brain's
// interceptor slot, and keeps each dictated note under <data>/notes. The
// closing line is said by the voice layer's speaker. The slot is emptied
// when the program quits. Its status is the QML context's "dictation".
class DictationAssembly {
public:
    DictationAssembly(DesktopCore& core, voice::TTSManager& speaker);
    ~DictationAssembly();
    DictationAssembly(const DictationAssembly&) = delete;
    DictationAssembly& operator=(const DictationAssembly&) = delete;

    dictation::TranscriptionMode& mode() { return *m_mode; }
    DictationStatus& status() { return *m_status; }
    // What the walkie-talkie asks of the mode before it relays a line.
    std::function<TranscriptionOutcome(const std::string& line)> walkieTalkieTranscription();

private:
    DesktopCore& m_core;
    std::shared_ptr<dictation::TranscriptionMode> m_mode;
    std::shared_ptr<DictationStatus> m_status;
};

} // namespace kiv::desktop
