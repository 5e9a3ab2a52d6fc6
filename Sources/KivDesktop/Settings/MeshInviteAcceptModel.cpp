/*
 * Puts a Qt face on the invite panel and adds the state of the camera scanner. Typed, pasted and
 * scanned text all end in the panel's setRawInvite, and the panel's changed callback becomes the
 * one signal behind the invite, preview, error, status and accepting properties. The scanner's two
 * values have a signal of their own and are kept here, not in the panel.
 */
#include "KivSettings/MeshInviteAcceptModel.h"

#include "KivSettings/SectionWorker.h"
#include "KivSettingsCore/MeshRelays.h"

#include <QVariantMap>

namespace kiv::settings {

MeshInviteAcceptModel::MeshInviteAcceptModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The lambdas below capture these references, which name the queue and worker themselves, so
    // they stay good after the constructor returns.
    auto& mainQueue = m_services.mainQueue;
    auto& worker = m_services.worker;
    auto relayAllowed = m_services.relayAllowed;
    // With no rule given for relays, a URL only has to pass isValidRelayURL.
    if (!relayAllowed)
        relayAllowed = [](const std::string& url) { return isValidRelayURL(url); };
    m_panel = std::make_unique<MeshInviteAccept>(MeshInviteAccept::Services {
        .verifier = m_services.verifier,
        .hook = m_services.hook,
        .offMain = [&worker](std::function<void()> job) { worker.run(std::move(job)); },
        .onMain = [&mainQueue](std::function<void()> job) { mainQueue.post(std::move(job)); },
        .wallClock = m_services.wallClock,
        .relayAllowed = std::move(relayAllowed),
        .changed = [this] { Q_EMIT changed(); } });
}

MeshInviteAcceptModel::~MeshInviteAcceptModel()
{
    *m_alive = false;
}

QString MeshInviteAcceptModel::rawInvite() const
{
    return QString::fromStdString(m_panel->rawInvite());
}

QVariantList MeshInviteAcceptModel::previewRows() const
{
    QVariantList rows;
    for (const auto& [label, value] : m_panel->previewRows(m_services.wallClock()))
        rows.append(QVariantMap { { "label", QString::fromStdString(label) }, { "value", QString::fromStdString(value) } });
    return rows;
}

bool MeshInviteAcceptModel::hasPreview() const
{
    return m_panel->preview().has_value();
}

QString MeshInviteAcceptModel::error() const
{
    return QString::fromStdString(m_panel->error().value_or(""));
}

QString MeshInviteAcceptModel::status() const
{
    return QString::fromStdString(m_panel->status().value_or(""));
}

bool MeshInviteAcceptModel::accepting() const
{
    return m_panel->accepting();
}

void MeshInviteAcceptModel::edit(const QString& text)
{
    // Text the panel already holds is not set again.
    if (text.toStdString() != m_panel->rawInvite())
        m_panel->setRawInvite(text.toStdString());
}

void MeshInviteAcceptModel::paste()
{
    // A null string means there is nothing to paste and leaves the field alone; an empty but
    // non-null one is set as it is.
    auto text = m_services.clipboardText ? m_services.clipboardText() : QString();
    if (!text.isNull())
        m_panel->setRawInvite(text.toStdString());
}

void MeshInviteAcceptModel::clear()
{
    m_panel->clear();
}

void MeshInviteAcceptModel::accept()
{
    m_panel->accept();
}

void MeshInviteAcceptModel::scanned(const QString& text)
{
    // The scanner closes before the text is set, so cameraChanged comes ahead of whatever the new
    // invite signals.
    setScannerOpen(false);
    m_panel->setRawInvite(text.toStdString());
}

void MeshInviteAcceptModel::refreshCameraStatus()
{
    // Linux has no camera permission to ask: a camera that is there may be used.
    auto status = m_services.hasCamera && m_services.hasCamera() ? QStringLiteral("authorized") : QStringLiteral("denied");
    if (status == m_cameraStatus)
        return;
    m_cameraStatus = status;
    // Losing the camera closes an open scanner too, and the single signal below covers both
    // values.
    if (status != QLatin1String("authorized"))
        m_scannerOpen = false;
    Q_EMIT cameraChanged();
}

void MeshInviteAcceptModel::setScannerOpen(bool open)
{
    // Opening needs the "authorized" status. As the status starts out "unknown", a request before
    // the first refreshCameraStatus comes to nothing, while closing works in every state.
    open = open && m_cameraStatus == QLatin1String("authorized");
    if (open == m_scannerOpen)
        return;
    m_scannerOpen = open;
    Q_EMIT cameraChanged();
}

} // namespace kiv::settings
