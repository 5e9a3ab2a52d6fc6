/*
 * Keeps one administration view in step with the shared store services and carries its presses
 * back to them. Observers on the services rebuild the row models or emit changed(), which makes
 * the view read its properties again. A press goes through allowed(), then calls a service, and
 * mostly leaves the redraw to those observers. The identity has no observer, so it is read again
 * after each change made here. The registered apps are a snapshot of the registry, joined with the
 * catalogue and the refusals whenever their rows are rebuilt.
 */
#include "KivDesktop/ModAdmin/ModAdminModel.h"

#include "KivBase/KIVLog.h"

#include "KivAppControl/AppHooks.h"
#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"
#include "KivDesktop/ModAdmin/ModAdminRows.h"
#include "KivDesktop/ModAdmin/ModAdminRules.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/StripeConnectClient.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace kiv::desktop::modadmin {

namespace {

using appkit::AppVisibility;

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// An absent value becomes an empty string, so the view cannot tell unset from empty.
QString qs(const std::optional<std::string>& text)
{
    return text ? qs(*text) : QString();
}

// The check and the claim both take the draft through here, so the text that was checked is the
// text that is claimed: "  ana " is "ana" for both.
std::string trimmedDraft(const QString& draft)
{
    return text::trimmedWhitespace(draft.toStdString());
}

// Goes through the visibility's raw text and so uses the same index order as the catalogue's
// statuses. visibilityAt() is the way back and has to keep to that order.
int visibilityIndex(AppVisibility visibility)
{
    return statusIndex(appkit::rawValue(visibility));
}

AppVisibility visibilityAt(int index)
{
    switch (index) {
    case 1:
        return AppVisibility::comingSoon;
    case 2:
        return AppVisibility::isPrivate;
    default:
        return AppVisibility::isPublic;
    }
}

} // namespace

// The names given to each ModAdminRows are the keys the matching rebuild method fills, so a key
// added or renamed here has to change there too.
ModAdminModel::ModAdminModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_devMode(m_deps.devUnlock.isDevModeActive())
    , m_submissions(new ModAdminRows({ "id", "displayName", "icon", "statusLabel", "statusColour", "pending", "description", "note", "date",
                                         "previewing" },
          this))
    , m_catalogRows(new ModAdminRows({ "id", "displayName", "icon", "statusIndex", "note" }, this))
    , m_soakRows(new ModAdminRows({ "id", "version", "rolledBack", "counts", "window" }, this))
    , m_registeredRows(new ModAdminRows({ "id", "displayName", "icon", "visibilityIndex", "inCatalog", "refusal" }, this))
    , m_alive(std::make_shared<bool>(true))
{
    // The marker's removal shows as a change of its folder.
    if (!m_deps.homeDirectory.empty())
        m_markerWatcher.addPath(QString::fromStdString(m_deps.homeDirectory));
    // allowed() is run for its side effect, and its answer is dropped. Other changes in the folder
    // land here as well; they cost one check and emit nothing while the mode stays the same.
    connect(&m_markerWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { (void)allowed(); });
    m_observing.push_back(m_deps.submissions.observe([this] { rebuildSubmissions(); }));
    // The registered rows carry an inCatalog flag, so a change of the catalogue redraws them along
    // with its own rows. changed() covers the count, the dirty flag and the deploy state.
    m_observing.push_back(m_deps.catalog.observe([this] {
        rebuildCatalog();
        rebuildRegistered();
        Q_EMIT changed();
    }));
    m_observing.push_back(m_deps.ledger.observe([this] { rebuildSoak(); }));
    m_observing.push_back(m_deps.payouts.observe([this] { Q_EMIT changed(); }));
    // The weak pointer covers a notice that still arrives after the destructor has dropped the
    // observer: lock() then gives null and `this` is not touched.
    m_registryNotices = m_deps.center.addObserver(
        appkit::KivAppRegistry::kInstalledAppsDidChange, [this, alive = std::weak_ptr<bool>(m_alive)](const notify::Notification&) {
            if (alive.lock())
                refreshRegistered();
        },
        m_deps.mainQueue);
    // The first fill, since the observers only report later changes. The registered rows stay
    // empty until appear() or the first registry notice.
    rebuildSubmissions();
    rebuildCatalog();
    rebuildSoak();
}

ModAdminModel::~ModAdminModel()
{
    // Both go before the members are destroyed. Resetting m_alive makes lock() fail in callbacks
    // that outlive the model, such as the end of a preview still running.
    m_registryNotices.reset();
    m_alive.reset();
}

// Reads the mode afresh, so an action is refused even when the folder watcher has not reported
// yet. When the mode has turned, either way, the handle's check is renewed before changed() goes
// out; the view then reads canClaim and the hint from the new check.
bool ModAdminModel::allowed()
{
    bool active = m_deps.devUnlock.isDevModeActive();
    if (active != m_devMode) {
        m_devMode = active;
        revalidate();
        Q_EMIT changed();
    }
    return active;
}

void ModAdminModel::appear()
{
    m_deps.catalog.load();
    refreshIdentity();
    refreshRegistered();
}

QString ModAdminModel::sectionTitle(const QString& title) const
{
    return qs(modadmin::sectionTitle(title.toStdString(), std::nullopt).title);
}

// Identity and handle.

void ModAdminModel::refreshIdentity()
{
    // The bridge's functions may be unset. Without this one, an identity read earlier is dropped
    // instead of staying on show, and the status line says why.
    if (m_deps.bridge.identityStatus) {
        m_identity = m_deps.bridge.identityStatus();
    } else {
        m_identity = {};
        m_handleStatus = qs(kIdentityNotWired);
    }
    Q_EMIT changed();
}

QString ModAdminModel::handle() const { return qs(m_identity.handle); }
QString ModAdminModel::pubkey() const { return qs(m_identity.pubkeyHex); }
QString ModAdminModel::shortPubkey() const { return m_identity.pubkeyHex ? qs(shortenedKey(*m_identity.pubkeyHex)) : QString(); }
QString ModAdminModel::creatorNamespace() const { return qs(m_identity.creatorNamespace); }
QString ModAdminModel::fingerprint() const { return qs(m_identity.fingerprintFull); }

void ModAdminModel::setHandleDraft(const QString& draft)
{
    // Setting the same text again ends here, without another check and without a signal that a
    // bound text field could answer with yet another write.
    if (draft == m_handleDraft)
        return;
    m_handleDraft = draft;
    revalidate();
    Q_EMIT changed();
}

// The handle rules read the marker, so a check is renewed when developer
// mode turns as well as on every edit.
void ModAdminModel::revalidate()
{
    auto trimmed = trimmedDraft(m_handleDraft);
    // A blank draft has no verdict at all, so an older one must not linger and leave the claim
    // button on.
    if (trimmed.empty()) {
        m_validation.reset();
        return;
    }
    if (!m_deps.bridge.validateHandle)
        return;
    m_validation = m_deps.bridge.validateHandle(trimmed);
}

QString ModAdminModel::handleHint() const
{
    auto hint = modadmin::handleHint(m_handleDraft.toStdString(), m_validation);
    return hint ? qs(hint->text) : QString();
}

QString ModAdminModel::handleHintColour() const
{
    auto hint = modadmin::handleHint(m_handleDraft.toStdString(), m_validation);
    return hint ? qs(hint->colour) : QString();
}

bool ModAdminModel::canClaim() const
{
    // Uses the remembered mode because a const getter cannot refresh it; claimHandle() asks again
    // through allowed() before it acts.
    return m_devMode && modadmin::canClaim(m_validation);
}

void ModAdminModel::setHandleStatus(QString message)
{
    m_handleStatus = std::move(message);
    Q_EMIT changed();
}

// The bridge's answer takes the place of the last check. On success the draft and the verdict are
// emptied; on a refusal the draft stays for editing, the verdict feeds the hint, and an error
// text, if there is one, goes to the status line.
void ModAdminModel::claimHandle()
{
    if (!allowed())
        return;
    auto trimmed = trimmedDraft(m_handleDraft);
    if (trimmed.empty())
        return;
    if (!m_deps.bridge.claimHandle) {
        setHandleStatus(qs(kClaimNotWired));
        return;
    }
    auto answer = m_deps.bridge.claimHandle(trimmed);
    m_validation = answer;
    if (answer.ok) {
        // Emptied before refreshIdentity(), which emits changed(): the view then never shows the
        // new handle beside the draft it came from.
        m_handleDraft.clear();
        m_validation.reset();
        refreshIdentity();
        setHandleStatus(qs(claimedMessage(answer.normalized)));
        return;
    }
    if (answer.error)
        m_handleStatus = qs(*answer.error);
    Q_EMIT changed();
}

void ModAdminModel::copyHandle()
{
    if (!allowed() || !m_identity.handle)
        return;
    toClipboard(qs(*m_identity.handle));
    setHandleStatus(QStringLiteral("Copied ") + qs(*m_identity.handle) + QStringLiteral(" to clipboard."));
}

void ModAdminModel::clearHandle()
{
    if (!allowed() || !m_deps.bridge.clearHandle)
        return;
    m_deps.bridge.clearHandle();
    refreshIdentity();
    // Set after refreshIdentity(), which writes its own text to the status line when the bridge
    // gives no identity and would otherwise cover this one.
    setHandleStatus(QStringLiteral("Local handle claim cleared. Keypair untouched."));
}

void ModAdminModel::copyPubkey()
{
    if (!allowed() || !m_identity.pubkeyHex)
        return;
    toClipboard(qs(*m_identity.pubkeyHex));
    setHandleStatus(QStringLiteral("Copied full pubkey."));
}

void ModAdminModel::toClipboard(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Payouts.

QString ModAdminModel::payoutPill() const { return qs(modadmin::payoutPill(m_deps.payouts.status()).label); }
QString ModAdminModel::payoutPillColour() const { return qs(modadmin::payoutPill(m_deps.payouts.status()).colour); }
QString ModAdminModel::payoutHeadline() const { return qs(payoutTexts(m_deps.payouts.status()).first); }
QString ModAdminModel::payoutDetail() const { return qs(payoutTexts(m_deps.payouts.status()).second); }

QString ModAdminModel::payoutMessage() const
{
    const auto& status = m_deps.payouts.status();
    using Kind = virurodo::PayoutStatus::Kind;
    // Only these two kinds show their message; for the others the headline and detail have to
    // suffice. Of the two, payoutMessageIsError() marks just `error`, so `unavailable` reads as
    // plain information.
    return status.kind == Kind::error || status.kind == Kind::unavailable ? qs(status.message) : QString();
}

bool ModAdminModel::payoutMessageIsError() const { return m_deps.payouts.status().kind == virurodo::PayoutStatus::Kind::error; }
bool ModAdminModel::payoutBusy() const { return m_deps.payouts.busy(); }
bool ModAdminModel::payoutVerified() const { return m_deps.payouts.status().kind == virurodo::PayoutStatus::Kind::verified; }
// beginPayoutOnboarding() and refreshPayouts() dereference these optionals right after this test.
// Loosening it to one of the two would let them read an empty optional.
bool ModAdminModel::payoutReady() const { return m_identity.handle && m_identity.pubkeyHex; }

QString ModAdminModel::payoutSetupLabel() const
{
    return m_deps.payouts.openedOnboarding() ? QStringLiteral("Set up again") : QStringLiteral("Set up payouts with Stripe");
}

QString ModAdminModel::payoutRefreshLabel() const
{
    return m_deps.payouts.openedOnboarding() ? QStringLiteral("I've finished — refresh status") : QStringLiteral("Refresh status");
}

void ModAdminModel::beginPayoutOnboarding()
{
    if (!allowed() || !payoutReady())
        return;
    m_deps.payouts.beginOnboarding(virurodo::handleKey(*m_identity.handle), *m_identity.pubkeyHex, std::nullopt);
}

void ModAdminModel::refreshPayouts()
{
    if (!allowed() || !payoutReady())
        return;
    m_deps.payouts.refreshStatus(*m_identity.pubkeyHex);
}

// Submissions.

QObject* ModAdminModel::submissions() const { return m_submissions; }

void ModAdminModel::rebuildSubmissions()
{
    QList<QVariantMap> rows;
    for (const auto& submission : m_deps.submissions.submissions()) {
        auto pill = submissionPill(submission.status);
        rows.push_back({ { "id", qs(submission.id) }, { "displayName", qs(submission.displayName) },
            { "icon", qs(submission.icon.value_or(std::string(kSubmissionIcon))) }, { "statusLabel", qs(pill.label) },
            { "statusColour", qs(pill.colour) }, { "pending", submission.status == virurodo::Submission::Status::pending },
            { "description", qs(submission.moduleDescription) }, { "note", qs(submission.note) },
            { "date", qs(time::iso8601(submission.submittedAt)) }, { "previewing", qs(submission.id) == m_previewing } });
    }
    m_submissions->setRows(std::move(rows));
}

void ModAdminModel::previewSubmission(const QString& id)
{
    // One preview at a time for the whole queue: while "a" runs, a press on "b" does nothing
    // either.
    if (!allowed() || !m_previewing.isEmpty())
        return;
    if (!m_deps.bridge.previewSubmission) {
        base::KIVLog::warn(kPreviewNotWired, "ModAdmin");
        return;
    }
    // Set before the bridge is called, because the bridge may report the end at once. Set
    // afterwards, the id would stay behind and block every later preview.
    m_previewing = id;
    rebuildSubmissions();
    m_deps.bridge.previewSubmission(id.toStdString(), [this, alive = std::weak_ptr<bool>(m_alive)](bool) {
        // The view may have closed while the preview ran. Success and failure end alike here: the
        // mark goes and the rows are drawn again.
        if (!alive.lock())
            return;
        m_previewing.clear();
        rebuildSubmissions();
    });
}

void ModAdminModel::approveSubmission(const QString& id)
{
    if (!allowed())
        return;
    const auto& queue = m_deps.submissions.submissions();
    auto found = std::ranges::find(queue, id.toStdString(), &virurodo::Submission::id);
    if (found == queue.end())
        return;
    // A copy, because `queue` refers to the store's own list and approve() below may change that
    // list while it is still being handed the id.
    auto submission = *found;
    auto icon = submission.icon.value_or(std::string(kSubmissionIcon));
    auto description = submission.moduleDescription.value_or(std::string(kSubmissionDescription));
    auto published = m_deps.catalog.upsertFromLatestPublishedBundle(
        { .id = submission.id, .displayName = submission.displayName, .icon = icon, .status = "public", .description = description });
    // A module without a bundle that can be staged is not approved: the
    // submission waits, and the catalogue keeps what it had.
    if (published != virurodo::PublishedUpsert::written) {
        m_submissionsNotice = qs(refusal(published, submission.displayName));
        Q_EMIT changed();
        return;
    }
    m_submissionsNotice.clear();
    Q_EMIT changed();
    m_deps.submissions.approve(submission.id);
}

// Nothing goes public without a bundle a user's install can fetch and check.
std::string ModAdminModel::refusal(virurodo::PublishedUpsert published, std::string_view displayName) const
{
    // Only nothingPublished has a text of its own; any other outcome counts as a failed staging
    // and takes the catalogue's last error. Callers rule out `written` first, as it would get a
    // failure text too.
    if (published == virurodo::PublishedUpsert::nothingPublished)
        return noPublishedBundle(displayName);
    return m_deps.catalog.lastStageError().value_or("The bundle could not be staged.");
}

void ModAdminModel::rejectSubmission(const QString& id, const QString& note)
{
    if (!allowed())
        return;
    auto trimmed = text::trimmedWhitespace(note.toStdString());
    // A note of nothing but spaces is passed on as no note, so the submission does not carry a
    // blank one.
    m_deps.submissions.reject(id.toStdString(), trimmed.empty() ? std::nullopt : std::optional(trimmed));
}

// Public catalogue.

QObject* ModAdminModel::catalogRows() const { return m_catalogRows; }

int ModAdminModel::catalogCount() const { return modadmin::catalogCount(m_deps.catalog.catalog()).value_or(-1); }
bool ModAdminModel::dirty() const { return m_deps.catalog.dirty(); }
QString ModAdminModel::lastLoadError() const { return qs(m_deps.catalog.lastLoadError()); }

QStringList ModAdminModel::statusLabels() const
{
    QStringList labels;
    for (const auto& label : modadmin::statusLabels())
        labels.push_back(qs(label));
    return labels;
}

void ModAdminModel::rebuildCatalog()
{
    QList<QVariantMap> rows;
    for (const auto& row : modadmin::catalogRows(m_deps.catalog.catalog()))
        rows.push_back({ { "id", qs(row.id) }, { "displayName", qs(row.mod.displayName) }, { "icon", qs(row.mod.icon) },
            { "statusIndex", statusIndex(row.mod.status) }, { "note", qs(catalogRowNote(row.mod)) } });
    m_catalogRows->setRows(std::move(rows));
}

void ModAdminModel::reloadCatalog()
{
    if (allowed())
        m_deps.catalog.load();
}

void ModAdminModel::setCatalogStatus(const QString& id, int index)
{
    // statusAt() is the way back from the statusIndex that rebuildCatalog() puts in the row.
    // Nothing is rebuilt here: the rows follow when the catalogue notifies its observer.
    if (allowed())
        m_deps.catalog.setStatus(id.toStdString(), statusAt(index));
}

void ModAdminModel::removeFromCatalog(const QString& id)
{
    if (allowed())
        m_deps.catalog.remove(id.toStdString());
}

void ModAdminModel::openInDock(const QString& id)
{
    if (!allowed() || !m_deps.dock.setActiveAppID)
        return;
    // The dock's switch redraws the window this press came from; it runs
    // after the press has returned.
    m_deps.mainQueue.post([dock = &m_deps.dock, target = id.toStdString()] {
        // Tested again because the hook may have been unset between the post and the run. The
        // lambda holds the dock and a copy of the id but not the model, which the switch may have
        // closed by then; the dock has to outlive the queued call.
        if (dock->setActiveAppID)
            dock->setActiveAppID(target);
    });
}

// Soak windows.

QObject* ModAdminModel::soakRows() const { return m_soakRows; }

void ModAdminModel::rebuildSoak()
{
    QList<QVariantMap> rows;
    for (const auto& row : modadmin::soakRows(m_deps.ledger))
        rows.push_back({ { "id", qs(row.modId) }, { "version", qs(row.version) }, { "rolledBack", row.rolledBack }, { "counts", qs(row.counts) },
            { "window", qs(row.window) } });
    m_soakRows->setRows(std::move(rows));
}

void ModAdminModel::clearRollback(const QString& id)
{
    // The row is redrawn through the ledger's observer, not from here.
    if (allowed())
        m_deps.ledger.clearRollback(id.toStdString());
}

// Registered apps.

QObject* ModAdminModel::registeredRows() const { return m_registeredRows; }

void ModAdminModel::refreshRegistered()
{
    std::vector<RegisteredApp> apps;
    for (const auto& app : m_deps.registry.catalog())
        apps.push_back({ app->id(), app->displayName(), app->icon() });
    sortByName(apps);
    m_registered.clear();
    for (auto& app : apps) {
        // Read before the next statement moves app.id away. Written inside those braces, which are
        // evaluated left to right, the lookup would run with a moved-from id.
        auto visibility = visibilityIndex(m_deps.registry.visibility(app.id));
        m_registered.push_back({ std::move(app.id), std::move(app.displayName), std::move(app.icon), visibility });
    }
    rebuildRegistered();
}

// Joins the snapshot with the catalogue and the refusals without asking the registry, which is
// enough when only those two changed. A new or removed app needs refreshRegistered().
void ModAdminModel::rebuildRegistered()
{
    const auto& catalog = m_deps.catalog.catalog();
    QList<QVariantMap> rows;
    for (const auto& app : m_registered) {
        auto refused = m_addRefusals.find(app.id);
        // With no catalogue loaded, inCatalog is false for every app.
        rows.push_back({ { "id", qs(app.id) }, { "displayName", qs(app.displayName) }, { "icon", qs(app.icon) },
            { "visibilityIndex", app.visibility }, { "inCatalog", catalog && catalog->mods.contains(app.id) },
            { "refusal", refused == m_addRefusals.end() ? QString() : qs(refused->second) } });
    }
    m_registeredRows->setRows(std::move(rows));
}

void ModAdminModel::setVisibility(const QString& id, int index)
{
    if (!allowed())
        return;
    // The snapshot is changed and drawn first so the row follows the press at once; with index 2
    // the row shows 2 and the registry is then told isPrivate. The next refreshRegistered()
    // replaces the entry with what the registry holds.
    auto target = id.toStdString();
    for (auto& app : m_registered)
        if (app.id == target)
            app.visibility = index;
    rebuildRegistered();
    m_deps.registry.setVisibility(target, visibilityAt(index));
}

void ModAdminModel::addToCatalog(const QString& id)
{
    if (!allowed())
        return;
    auto target = id.toStdString();
    // `found` is used again after the upsert. That rests on the catalogue's observer rebuilding
    // rows without changing m_registered; refreshing the list from that observer would leave the
    // iterator dangling.
    auto found = std::ranges::find(m_registered, target, &RegisteredEntry::id);
    if (found == m_registered.end())
        return;
    auto description = std::string(kRegisteredDescription);
    auto published = m_deps.catalog.upsertFromLatestPublishedBundle(
        { .id = target, .displayName = found->displayName, .icon = found->icon, .status = "public", .description = description });
    // The refusal shows in the row that was pressed, where the person looks.
    if (published == virurodo::PublishedUpsert::written)
        m_addRefusals.erase(target);
    else
        m_addRefusals[target] = refusal(published, found->displayName);
    m_registeredNotice.clear();
    // Needed beside the observer's own rebuild: that one runs on the catalogue's notice, before
    // the refusal is stored or erased, and a refused add may bring no notice at all.
    rebuildRegistered();
    Q_EMIT changed();
}

void ModAdminModel::copyID(const QString& id)
{
    if (allowed())
        toClipboard(id);
}

// Each step says how it went: a missing draft or a refused uninstall is
// reported, never silent.
void ModAdminModel::deleteApp(const QString& id)
{
    if (!allowed())
        return;
    auto target = id.toStdString();
    std::vector<std::string> notes;
    if (target.starts_with(kDraftPrefix) && m_deps.dock.deleteDraftByTargetAppID && !m_deps.dock.deleteDraftByTargetAppID(target))
        notes.push_back("No draft deleted for " + target + ".");
    // Runs whatever came of the draft, so one press can leave two notes.
    if (!m_deps.registry.uninstall(target))
        notes.push_back(target + " was not uninstalled (it is not installed).");
    // No note reads "Deleted x.", one is shown as it is, two are joined by a space. A third step
    // with a note of its own would need a real join, since only the first two are read here.
    m_registeredNotice = notes.empty() ? qs("Deleted " + target + ".") : qs(notes.size() == 1 ? notes[0] : notes[0] + " " + notes[1]);
    refreshRegistered();
    Q_EMIT changed();
}

// Push.

bool ModAdminModel::deploying() const { return m_deps.catalog.isDeploying(); }
QString ModAdminModel::deployURL() const { return qs(m_deps.catalog.lastDeployURL()); }
QString ModAdminModel::deployError() const { return qs(m_deps.catalog.lastDeployError()); }
// A catalogue that failed to load blocks the push, and pushHelp() then shows that error in place
// of the usual help, as the reason the button is off.
bool ModAdminModel::canPush() const { return m_devMode && !m_deps.catalog.isDeploying() && !m_deps.catalog.lastLoadError(); }

QString ModAdminModel::pushHelp() const
{
    if (const auto& error = m_deps.catalog.lastLoadError())
        return qs(*error);
    return QStringLiteral("Writes catalog.json to the catalogue site folder and runs wrangler pages deploy; the store site shows the change about "
                          "30 seconds later.");
}

void ModAdminModel::push()
{
    // The order counts: allowed() refreshes m_devMode, which canPush() then reads.
    if (!allowed() || !canPush())
        return;
    m_deps.catalog.push();
}

} // namespace kiv::desktop::modadmin
