#pragma once

#include "KivVoice/VoiceEngine.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace kiv::voice {

// Headphone and media keys on Linux: the program appears on the session bus
// as an MPRIS media player, and the desktop's media-key handling sends it
// Play, Pause and PlayPause, each of which calls the handler. Without a
// session bus there are no media keys: one info line says so. Main thread.
class MprisRemoteCommands final : public QObject, public RemoteCommandCenter {
    Q_OBJECT

public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    // Registers on `bus`, the session bus when none is given.
    explicit MprisRemoteCommands(QObject* parent = nullptr);
    MprisRemoteCommands(QDBusConnection bus, QObject* parent);
    ~MprisRemoteCommands() override;

    void setHandler(std::function<void()> onCommand) override { m_handler = std::move(onCommand); }
    bool isRegistered() const { return m_registered; }
    // "org.mpris.MediaPlayer2.kiv.instance<pid>".
    QString serviceName() const { return m_serviceName; }

    void command();

private:
    QDBusConnection m_bus;
    QString m_serviceName;
    bool m_registered { false };
    std::function<void()> m_handler;
};

} // namespace kiv::voice
