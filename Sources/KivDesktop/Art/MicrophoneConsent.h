#pragma once

#include "KivArt/WebArtSetup.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::desktop {

class MediaPermission;

// Whether the user lets art pages hear the microphone: the decision stored
// under "kiv.art.microphone" (none yet, "authorized", "denied"), on top of
// the system's answer, asked the first time a page wants the microphone,
// which makes it restricted on a machine without a sound input. Main thread
// only.
class MicrophoneConsent {
public:
    static constexpr std::string_view kKey = "kiv.art.microphone";
    // Asks the user once; `answer` hears yes or no later, on the main thread.
    using Asker = std::function<void(std::function<void(bool allowed)> answer)>;

    MicrophoneConsent(defaults::UserDefaults& settings, MediaPermission& system, Asker asker);

    // The decision as it stands, asking no one.
    art::MicrophoneStatus currentStatus() const;
    // The same, except that an undecided user is asked first and the
    // answer kept; `answer` hears the status.
    void ensureMicrophone(std::function<void(art::MicrophoneStatus)> answer);

    static bool isUsable(art::MicrophoneStatus status) { return status == art::MicrophoneStatus::authorized; }

private:
    defaults::UserDefaults& m_settings;
    void askTheSystemOnce();

    MediaPermission& m_system;
    Asker m_asker;
    bool m_askedSystem { false };
    std::shared_ptr<std::optional<bool>> m_systemAllows;
};

} // namespace kiv::desktop
