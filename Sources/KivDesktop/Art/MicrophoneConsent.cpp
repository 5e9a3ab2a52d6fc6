/*
 * Combines two answers into one microphone status: what the system said, held in memory, and what
 * the user chose, kept in the settings. Reading the status asks no one; ensuring it first asks the
 * system, then the user if nothing is stored, and saves the choice.
 */
#include "KivDesktop/Art/MicrophoneConsent.h"

#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivUserDefaults/UserDefaults.h"

#include <utility>

namespace kiv::desktop {

namespace {

constexpr std::string_view kAuthorized = "authorized";
constexpr std::string_view kDenied = "denied";

} // namespace

MicrophoneConsent::MicrophoneConsent(defaults::UserDefaults& settings, MediaPermission& system, Asker asker)
    : m_settings(settings)
    , m_system(system)
    , m_asker(std::move(asker))
    , m_systemAllows(std::make_shared<std::optional<bool>>())
{
}

// Not as this is made: the program's start asks for nothing, and the
// first run's own microphone step stays the one question there.
void MicrophoneConsent::askTheSystemOnce()
{
    if (std::exchange(m_askedSystem, true))
        return;
    // The callback holds the shared slot and not this object, so a late answer has somewhere to
    // go.
    m_system.requestAudioAccess([heard = m_systemAllows](bool granted) { *heard = granted; });
}

art::MicrophoneStatus MicrophoneConsent::currentStatus() const
{
    // Only a system no counts here; while its answer is pending, the stored choice decides.
    if (m_systemAllows->has_value() && !**m_systemAllows)
        return art::MicrophoneStatus::restricted;
    auto stored = m_settings.stringForKey(kKey);
    if (!stored)
        return art::MicrophoneStatus::notDetermined;
    // A stored value other than "authorized" reads as denied.
    return *stored == kAuthorized ? art::MicrophoneStatus::authorized : art::MicrophoneStatus::denied;
}

void MicrophoneConsent::ensureMicrophone(std::function<void(art::MicrophoneStatus)> answer)
{
    askTheSystemOnce();
    auto status = currentStatus();
    // With no asker, an undecided status is handed back as it is and nothing is stored.
    if (status != art::MicrophoneStatus::notDetermined || !m_asker) {
        answer(status);
        return;
    }
    m_asker([this, answer = std::move(answer)](bool allowed) {
        (void)m_settings.setString(kKey, allowed ? kAuthorized : kDenied);
        answer(allowed ? art::MicrophoneStatus::authorized : art::MicrophoneStatus::denied);
    });
}

} // namespace kiv::desktop
