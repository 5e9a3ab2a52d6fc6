/*
 * Drives the module workspace: which draft is shown, its files and code, and the publishing and
 * installing of drafts. refresh() is the hub: on a notice from the draft store it rebuilds the
 * shown draft, rows and icon sections, so methods such as pickIcon() need only write to the store.
 * Actions go from start() through a queue to a background worker, one at a time, and come back to
 * finish(). Results are kept per draft in m_outcomes, and m_inFlight marks drafts whose action has
 * not ended. Store changes that refresh() itself calls for are posted with later().
 */
#include "KivDidOduraWorkspace/WorkspaceModel.h"

#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOduraWorkspace/IconCatalog.h"
#include "KivDidOduraWorkspace/WorkspaceText.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Counted.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kiv::didodura::workspace {

namespace {

constexpr std::string_view kRunFailed = "Run failed";
constexpr std::string_view kInstallFailedTitle = "Install failed";

} // namespace

WorkspaceModel::WorkspaceModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_work(m_deps.mainQueue)
{
    m_theater = std::make_unique<SketchTheaterModel>(m_deps.store, m_deps.scheduler, m_texts);
    // One row model per icon category, made before refresh(), because updateIconSections() indexes
    // them by category and hands out their pointers.
    for (std::size_t index = 0; index < allIconCategories().size(); ++index)
        m_categoryIcons.push_back(std::make_unique<appkit::RowListModel>(QList<QByteArray> { "name", "current" }));
    // Taken before the first refresh() so that it sees no change: a pick requested earlier opens
    // no picker here.
    m_lastActiveId = m_deps.store.activeDraftId();
    m_lastPendingPick = m_deps.store.pendingIconPickForDraftId();
    m_storeWatch = m_deps.store.observe([this] { refresh(); });
    if (m_deps.observeSubmissions)
        m_submissionsWatch = m_deps.observeSubmissions([this] { Q_EMIT changed(); });
    refresh();
}

WorkspaceModel::~WorkspaceModel() = default;

// The shown draft: the first one while no draft is active, else the active
// one, and none when the active id names a draft that is gone.
std::optional<ModuleDraft> WorkspaceModel::shownDraft() const
{
    const auto& drafts = m_deps.store.drafts();
    auto active = m_deps.store.activeDraftId();
    if (!active)
        return drafts.empty() ? std::nullopt : std::optional(drafts.front());
    for (const auto& draft : drafts)
        if (draft.id == *active)
            return draft;
    return std::nullopt;
}

// Healing lasts from the active draft's disappearance until the repair posted by refresh() makes
// the first draft active.
QString WorkspaceModel::stage() const
{
    if (m_deps.store.drafts().empty())
        return QStringLiteral("welcome");
    return m_shownId ? QStringLiteral("canvas") : QStringLiteral("healing");
}

QString WorkspaceModel::body() const
{
    if (m_files.isEmpty())
        return QStringLiteral("empty");
    return m_viewMode;
}

QVariantMap WorkspaceModel::draft() const
{
    auto shown = shownDraft();
    if (!shown)
        return {};
    return { { "id", qText(shown->id.text()) }, { "name", qText(shown->name) }, { "targetAppId", qText(shown->targetAppId) },
        { "icon", qText(shown->icon) } };
}

bool WorkspaceModel::acting() const
{
    return m_shownId && m_inFlight.contains(*m_shownId);
}

// An empty map means there is no card: no shown draft, no outcome yet, or an outcome without an
// error. copyOutput() relies on this.
QVariantMap WorkspaceModel::error() const
{
    if (!m_shownId)
        return {};
    auto found = m_outcomes.find(*m_shownId);
    if (found == m_outcomes.end() || !found->second.error)
        return {};
    const auto& card = *found->second.error;
    return { { "title", qText(card.title) }, { "summary", qText(card.summary) }, { "fullText", qText(card.fullText) } };
}

void WorkspaceModel::setErrorExpanded(bool expanded)
{
    if (expanded == m_errorExpanded)
        return;
    m_errorExpanded = expanded;
    Q_EMIT changed();
}

bool WorkspaceModel::submitted() const
{
    auto shown = shownDraft();
    return shown && m_deps.isSubmitted && m_deps.isSubmitted(shown->targetAppId);
}

// The pointer is only lent: the outcome owns the view until dropLiveView() retires it.
QObject* WorkspaceModel::liveView() const
{
    if (!m_shownId)
        return nullptr;
    auto found = m_outcomes.find(*m_shownId);
    return found == m_outcomes.end() ? nullptr : found->second.liveView.get();
}

int WorkspaceModel::liveRevision() const
{
    if (!m_shownId)
        return 0;
    auto found = m_outcomes.find(*m_shownId);
    return found == m_outcomes.end() ? 0 : found->second.revision;
}

void WorkspaceModel::setShowIconPicker(bool shown)
{
    if (shown == m_showIconPicker)
        return;
    m_showIconPicker = shown;
    // Opening starts with an empty search; the sections are rebuilt because they still hold the
    // rows of the old filter.
    if (shown && !m_iconQuery.isEmpty()) {
        m_iconQuery.clear();
        updateIconSections();
    }
    Q_EMIT changed();
}

// The order matters: m_shownId and m_files are set first because the steps below use them, and a
// stale file pick is cleared before readShownFile(), which would otherwise look for it in the new
// draft.
void WorkspaceModel::refresh()
{
    auto left = m_shownId;
    auto shown = shownDraft();
    m_shownId = shown ? std::optional(shown->id) : std::nullopt;
    m_files.clear();
    if (shown)
        for (const auto& file : m_deps.store.listFiles(shown->id))
            m_files.push_back(qText(file));
    if (left != m_shownId)
        shownDraftChanged(left);
    if (!shown && !m_deps.store.drafts().empty()) {
        // The active id names a draft that is gone: the first one takes its place.
        later([this] {
            // Posted because refresh() runs inside the store's own notice. The check is repeated
            // since the store may have changed by then and a draft may be shown again.
            const auto& drafts = m_deps.store.drafts();
            if (!shownDraft())
                m_deps.store.setActiveDraftId(drafts.empty() ? std::nullopt : std::optional(drafts.front().id));
        });
    }
    // Follows the active id, not the shown one: going from no active draft to the first one also
    // clears the pick, though the same draft stays on show.
    if (m_deps.store.activeDraftId() != m_lastActiveId)
        m_selectedFile.clear();
    m_lastActiveId = m_deps.store.activeDraftId();
    readShownFile();
    updateDraftRows();
    updateFileRows();
    updateIconSections();
    if (m_deps.store.pendingIconPickForDraftId() != m_lastPendingPick) {
        // Recorded before the handler runs, so one request is handled once. Clearing it in the
        // store later brings a refresh() with an empty pick, which the handler ignores.
        m_lastPendingPick = m_deps.store.pendingIconPickForDraftId();
        pendingIconPickChanged();
    }
    Q_EMIT changed();
}

// Leaving a draft leaves its card and live view behind; the face goes back to code.
void WorkspaceModel::shownDraftChanged(const std::optional<Uuid>& left)
{
    if (left) {
        if (auto found = m_outcomes.find(*left); found != m_outcomes.end()) {
            found->second.error.reset();
            dropLiveView(found->second);
        }
    }
    m_viewMode = QStringLiteral("code");
}

void WorkspaceModel::dropLiveView(DraftOutcome& outcome)
{
    // The live items made from it go first (their loader deletes them
    // later), so the view and what it owns go a turn after them.
    if (auto* view = outcome.liveView.release()) {
        // Ownership moves into the posted task: when the queue lets go of it, run or not, the
        // deleter calls deleteLater(). The outcome is without a view at once, so liveView() no
        // longer returns it.
        std::shared_ptr<QObject> held(view, [](QObject* retired) { retired->deleteLater(); });
        m_deps.mainQueue.post([held] {});
    }
}

// A request made while the workspace is not shown opens nothing.
void WorkspaceModel::pendingIconPickChanged()
{
    if (!m_lastPendingPick || !m_visible)
        return;
    setShowIconPicker(true);
    // Clears the request so it is not served again; posted, as this runs during a store notice.
    later([this] { m_deps.store.setPendingIconPickForDraftId(std::nullopt); });
}

// Runs `task` on a later turn of the main queue, unless the model is gone by then.
void WorkspaceModel::later(std::function<void()> task)
{
    // The task holds only a weak reference to m_alive, so waiting in the queue does not keep the
    // model's mark alive; once that is gone the task does nothing.
    m_deps.mainQueue.post([alive = std::weak_ptr<bool>(m_alive), task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

bool WorkspaceModel::canOpenApps() const
{
    // A missing canOpenApps callback counts as yes, a missing openApp as no.
    return m_deps.openApp && (!m_deps.canOpenApps || m_deps.canOpenApps());
}

void WorkspaceModel::appear()
{
    m_visible = true;
    // Requests made while hidden count as seen, so a refresh brought on by reload() does not open
    // the picker for them.
    m_lastPendingPick = m_deps.store.pendingIconPickForDraftId();
    m_deps.store.reload();
    // The first draft is already shown as a fallback. Making it active too gives the theater,
    // which reads only the active draft, something to play, so this comes before show().
    if (!m_deps.store.activeDraftId() && !m_deps.store.drafts().empty())
        m_deps.store.setActiveDraftId(m_deps.store.drafts().front().id);
    m_theater->show();
}

void WorkspaceModel::disappear()
{
    m_visible = false;
    // Only the theater and the picker stop; queued and running actions go on and keep their
    // outcomes.
    m_theater->hide();
    setShowIconPicker(false);
}

void WorkspaceModel::run()
{
    start(Action::run);
}

void WorkspaceModel::retry()
{
    start(Action::install);
}

void WorkspaceModel::start(Action action)
{
    auto shown = shownDraft();
    // One action per draft: a second press is ignored until endAction(), while other drafts can
    // still queue.
    if (!shown || m_inFlight.contains(shown->id))
        return;
    const auto& store = m_deps.store;
    auto id = shown->id;
    // The draft and its file list are copied now, so a job waiting its turn keeps those of the
    // moment it was requested.
    PublishSource source { *shown, store.listFiles(id), [&store, id](std::string_view relative) { return store.urlForRelative(relative, id); } };
    m_inFlight.insert(id);
    m_queue.push_back({ action, *shown, std::move(source) });
    Q_EMIT changed();
    startNext();
}

// One action at a time leaves the main thread: publishing shares the
// published index and the signer.
void WorkspaceModel::startNext()
{
    if (m_working || m_queue.empty())
        return;
    m_working = true;
    auto job = std::move(m_queue.front());
    m_queue.pop_front();
    auto publish = m_deps.publish;
    auto install = m_deps.install;
    auto source = job.source;
    m_work.run(
        [publish, install, source]() -> Outcome {
            // A missing callback becomes an ordinary error and reaches the card like a refusal.
            // Publishing comes first because install needs the manifest path from its receipt.
            auto receipt = publish ? publish(source) : std::unexpected(Error { "Publishing is not available in this program." });
            if (!receipt)
                return { .targetAppId = {}, .loaderError = {}, .otherError = receipt.error().message };
            if (!install)
                return { .targetAppId = {}, .loaderError = {}, .otherError = "This program loads no modules." };
            auto installed = install(receipt->manifestPath);
            if (!installed)
                return { .targetAppId = {}, .loaderError = installed.error(), .otherError = {} };
            return { .targetAppId = installed->targetAppId, .loaderError = {}, .otherError = {} };
        },
        [this, job = std::move(job)](Outcome outcome) {
            // Cleared before startNext(), which returns at once while it is set. The next job does
            // not wait for this one's settle pause.
            m_working = false;
            finish(job, std::move(outcome));
            startNext();
        });
}

void WorkspaceModel::finish(const Job& job, Outcome outcome)
{
    if (outcome.targetAppId)
        succeed(job, *outcome.targetAppId);
    else
        fail(job, outcome);
}

// Works in two parts. Right away the old card goes, and an install gets its toast and notice.
// After kSettlePause a run makes its live view, or opens the app if there is none, and posts its
// notice, while an install opens the app. The draft stays in m_inFlight through the pause, so it
// cannot be run or deleted until endAction().
void WorkspaceModel::succeed(const Job& job, const std::string& targetAppId)
{
    auto id = job.draft.id;
    m_outcomes[id].error.reset();
    auto name = qText(job.draft.name);
    auto completed = [this, name, targetAppId] {
        m_deps.center.post(std::string(kInstallCompleted), { { "draftName", name.toStdString() }, { "targetAppId", targetAppId } });
    };
    if (job.action == Action::install) {
        flashToast(canOpenApps() ? QStringLiteral("Installed %1 \u2014 opening").arg(name) : QStringLiteral("Installed %1").arg(name));
        completed();
    }
    Q_EMIT changed();
    // Each pause has its own key, as several drafts may be pausing at once and one shared handle
    // would lose the earlier call.
    auto pause = m_nextPause++;
    m_pauses[pause] = m_deps.scheduler.schedule(kSettlePause, [this, pause, action = job.action, id, name, targetAppId, completed] {
        if (action == Action::run) {
            auto view = m_deps.makeLiveView ? m_deps.makeLiveView(targetAppId) : nullptr;
            if (view) {
                auto& kept = m_outcomes[id];
                // The old view is retired here because overwriting the pointer would delete it at
                // once, under live items still made from it.
                dropLiveView(kept);
                kept.liveView = std::move(view);
                ++kept.revision;
                // If another draft is on screen by now, its face stays as it is.
                if (isShown(id))
                    m_viewMode = QStringLiteral("run");
                flashToast(QStringLiteral("Running %1").arg(name));
            } else {
                flashToast(canOpenApps() ? QStringLiteral("Installed %1 \u2014 opening in dock").arg(name) : QStringLiteral("Installed %1").arg(name));
                if (canOpenApps())
                    m_deps.openApp(targetAppId);
            }
            completed();
        } else if (canOpenApps()) {
            m_deps.openApp(targetAppId);
        }
        endAction(id);
        // Erasing right here would destroy the scheduled call while its function still runs, so it
        // waits a turn.
        later([this, pause] { m_pauses.erase(pause); });
    });
}

void WorkspaceModel::fail(const Job& job, const Outcome& outcome)
{
    auto title = job.action == Action::run ? kRunFailed : kInstallFailedTitle;
    // A loader error makes its own card; any other failure gets the title above and its message.
    auto card = outcome.loaderError ? InstallError::fromLoader(*outcome.loaderError, job.draft.name)
                                    : InstallError::fromMessage(title, outcome.otherError.value_or(""));
    m_outcomes[job.draft.id].error = card;
    // Only a failure of the draft on screen unfolds the card; one elsewhere leaves the view alone.
    if (isShown(job.draft.id))
        m_errorExpanded = true;
    // A run reports only the loader's failures; publishing refusals stay on the card.
    if (job.action == Action::install || outcome.loaderError)
        m_deps.center.post(std::string(kInstallFailed), { { "draftName", job.draft.name }, { "errorTitle", card.title }, { "errorSummary", card.summary } });
    endAction(job.draft.id);
}

void WorkspaceModel::endAction(const Uuid& id)
{
    m_inFlight.erase(id);
    Q_EMIT changed();
}

void WorkspaceModel::toggleViewMode()
{
    m_viewMode = m_viewMode == QStringLiteral("run") ? QStringLiteral("code") : QStringLiteral("run");
    Q_EMIT changed();
}

void WorkspaceModel::deleteShownDraft()
{
    auto shown = shownDraft();
    // A busy draft is not deleted, as its job would still write an outcome for it.
    if (!shown || m_inFlight.contains(shown->id))
        return;
    auto deleted = m_deps.store.deleteDraft(shown->id);
    if (deleted) {
        // shown is a copy, so its id holds after the store has dropped the draft.
        m_outcomes.erase(shown->id);
        flashToast(QStringLiteral("Draft deleted"));
    } else {
        flashToast(QStringLiteral("Couldn't delete draft: %1").arg(qText(deleted.error().message)));
    }
}

void WorkspaceModel::askVello()
{
    auto shown = shownDraft();
    // contains() is asked first so that the index operator adds no empty outcome here.
    if (!shown || !m_outcomes.contains(shown->id) || !m_outcomes[shown->id].error)
        return;
    const auto& card = *m_outcomes[shown->id].error;
    m_deps.center.post(std::string(kAskVelloFix),
        { { "draftName", shown->name }, { "draftId", shown->id.text() }, { "targetAppId", shown->targetAppId }, { "errorTitle", card.title },
            { "errorSummary", card.summary }, { "errorFullText", card.fullText } });
    flashToast(QStringLiteral("Asked Vello to fix it"));
}

void WorkspaceModel::copyOutput()
{
    auto shown = error();
    if (shown.isEmpty())
        return;
    if (m_deps.copyText)
        m_deps.copyText(shown.value("fullText").toString());
    flashToast(QStringLiteral("Build output copied"));
}

void WorkspaceModel::dismissError()
{
    // Only the card goes; the live view and its revision stay.
    if (m_shownId)
        if (auto found = m_outcomes.find(*m_shownId); found != m_outcomes.end())
            found->second.error.reset();
    Q_EMIT changed();
}

void WorkspaceModel::openStore()
{
    if (canOpenApps())
        m_deps.openApp(std::string(kStoreAppID));
}

void WorkspaceModel::requestSubmit()
{
    auto shown = shownDraft();
    if (!shown || m_inFlight.contains(shown->id) || submitted())
        return;
    openSubmitSheet(*shown);
}

bool WorkspaceModel::openSubmitSheetFor(const std::string& targetAppId)
{
    const auto& drafts = m_deps.store.drafts();
    auto found = std::ranges::find_if(drafts, [&](const ModuleDraft& d) { return d.targetAppId == targetAppId; });
    if (found == drafts.end())
        return false;
    // Copied before setActiveDraftId(), whose notice may change the list that found points into.
    auto draft = *found;
    m_deps.store.setActiveDraftId(draft.id);
    openSubmitSheet(draft);
    return true;
}

// A sheet still open goes first. The new sheet and its draft id are in place before
// submitRequested, so a receiver can read them.
void WorkspaceModel::openSubmitSheet(const ModuleDraft& draft)
{
    closeSubmitSheet();
    if (m_deps.makeSubmitSheet)
        m_submitSheet = m_deps.makeSubmitSheet(draft);
    m_submitSheetDraftId = qText(draft.id.text());
    Q_EMIT changed();
    Q_EMIT submitRequested(m_submitSheetDraftId);
}

void WorkspaceModel::closeSubmitSheet()
{
    // The draft id marks an open sheet: a second call finds it empty and returns without a signal.
    if (m_submitSheetDraftId.isEmpty())
        return;
    m_submitSheetDraftId.clear();
    // The sheet may be the caller (its Done or close button): it goes once
    // the call has returned.
    if (auto* sheet = m_submitSheet.release()) {
        // As a child the sheet is destroyed with the model if the deferred deletion has not run by
        // then.
        sheet->setParent(this);
        sheet->deleteLater();
    }
    Q_EMIT changed();
}

void WorkspaceModel::flashToast(const QString& text)
{
    m_toast = text;
    Q_EMIT toastChanged();
    // Replacing the handle drops the previous toast's timer, so a new toast is not cleared early
    // by the old one.
    m_toastClear = m_deps.scheduler.schedule(kToastShown, [this] {
        m_toast.clear();
        Q_EMIT toastChanged();
    });
}

} // namespace kiv::didodura::workspace

namespace kiv::didodura::workspace {

namespace {

QString counted(std::size_t count, const char* word)
{
    return QString::fromStdString(text::counted(static_cast<std::int64_t>(count), word));
}

} // namespace

QString WorkspaceModel::draftCountText() const
{
    return counted(m_deps.store.drafts().size(), "draft");
}

void WorkspaceModel::updateDraftRows()
{
    QList<QVariantMap> rows;
    // With no active draft no row is marked, though the first draft is on show.
    auto active = m_deps.store.activeDraftId();
    for (const auto& draft : m_deps.store.drafts()) {
        auto files = m_deps.store.listFiles(draft.id).size();
        rows.push_back({ { "draftId", qText(draft.id.text()) }, { "name", qText(draft.name) },
            { "detail", counted(files, "file") + QStringLiteral(" \u00b7 ") + qText(draft.targetAppId) }, { "fileCount", static_cast<int>(files) },
            { "active", active == draft.id } });
    }
    m_draftRows.setRows(std::move(rows));
}

void WorkspaceModel::setShowDraftSwitcher(bool shown)
{
    if (shown == m_showDraftSwitcher)
        return;
    m_showDraftSwitcher = shown;
    Q_EMIT changed();
}

void WorkspaceModel::selectDraft(const QString& id)
{
    m_showDraftSwitcher = false;
    // An id that does not parse only closes the switcher.
    if (auto parsed = Uuid::parse(id.toStdString()))
        m_deps.store.setActiveDraftId(*parsed);
    Q_EMIT changed();
}

// Returns a message for the person, or an empty string when the name was passed to the store, was
// blank or is unchanged.
QString WorkspaceModel::commitName(const QString& workingName)
{
    auto shown = shownDraft();
    if (!shown)
        return {};
    auto flat = workingName.toStdString();
    // The pair comes first: "A\r\nB" gives "A B", where replacing the single characters first
    // would leave two spaces.
    for (auto breakCharacter : { "\r\n", "\r", "\n", "\u2028", "\u2029", "\u0085" })
        flat = text::replacingEvery(flat, breakCharacter, " ");
    auto name = text::trimmedWhitespace(flat);
    if (name.empty() || name == shown->name)
        return {};
    // Checked after trimming and in characters, so outer spaces do not count and an accented
    // letter is not counted by its bytes.
    if (text::characterCount(name) > ModuleDraftStore::kMaxNameCharacters)
        return QStringLiteral("Names are at most 200 characters.");
    m_deps.store.rename(shown->id, name);
    return {};
}

void WorkspaceModel::setIconQuery(const QString& query)
{
    if (query == m_iconQuery)
        return;
    m_iconQuery = query;
    updateIconSections();
    Q_EMIT changed();
}

// Walks all categories beside the kept ones, which must come in the same order. With A, B and C of
// which A and C are kept, A matches and next becomes 1, B differs from C and has its rows emptied,
// then C matches. In another order a kept category would be skipped.
void WorkspaceModel::updateIconSections()
{
    auto shown = shownDraft();
    auto current = shown ? shown->icon : std::string();
    auto kept = filteredIconCategories(m_iconQuery.toStdString());
    const auto& all = allIconCategories();
    QList<QVariantMap> sections;
    std::size_t next = 0;
    for (std::size_t index = 0; index < all.size(); ++index) {
        auto& icons = *m_categoryIcons[index];
        if (next >= kept.size() || kept[next].title != all[index].title) {
            icons.setRows(QList<QVariantMap> {});
            continue;
        }
        QList<QVariantMap> rows;
        for (const auto& icon : kept[next].icons)
            rows.push_back({ { "name", qText(icon) }, { "current", icon == current } });
        icons.setRows(std::move(rows));
        // The section only points at the icon model; m_categoryIcons goes on owning it.
        sections.push_back({ { "title", qText(all[index].title) }, { "icons", QVariant::fromValue<QObject*>(&icons) } });
        ++next;
    }
    m_iconSections.setRows(std::move(sections));
}

void WorkspaceModel::pickIcon(const QString& name)
{
    if (auto shown = shownDraft())
        m_deps.store.setIcon(shown->id, name.toStdString());
    setShowIconPicker(false);
}

void WorkspaceModel::updateFileRows()
{
    QList<QVariantMap> rows;
    // Only a file picked with selectFile() is marked; a default file is shown without a mark.
    for (const auto& file : m_files)
        rows.push_back({ { "path", file }, { "glyph", qText(draftfiles::glyphFor(file.toStdString())) },
            { "selected", !m_selectedFile.isEmpty() && m_selectedFile == file } });
    m_fileRows.setRows(std::move(rows));
}

void WorkspaceModel::selectFile(const QString& path)
{
    if (path == m_selectedFile)
        return;
    m_selectedFile = path;
    readShownFile();
    updateFileRows();
    Q_EMIT changed();
}

QString WorkspaceModel::shownGlyph() const
{
    return qText(draftfiles::glyphFor(m_shownPath.toStdString()));
}

bool WorkspaceModel::shownIsCode() const
{
    return draftfiles::isCodePath(m_shownPath.toStdString());
}

int WorkspaceModel::numberWidth() const
{
    return draftfiles::numberColumnWidth(static_cast<std::size_t>(m_codeLines.rowCount()));
}

// The shown file is read when the draft, its files or the pick change, never
// while drawing, and through the cache.
void WorkspaceModel::readShownFile()
{
    auto shown = shownDraft();
    std::vector<std::string> files;
    for (const auto& file : m_files)
        files.push_back(file.toStdString());
    auto path = m_selectedFile.isEmpty() ? draftfiles::defaultFile(files) : m_selectedFile.toStdString();
    m_shownPath = qText(path);
    std::string text;
    // Without a draft or a path the text stays empty and the cache is not asked.
    if (shown && !path.empty())
        text = m_texts.textOf(m_deps.store.urlForRelative(path, shown->id));
    m_shownText = qText(text);
    m_shownLineCount = static_cast<int>(draftfiles::nonEmptyLineCount(text));
    QStringList fileLines;
    for (const auto& line : draftfiles::lines(text))
        fileLines.push_back(qText(line));
    // An unchanged file keeps the viewer's rows and where it is scrolled to.
    if (fileLines != m_codeLines.stringList())
        m_codeLines.setStringList(fileLines);
}

} // namespace kiv::didodura::workspace
