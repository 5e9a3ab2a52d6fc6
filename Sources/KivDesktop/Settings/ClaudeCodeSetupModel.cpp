/*
 * Presents a shared installer to QML: phase, status line and path are read from the installer on
 * each call, and its change callback becomes the `changed` signal. The model remembers just the
 * last phase it saw, to tell when ready is newly reached.
 */
#include "KivSettings/ClaudeCodeSetupModel.h"

namespace kiv::settings {

namespace {

using Phase = ClaudeCodeInstaller::Phase;

const char* nameOf(Phase phase)
{
    switch (phase) {
    case Phase::checking:
        return "checking";
    case Phase::notInstalled:
        return "notInstalled";
    case Phase::installing:
        return "installing";
    case Phase::needsLogin:
        return "needsLogin";
    case Phase::loggingIn:
        return "loggingIn";
    case Phase::ready:
        return "ready";
    case Phase::failed:
        return "failed";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a phase left unnamed.
    return "checking";
}

} // namespace

ClaudeCodeSetupModel::ClaudeCodeSetupModel(std::shared_ptr<ClaudeCodeInstaller> installer, QObject* parent)
    : QObject(parent)
    , m_installer(std::move(installer))
    , m_shownPhase(m_installer->phase())
{
    // The phase is exchanged before signalling, so `previous` is what was shown before: checking
    // to ready emits both signals, ready to ready only `changed`. An installer already ready at
    // construction does not emit `becameReady` for that.
    m_installer->setOnChange([this] {
        auto previous = std::exchange(m_shownPhase, m_installer->phase());
        Q_EMIT changed();
        if (m_shownPhase == Phase::ready && previous != Phase::ready)
            Q_EMIT becameReady();
    });
}

ClaudeCodeSetupModel::~ClaudeCodeSetupModel()
{
    // Background jobs can keep the installer alive after this model, and the callback holds a raw
    // `this`, so it is removed first.
    m_installer->setOnChange({});
    m_installer->cancel();
}

QString ClaudeCodeSetupModel::phase() const { return QString::fromLatin1(nameOf(m_installer->phase())); }

QString ClaudeCodeSetupModel::statusText() const
{
    switch (m_installer->phase()) {
    case Phase::checking:
        return QStringLiteral("Checking your system…");
    case Phase::notInstalled:
        return QStringLiteral("Claude Code isn't installed yet.");
    case Phase::installing:
        return QStringLiteral("Installing Claude Code…");
    case Phase::needsLogin:
        return QStringLiteral("Installed. Sign in with your Claude subscription.");
    case Phase::loggingIn:
        return QStringLiteral("Finish the login in the Terminal window we opened…");
    case Phase::ready:
        return QStringLiteral("Claude Code is connected.");
    case Phase::failed:
        return QString::fromStdString(m_installer->failure());
    }
    return {};
}

QString ClaudeCodeSetupModel::resolvedPath() const { return QString::fromStdString(m_installer->resolvedPath().value_or("")); }

} // namespace kiv::settings
