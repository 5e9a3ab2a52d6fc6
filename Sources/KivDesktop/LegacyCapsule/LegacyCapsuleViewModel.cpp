/*
 * Carries edits and actions from the view into one capsule model and announces them with a single
 * `changed` signal. The text setters write straight into the model's manifest, and the list
 * getters rebuild their rows from it at each read, so nothing here has to be kept in step. Peers
 * take a longer way: the request goes out through the callback given at construction, and the
 * model changes only once the answer is back.
 */
#include "LegacyCapsuleViewModel.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace kiv::capsule {

namespace {

constexpr std::size_t kShownSnapshots = 5;

} // namespace

// Members are initialised in the order the class declares them, so `m_path` copies the path before
// `m_model` takes it by move. The other way round, `m_path` would read a moved-from string.
LegacyCapsuleViewModel::LegacyCapsuleViewModel(std::string path, AskPeers askPeers, QObject* parent)
    : QObject(parent)
    , m_path(QString::fromStdString(path))
    , m_model(std::move(path))
    , m_askPeers(std::move(askPeers))
{
}

void LegacyCapsuleViewModel::setName(const QString& text)
{
    m_model.editableManifest().name = text.toStdString();
    Q_EMIT changed();
}

void LegacyCapsuleViewModel::setBaseModel(const QString& text)
{
    m_model.editableManifest().baseModel = text.toStdString();
    Q_EMIT changed();
}

void LegacyCapsuleViewModel::setThreshold(const QString& text)
{
    m_model.editableManifest().replication.threshold = text.toStdString();
    Q_EMIT changed();
}

void LegacyCapsuleViewModel::setNewHeirName(const QString& text)
{
    m_model.newHeirName = text.toStdString();
    Q_EMIT changed();
}

QVariantList LegacyCapsuleViewModel::heirs() const
{
    QVariantList rows;
    for (const auto& heir : m_model.manifest().heirs)
        rows.push_back(QVariantMap { { "id", qs(heir.id) }, { "name", qs(heir.name) }, { "role", qs(heir.role) }, { "recoveryShare", heir.recoveryShare } });
    return rows;
}

QVariantList LegacyCapsuleViewModel::artifacts() const
{
    QVariantList rows;
    for (const auto& artifact : m_model.manifest().artifacts)
        rows.push_back(QVariantMap { { "id", qs(artifact.id) }, { "title", qs(artifact.title) }, { "detail", qs(artifact.detail) }, { "required", artifact.required } });
    return rows;
}

// Shows the first entries in stored order, without sorting: seven sealed snapshots give five rows,
// three give three.
QVariantList LegacyCapsuleViewModel::snapshots() const
{
    QVariantList rows;
    const auto& sealed = m_model.manifest().sealedSnapshots;
    for (std::size_t at = 0; at < std::min(sealed.size(), kShownSnapshots); ++at)
        rows.push_back(QVariantMap { { "id", qs(sealed[at].id) }, { "digest", qs(sealed[at].manifestDigest) },
            { "createdAt", qs(time::iso8601(sealed[at].createdAt)) }, { "peerCount", static_cast<int>(sealed[at].peerCount) } });
    return rows;
}

// A peer without a Tailscale address gets an empty text, so the row has the key either way.
QVariantList LegacyCapsuleViewModel::peers() const
{
    QVariantList rows;
    for (const auto& peer : m_model.meshPeers())
        rows.push_back(QVariantMap { { "nodeID", qs(peer.nodeID) }, { "label", qs(peer.label) }, { "tailscale", qs(peer.tailscaleHostPort.value_or("")) } });
    return rows;
}

void LegacyCapsuleViewModel::refreshMesh()
{
    // With no way to ask, the model is refreshed at once with an empty list, and the view is still
    // told.
    if (!m_askPeers) {
        m_model.refreshMesh({});
        Q_EMIT changed();
        return;
    }
    // The answer may arrive after this object is destroyed. QPointer then reads null and the
    // answer is dropped; a plain `this` would dangle.
    m_askPeers([self = QPointer(this)](CapsuleModel::Peers peers) {
        if (!self)
            return;
        self->m_model.refreshMesh(std::move(peers));
        Q_EMIT self->changed();
    });
}

// Takes the name from the model's own draft, as `setNewHeirName` left it, and signals only when
// the model reports that it added an heir.
void LegacyCapsuleViewModel::addHeir()
{
    if (m_model.addHeir(m_model.newHeirName))
        Q_EMIT changed();
}

void LegacyCapsuleViewModel::sealSnapshot()
{
    m_model.sealSnapshot();
    Q_EMIT changed();
}

} // namespace kiv::capsule
