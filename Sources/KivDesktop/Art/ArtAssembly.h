#pragma once

#include "KivDesktop/Art/MicrophoneConsent.h"
#include "KivDesktop/Core/DesktopCore.h"

#include <functional>
#include <memory>
#include <vector>

class QQuickWindow;

namespace kiv::desktop {

class OnDemandArtRenderer;

// The art renderers in the desktop: the port the brain's art tools render
// through, whose web-view renderer is opened on the first render, and the
// user's microphone decision that live scenes follow.
class ArtAssembly {
public:
    explicit ArtAssembly(DesktopCore& core);
    ~ArtAssembly();
    ArtAssembly(const ArtAssembly&) = delete;
    ArtAssembly& operator=(const ArtAssembly&) = delete;

    OnDemandArtRenderer& renderer() { return *m_renderer; }
    MicrophoneConsent& microphone() { return m_microphone; }

    static constexpr const char* kQuestionQml = "qrc:/Kiv/Desktop/MicrophoneQuestion.qml";

private:
    // Shows the microphone question, or joins the one already open.
    void askAboutTheMicrophone(std::function<void(bool allowed)> answer);
    void questionAnswered();

    DesktopCore& m_core;
    std::unique_ptr<QQuickWindow> m_question;
    std::vector<std::function<void(bool)>> m_waitingForAnswer;
    std::unique_ptr<MediaPermission> m_ownPermission;
    MicrophoneConsent m_microphone;
    std::shared_ptr<OnDemandArtRenderer> m_renderer;
};

} // namespace kiv::desktop
