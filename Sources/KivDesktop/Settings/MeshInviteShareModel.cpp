/*
 * Mints invites through the mesh runtime and presents the latest one. A press of mint collects the
 * chosen relays, starts the runtime if it is not running, and then asks it for an invite; both
 * answers come back through the main queue before the state changes. The countdown getters compare
 * the invite's expiry with m_now, which moves on with each tick and each new invite, so they agree
 * with one another between ticks.
 */
#include "KivSettings/MeshInviteShareModel.h"

#include "KivSettings/MeshInviteQR.h"

#include <QVariantMap>

#include <algorithm>
#include <array>

namespace kiv::settings {

namespace {

using namespace std::chrono_literals;

// One entry of the picker. Its position in the table is the expiryIndex the views set.
struct ExpiryChoice {
    const char* label;
    std::chrono::seconds seconds;
};

// "Never" is a hundred years of 365 days; the invite carries that expiry.
constexpr std::array<ExpiryChoice, 6> kExpiryChoices { { { "30m", 1800s },
    { "1h", 3600s },
    { "24h", 86400s },
    { "7d", 604800s },
    { "30d", 2592000s },
    { "Never", 3153600000s } } };
// The position of "Never" in the table above, which has to follow any reordering, or the warning
// appears for another lifetime.
constexpr int kNeverIndex = 5;
constexpr auto kCopiedFeedback = 1500ms;

} // namespace

// The clock and the ticker use m_services, not the parameter, which has been moved from by then.
// This relies on m_services being declared before them.
MeshInviteShareModel::MeshInviteShareModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_now(m_services.wallClock())
    , m_ticker(m_services.scheduler, [this] { tick(); })
{
}

MeshInviteShareModel::~MeshInviteShareModel()
{
    *m_alive = false;
}

std::chrono::seconds MeshInviteShareModel::lifetime(int index)
{
    // An index out of range is pulled to the nearest end: -1 gives 30 minutes and 9 gives the
    // "Never" lifetime.
    return kExpiryChoices.at(static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(kExpiryChoices.size()) - 1))).seconds;
}

void MeshInviteShareModel::setShown(bool shown)
{
    if (!m_ticker.set(shown))
        return;
    Q_EMIT shownChanged();
    if (!shown)
        return;
    // The relays are read anew on each showing, so changed preferences turn up here and the
    // choices made on the card go back to the defaults.
    loadRelays();
    m_ticker.start();
}

void MeshInviteShareModel::loadRelays()
{
    m_relays = m_services.relays.load();
    m_selected.clear();
    for (const auto& entry : m_relays)
        if (entry.enabledByDefault)
            m_selected.insert(entry.id.text());
    Q_EMIT relaysChanged();
}

void MeshInviteShareModel::tick()
{
    m_now = m_services.wallClock();
    Q_EMIT countdownChanged();
}

QStringList MeshInviteShareModel::expiryLabels() const
{
    QStringList labels;
    for (const auto& choice : kExpiryChoices)
        labels.append(QString::fromLatin1(choice.label));
    return labels;
}

void MeshInviteShareModel::setExpiryIndex(int index)
{
    // Unlike lifetime, which clamps, this ignores an index outside the table and keeps the current
    // choice.
    if (index < 0 || index >= static_cast<int>(kExpiryChoices.size()) || index == m_expiryIndex)
        return;
    m_expiryIndex = index;
    Q_EMIT expiryIndexChanged();
}

QString MeshInviteShareModel::expiryWarning() const
{
    return m_expiryIndex == kNeverIndex ? QStringLiteral("Anyone holding this invite can add you until you mint a new one.") : QString();
}

QVariantList MeshInviteShareModel::relays() const
{
    QVariantList list;
    for (const auto& entry : m_relays)
        list.append(QVariantMap { { "id", QString::fromStdString(entry.id.text()) },
            { "label", QString::fromStdString(entry.label) },
            { "url", QString::fromStdString(entry.url) },
            { "selected", m_selected.contains(entry.id.text()) } });
    return list;
}

void MeshInviteShareModel::setRelaySelected(const QString& id, bool selected)
{
    // An id that matches no listed relay does no harm to the mint, which walks m_relays and only
    // looks ids up here.
    if (selected)
        m_selected.insert(id.toStdString());
    else
        m_selected.erase(id.toStdString());
    Q_EMIT relaysChanged();
}

void MeshInviteShareModel::mint()
{
    // One mint at a time: a further press is ignored until take has cleared the flag.
    if (m_minting)
        return;
    setMinting(true);
    // The last failure goes at once, while an earlier invite stays on show until a new one
    // replaces it.
    if (!m_status.isEmpty()) {
        m_status.clear();
        Q_EMIT statusChanged();
    }
    setCopied(false);
    auto label = m_services.hostName.isEmpty() ? QStringLiteral("Kiv Desktop") : m_services.hostName;
    std::vector<std::string> endpoints;
    // The endpoints are fixed at the press and follow the list's order, not the order of
    // selection. With nothing selected the list is empty and the mint still goes ahead.
    for (const auto& entry : m_relays)
        if (m_selected.contains(entry.id.text()))
            endpoints.push_back(entry.url);
    if (m_services.runtime->status() == MeshRuntimeApi::Status::running) {
        mintNow(label, std::move(endpoints));
        return;
    }
    // What the start achieved is not examined: a runtime still without an
    // identity answers the mint with no code.
    m_services.runtime->start([this, alive = m_alive, label, endpoints = std::move(endpoints)]() mutable {
        // The flag is tested inside the posted job, so a model destroyed while the job waits in
        // the queue mints nothing.
        m_services.mainQueue.post([this, alive, label = std::move(label), endpoints = std::move(endpoints)]() mutable {
            if (*alive)
                mintNow(std::move(label), std::move(endpoints));
        });
    });
}

void MeshInviteShareModel::mintNow(QString label, std::vector<std::string> endpoints)
{
    // The lifetime is looked up at this point, whereas label and endpoints were settled at the
    // press.
    m_services.runtime->mintInvite(label.toStdString(), std::move(endpoints), lifetime(m_expiryIndex), [this, alive = m_alive](MeshRuntimeApi::MintAnswer answer) {
        m_services.mainQueue.post([this, alive, answer = std::move(answer)]() mutable {
            if (*alive)
                take(std::move(answer));
        });
    });
}

void MeshInviteShareModel::take(MeshRuntimeApi::MintAnswer answer)
{
    // An answer without text counts as a failure, though it brings no reason to show.
    if (answer && !answer->text.empty()) {
        m_invite = std::move(*answer);
        // Built before inviteChanged, because the views read the QR source on that same signal.
        m_qrSource = inviteQRDataURL(QString::fromStdString(m_invite->text));
        Q_EMIT inviteChanged();
        // The last tick may be older than this invite, so the clock is read again for its first
        // countdown.
        m_now = m_services.wallClock();
        Q_EMIT countdownChanged();
    } else {
        auto reason = answer ? std::string() : answer.error().message;
        m_status = QString::fromUtf8(kMintFailure.data(), static_cast<qsizetype>(kMintFailure.size()));
        // A reason is appended after a space; without one the fixed sentence stands alone.
        if (!reason.empty())
            m_status += QLatin1Char(' ') + QString::fromStdString(reason);
        Q_EMIT statusChanged();
    }
    // Cleared last on both paths, so the outcome is already in place when the views see minting
    // end.
    setMinting(false);
}

void MeshInviteShareModel::setMinting(bool minting)
{
    if (minting == m_minting)
        return;
    m_minting = minting;
    Q_EMIT mintingChanged();
}

QString MeshInviteShareModel::inviteText() const
{
    return m_invite ? QString::fromStdString(m_invite->text) : QString();
}

QString MeshInviteShareModel::nodeLine() const
{
    if (!m_invite)
        return {};
    // The first 20 characters of the id, always followed by an ellipsis, even when the id is
    // shorter.
    return QStringLiteral("Node: ") + QString::fromStdString(m_invite->nodeID).left(20) + QChar(0x2026);
}

double MeshInviteShareModel::secondsLeft() const
{
    if (!m_invite)
        return 0;
    auto expiry = std::chrono::system_clock::time_point(std::chrono::seconds(m_invite->expiresAtEpoch));
    // Negative once the invite has expired: 10 seconds past the expiry gives -10. The text clamps
    // this to 0, while the tone and the symbol just test the sign.
    return std::chrono::duration<double>(expiry - m_now).count();
}

QString MeshInviteShareModel::countdownText() const
{
    return m_invite ? QString::fromStdString(formatInviteRemaining(std::max(0.0, secondsLeft()))) : QString();
}

QString MeshInviteShareModel::countdownTone() const
{
    auto left = secondsLeft();
    // Having no invite counts as 0 seconds and so is red too. Exactly 3600 seconds left is already
    // orange, 3601 is still secondary.
    if (left <= 0)
        return QStringLiteral("red");
    return left <= 3600 ? QStringLiteral("orange") : QStringLiteral("secondary");
}

QString MeshInviteShareModel::countdownSymbol() const
{
    return secondsLeft() > 0 ? QStringLiteral("hourglass") : QStringLiteral("exclamationmark.triangle.fill");
}

void MeshInviteShareModel::copy()
{
    if (!m_invite)
        return;
    m_services.copyText(QString::fromStdString(m_invite->text));
    setCopied(true);
    // Each press keeps its own handle under a fresh number. With presses at 0 and 1000 ms the
    // first reset clears the flag at 1500 ms, and the second, at 2500 ms, finds it cleared and
    // signals nothing.
    auto slot = m_nextReset++;
    m_copyResets.emplace(slot, m_services.scheduler.schedule(kCopiedFeedback, [this, slot] {
        setCopied(false);
        // The handle goes after its call has returned.
        m_services.mainQueue.post([this, alive = m_alive, slot] {
            if (*alive)
                m_copyResets.erase(slot);
        });
    }));
}

void MeshInviteShareModel::setCopied(bool copied)
{
    // Only a real change is signalled, so a second press while the feedback shows is silent.
    if (copied == m_copied)
        return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}

} // namespace kiv::settings
