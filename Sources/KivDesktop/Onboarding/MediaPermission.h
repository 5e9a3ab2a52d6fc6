#pragma once

#include "KivBase/MainQueue.h"

#include <functional>

class QObject;

namespace kiv::desktop {

// The system's answer to whether the program may capture sound.
class MediaPermission {
public:
    virtual ~MediaPermission() = default;
    // Asks once; `answer` hears the decision later, on any thread.
    virtual void requestAudioAccess(std::function<void(bool granted)> answer) = 0;
    // Whether a sound server answers at all, so a refusal can say whether
    // a microphone or the server itself is missing. Main thread.
    virtual bool soundServerAnswers() const { return true; }
    // `changed` hears, on the main thread and while `context` lives, that
    // the system's sound devices came or went: a refusal read before may
    // no longer hold.
    virtual void watchDevices(QObject& /*context*/, std::function<void()> /*changed*/) { }
};

// Linux keeps no decision on capture access: access stands granted while
// the system has a sound input to capture from, and is denied without one.
// The answer comes later on the main queue, as a system's prompt would.
class SoundInputPermission final : public MediaPermission {
public:
    explicit SoundInputPermission(MainQueue& mainQueue)
        : m_mainQueue(mainQueue)
    {
    }

    void requestAudioAccess(std::function<void(bool granted)> answer) override;
    // A server with no devices still offers its own output; no output at
    // all means no server answered.
    bool soundServerAnswers() const override;
    void watchDevices(QObject& context, std::function<void()> changed) override;

private:
    MainQueue& m_mainQueue;
};

} // namespace kiv::desktop
