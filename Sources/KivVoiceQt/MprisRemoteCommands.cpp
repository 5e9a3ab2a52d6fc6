/*
 * Publishes the program on D-Bus as a media player so that desktop media keys can reach the voice
 * conversation. The constructor attaches two adaptors, exports the object and claims a service
 * name; the player adaptor's slots then all run command(), which calls the handler if one is set.
 * The destructor withdraws the name and the object.
 */
#include "KivVoiceQt/MprisRemoteCommands.h"

#include "KivBase/KIVLog.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>

namespace kiv::voice {

namespace {

// The player's root interface: a name and nothing it can do to the window.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)

public:
    explicit MprisRootAdaptor(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QString identity() const { return QStringLiteral("Kiv"); }
    bool no() const { return false; }

public Q_SLOTS:
    void Raise() { }
    void Quit() { }
};

// The player interface: the three commands the voice conversation answers.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanControl READ yes)

public:
    MprisPlayerAdaptor(MprisRemoteCommands& commands, QObject* parent)
        : QDBusAbstractAdaptor(parent)
        , m_commands(commands)
    {
    }
    // A constant, so the desktop is not told whether a conversation is running.
    QString playbackStatus() const { return QStringLiteral("Stopped"); }
    bool yes() const { return true; }

public Q_SLOTS:
    // All three commands end in the same call without an argument, so the handler cannot tell
    // which key was pressed.
    void Play() { m_commands.command(); }
    void Pause() { m_commands.command(); }
    void PlayPause() { m_commands.command(); }

private:
    MprisRemoteCommands& m_commands;
};

} // namespace

MprisRemoteCommands::MprisRemoteCommands(QObject* parent)
    : MprisRemoteCommands(QDBusConnection::sessionBus(), parent)
{
}

// The process id in the name keeps two running instances from claiming the same one.
MprisRemoteCommands::MprisRemoteCommands(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_serviceName(QStringLiteral("org.mpris.MediaPlayer2.kiv.instance%1").arg(QCoreApplication::applicationPid()))
{
    if (!m_bus.isConnected()) {
        // Not news at the default level: the line is for whoever asks why media keys do nothing.
        base::KIVLog::debug("no session bus — headphone and media keys are not handled", VoiceEngine::kLogSubsystem);
        return;
    }
    // Adaptors must be children of the exported object and exist before registerObject; as
    // children they are also deleted with it.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(*this, this);
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // player already there.
    m_registered = m_bus.registerObject(QString::fromLatin1(kObjectPath), this) && m_bus.registerService(m_serviceName);
    if (!m_registered)
        base::KIVLog::info("the media player could not be registered on the session bus — headphone and media keys are not handled",
            VoiceEngine::kLogSubsystem);
}

MprisRemoteCommands::~MprisRemoteCommands()
{
    if (!m_registered)
        return;
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

void MprisRemoteCommands::command()
{
    // Keys pressed before a handler is set are ignored.
    if (m_handler)
        m_handler();
}

} // namespace kiv::voice

#include "MprisRemoteCommands.moc"

#include "moc_MprisRemoteCommands.cpp"
