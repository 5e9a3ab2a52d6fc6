/*
 * Backs one Models page: it keeps the page's state in plain fields, which the getters turn into Qt
 * values and the signals announce. Slow calls go through m_work.run, whose first callable does the
 * blocking work without touching the page's fields and whose second takes the result back and
 * updates them. Installer changes take another path: installerChanged queues showInstaller, which
 * copies the installer's state into m_install, m_listed and m_pull. Model switches, pulls and key
 * saves each hold a marker of work under way (m_pendingModel, m_pullingTag, m_keysSaving), and
 * late answers are checked against it or wait on it.
 */
#include "KivModels/ModelsPageModel.h"

#include "KivModels/CloudKeys.h"
#include "KivModels/ModelsPageText.h"
#include "KivAppKitQt/UrlOpener.h"
#include "KivOnboarding/SetupBrain.h"
#include "KivText/Text.h"

#include <QMetaObject>

#include <algorithm>

namespace kiv::models {

namespace {

// Takes the length from the view, so text without a terminating null converts correctly.
QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Compares every field the page shows, so showInstaller can skip a signal when a callback brings
// nothing new.
bool sameInstall(const onboarding::OllamaInstaller::InstallState& a, const onboarding::OllamaInstaller::InstallState& b)
{
    return a.phase == b.phase && a.progress == b.progress && a.failure == b.failure;
}

bool samePull(const onboarding::OllamaInstaller::PullState& a, const onboarding::OllamaInstaller::PullState& b)
{
    return a.phase == b.phase && a.model == b.model && a.percent == b.percent && a.status == b.status && a.failure == b.failure;
}

// Gates setCloudKey: a name outside the provider table never enters m_keys or a save.
bool isKeyName(std::string_view name)
{
    for (const auto& row : cloudKeyRows())
        if (row.keyName == name)
            return true;
    return false;
}

// What appearing reads off the main thread, in the page's order.
struct AppearRead {
    // Holds an Expected, so a failed key read still lets the reachability result through.
    Expected<ModelsPageModel::Keys> keys;
    bool reachable { false };
};

} // namespace

ModelsPageModel::ModelsPageModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_pause(m_dependencies.scheduler, m_dependencies.mainQueue)
    , m_installer(std::make_unique<onboarding::OllamaInstaller>(onboarding::OllamaInstaller::Options {
          .endpoints = m_dependencies.endpoints, .backend = m_dependencies.backend, .pause = m_pause, .onChange = [this] { installerChanged(); } }))
    , m_work(m_dependencies.mainQueue)
{
    // The notice is optional. With `this` as the context object, the connection ends with the
    // page.
    if (m_dependencies.notice)
        connect(m_dependencies.notice, &LocalModelNotice::changed, this,
            [this](const QString& model) { answeringModelChanged(model.toStdString()); });
}

// A wait for the server to come up ends now, so the threads joined below
// do not hold the main thread for the rest of it. Edits still waiting for
// their save are written now: leaving the page loses no key.
ModelsPageModel::~ModelsPageModel()
{
    m_pause.interrupt();
    // The delayed save would call saveKeys on this object, so it is cancelled before the remaining
    // edits are written here directly.
    m_keySave.cancel();
    if (m_keyEdits.empty() || !m_dependencies.saveCloudAPIKeys)
        return;
    // m_keyEdits holds raw typed text, so each entry is cleaned before it is written, as saveKeys
    // does. The result is dropped because no page is left to show a failure.
    Keys changes;
    for (const auto& [name, typed] : m_keyEdits)
        if (auto key = cleanedKey(typed))
            changes[name] = *key;
    (void)m_dependencies.saveCloudAPIKeys(changes);
}

bool ModelsPageModel::bundledInstalled() const
{
    return m_dependencies.setupModelInstalled && m_dependencies.setupModelInstalled();
}

QString ModelsPageModel::setupModelID() const
{
    return fromStd(onboarding::SetupBrain::modelID);
}

QString ModelsPageModel::installerLineKind() const
{
    // Kind and text are both worked out from m_install on demand, so the two getters agree between
    // updates.
    switch (installerLine(m_install).kind) {
    case InstallerLine::Kind::button:
        return QStringLiteral("button");
    case InstallerLine::Kind::progress:
        return QStringLiteral("progress");
    case InstallerLine::Kind::failure:
        return QStringLiteral("failure");
    case InstallerLine::Kind::status:
        return QStringLiteral("status");
    }
    return {};
}

QString ModelsPageModel::installerLineText() const
{
    return fromStd(installerLine(m_install).text);
}

// "name" stays whole so that it can be handed back to setActive or deleteModel; only "label" may
// be shortened.
QVariantList ModelsPageModel::installedRows() const
{
    QVariantList rows;
    for (const auto& name : chatModelNames(m_listed))
        rows.push_back(QVariantMap { { QStringLiteral("name"), fromStd(name) }, { QStringLiteral("label"), fromStd(shownModelName(name)) } });
    return rows;
}

QString ModelsPageModel::deleteFailure() const
{
    if (m_deleteFailedModel.empty())
        return {};
    return fromStd("Couldn't delete " + shownModelName(m_deleteFailedModel) + ".");
}

// The installer tells of its changes on the thread that runs it.
void ModelsPageModel::installerChanged()
{
    // Queued even when the caller is already on the main thread, so showInstaller never runs
    // inside the installer's own callback.
    QMetaObject::invokeMethod(this, [self = QPointer<ModelsPageModel>(this)] {
        if (self)
            self->showInstaller();
    }, Qt::QueuedConnection);
}

// Copies the installer's current state and signals only real differences, so it may be called at
// any time and repeatedly. A download moving from 0.41 to 0.42 emits changed; a pull's new
// percentage emits only pullChanged.
void ModelsPageModel::showInstaller()
{
    auto install = m_installer->phase();
    auto listed = m_installer->listedModels();
    auto pull = m_installer->modelPhase();
    if (!sameInstall(install, m_install) || listed != m_listed) {
        m_install = std::move(install);
        m_listed = std::move(listed);
        Q_EMIT changed();
    }
    if (!samePull(pull, m_pull)) {
        m_pull = std::move(pull);
        Q_EMIT pullChanged();
    }
}

void ModelsPageModel::appear()
{
    m_work.run(
        [installer = m_installer.get(), &endpoints = m_dependencies.endpoints, read = m_dependencies.readCloudAPIKeys] {
            // The refresh must finish before the second callable runs, because showInstaller there
            // reads the list it leaves in the installer.
            installer->refreshInstalledModels();
            // With no reader set, an empty map counts as a successful read, so the key fields
            // still open for editing.
            AppearRead got { .keys = read ? read() : Expected<Keys>(Keys {}) };
            got.reachable = endpoints.isRunning();
            return got;
        },
        [this](AppearRead got) {
            showInstaller();
            showLoadedKeys(std::move(got.keys));
            // While a switch is pending, answeringModelChanged or the time limit settles the mark,
            // so it is left alone here.
            if (m_pendingModel.empty() && m_dependencies.answeringModel)
                m_activeModel = m_dependencies.answeringModel();
            m_ollamaReachable = got.reachable;
            Q_EMIT changed();
        });
}

void ModelsPageModel::refreshOllamaState(std::function<void()> then)
{
    // `then` runs before the signal, so whatever it changes reaches the page together with the new
    // reachability.
    m_work.run([&endpoints = m_dependencies.endpoints] { return endpoints.isRunning(); },
        [this, then = std::move(then)](bool reachable) {
            m_ollamaReachable = reachable;
            if (then)
                then();
            Q_EMIT changed();
        });
}

// Starts a switch that ends in one of three ways: answeringModelChanged confirms it, the chooser
// refuses it, or the time limit expires. The last two put m_previousModel back. Without
// applyLocalModel the mark simply moves at once.
void ModelsPageModel::setActive(const QString& model)
{
    auto name = std::string(text::trimmedHorizontalSpace(model.toStdString()));
    if (name.empty() || name == m_activeModel || name == m_pendingModel)
        return;
    m_switchFailure.clear();
    if (!m_dependencies.applyLocalModel) {
        m_activeModel = name;
        Q_EMIT changed();
        return;
    }
    // The mark moves once the brain reports the switch, which it does on
    // the main queue; a switch that never comes puts the old mark back.
    if (m_pendingModel.empty())
        m_previousModel = m_activeModel;
    // A second choice replaces the pending one but keeps m_previousModel: with A marked, asking
    // for B and then C falls back to A if C fails.
    m_pendingModel = name;
    // The name check makes a timer of a replaced switch harmless: if B's timer fires while C is
    // pending, it returns without touching the mark.
    m_switchLimit = m_dependencies.scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(kSwitchLimit), [this, name] {
        if (m_pendingModel != name)
            return;
        m_pendingModel.clear();
        m_activeModel = m_previousModel;
        m_switchFailure = "Couldn't switch to " + shownModelName(name) + ".";
        Q_EMIT changed();
    });
    Q_EMIT changed();
    // With no chooser the local model is applied straight away; otherwise that waits until the
    // choice has been accepted.
    if (!m_dependencies.chooseForAgentInUse) {
        applyChosen(name);
        return;
    }
    // The answer may arrive after the page has gone, after another choice, or after the time
    // limit. It counts only if `name` is still pending, or if nothing is pending and the mark
    // already stands on `name`.
    m_dependencies.chooseForAgentInUse(name, [guard = QPointer<ModelsPageModel>(this), name](const std::optional<std::string>& refusal) {
        // The agents' list may name the model before this answer comes, and
        // the mark is then already on it: the brain's local model follows.
        if (!guard || (guard->m_pendingModel != name && (!guard->m_pendingModel.empty() || guard->m_activeModel != name)))
            return;
        if (!refusal) {
            guard->applyChosen(name);
            return;
        }
        guard->m_pendingModel.clear();
        guard->m_switchLimit.cancel();
        guard->m_activeModel = guard->m_previousModel;
        guard->m_switchFailure = "Couldn't switch to " + shownModelName(name) + ": " + *refusal;
        Q_EMIT guard->changed();
    });
}

// Switches the brain off the main thread, then asks which model answers instead of assuming
// `name`. If another model answers, answeringModelChanged ignores it and the switch stays pending
// until a matching report or the time limit.
void ModelsPageModel::applyChosen(const std::string& name)
{
    m_work.run(
        [apply = m_dependencies.applyLocalModel, name] {
            apply(name);
            return true;
        },
        [this](bool) {
            if (m_dependencies.answeringModel)
                answeringModelChanged(m_dependencies.answeringModel());
        });
}

// Reached from the notice and from applyChosen, so the same switch may be reported twice; the
// second report finds nothing changed and emits no signal.
void ModelsPageModel::answeringModelChanged(const std::string& model)
{
    // A report of another model does not end the wait: with B pending, news that A answers is
    // dropped.
    if (!m_pendingModel.empty() && model != m_pendingModel)
        return;
    // Worked out before the pending name is cleared, because the end of a pending switch has to be
    // signalled too.
    bool changedNow = model != m_activeModel || !m_pendingModel.empty();
    if (!m_pendingModel.empty()) {
        m_pendingModel.clear();
        m_switchLimit.cancel();
        m_switchFailure.clear();
    }
    m_activeModel = model;
    if (changedNow)
        Q_EMIT changed();
}

void ModelsPageModel::deleteModel(const QString& name)
{
    auto model = name.toStdString();
    // The marked model cannot be deleted from here; the request is ignored without a message.
    if (model.empty() || model == m_activeModel)
        return;
    m_work.run([installer = m_installer.get(), model] { return installer->deleteModel(model); },
        [this, model](bool deleted) {
            if (deleted)
                return;
            m_deleteFailedModel = model;
            // Clearing the name is enough to remove the message, since deleteFailure builds its
            // text from it.
            m_deleteFailureShown = m_dependencies.scheduler.schedule(std::chrono::duration_cast<Scheduler::Delay>(kDeleteFailureShown), [this] {
                m_deleteFailedModel.clear();
                Q_EMIT changed();
            });
            Q_EMIT changed();
        });
}

void ModelsPageModel::installOllama()
{
    if (m_settingUpOllama)
        return;
    // Set before the work starts, so a second press returns above. It stays set through the
    // install and the server probe that follows.
    m_settingUpOllama = true;
    Q_EMIT changed();
    m_work.run(
        [installer = m_installer.get()] {
            installer->ensureInstalled();
            return true;
        },
        [this](bool) {
            showInstaller();
            // Cleared only once the probe has answered, so the page sees the end of the setup and
            // the new reachability in one signal.
            refreshOllamaState([this] { m_settingUpOllama = false; });
        });
}

void ModelsPageModel::openDownloadPage()
{
    openLink(ollamaDownloadURL(m_dependencies.ollamaWebHost));
}

QVariantList ModelsPageModel::recommendations() const
{
    QVariantList rows;
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    for (const auto& recommendation : models::recommendations()) {
        auto url = licenseURL(recommendation, m_dependencies.licenseHosts);
        rows.push_back(QVariantMap { { QStringLiteral("id"), fromStd(recommendation.id) },
            { QStringLiteral("displayName"), fromStd(recommendation.displayName) },
            { QStringLiteral("blurb"), fromStd(recommendation.blurb) },
            { QStringLiteral("size"), fromStd(recommendation.size) },
            { QStringLiteral("restricted"), recommendation.license == License::restricted },
            { QStringLiteral("licenseURL"), appkit::UrlOpener::opens(url) ? fromStd(url) : QString() } });
    }
    return rows;
}

// Ids that are not installed are left out rather than mapped to false. The answer comes from the
// installer itself, not from m_listed.
QVariantMap ModelsPageModel::installedRecommendations() const
{
    QVariantMap installed;
    for (const auto& recommendation : models::recommendations())
        if (m_installer->isModelInstalled(recommendation.id))
            installed.insert(fromStd(recommendation.id), true);
    return installed;
}

// Follows the installer's report, whereas pullingTag follows this page's own request. m_pull may
// still name a model after its pull has ended, hence the phase check.
QString ModelsPageModel::pullModel() const
{
    return m_pull.phase == onboarding::OllamaInstaller::PullPhase::pulling ? fromStd(m_pull.model) : QString();
}

QString ModelsPageModel::pullStatusText() const
{
    return fromStd(models::pullStatusText(m_pull.status));
}

// The origin outlives the pull, so the message can still be placed afterwards; it means something
// only while pullFailure is not empty.
QString ModelsPageModel::pullFailureSection() const
{
    return m_pullOrigin == PullOrigin::custom ? QStringLiteral("custom") : QStringLiteral("recommended");
}

void ModelsPageModel::setCustomTag(const QString& tag)
{
    if (tag == m_customTag)
        return;
    m_customTag = tag;
    Q_EMIT customTagChanged();
}

// Depends on m_pullingTag as well as on the typed text, so both pull and pullReturned must emit
// customTagChanged.
bool ModelsPageModel::canPullCustom() const
{
    return m_pullingTag.empty() && !pullableTag(m_customTag.toStdString()).empty();
}

// Only ids from the recommendation table are pulled; anything else is ignored.
void ModelsPageModel::install(const QString& id)
{
    auto tag = id.toStdString();
    auto known = std::ranges::any_of(models::recommendations(), [&](const Recommendation& recommendation) { return recommendation.id == tag; });
    if (known)
        pull(tag, PullOrigin::recommended);
}

void ModelsPageModel::pullCustom()
{
    auto tag = pullableTag(m_customTag.toStdString());
    if (!tag.empty())
        pull(tag, PullOrigin::custom);
}

// One pull of this page at a time, from a row or the custom field.
void ModelsPageModel::pull(const std::string& tag, PullOrigin origin)
{
    if (!m_pullingTag.empty())
        return;
    // Taken before the work is handed over, so another press cannot start a second pull in
    // between. pullReturned releases it.
    m_pullingTag = tag;
    m_pullOrigin = origin;
    m_pullFailure.clear();
    m_pullFailureTag.clear();
    Q_EMIT pullChanged();
    Q_EMIT customTagChanged();
    m_work.run(
        [installer = m_installer.get(), tag] {
            installer->pullModel(tag);
            // Read on the same thread as soon as the pull returns, so the outcome does not depend
            // on when queued installer updates reach the page.
            return installer->modelPhase();
        },
        [this, tag](onboarding::OllamaInstaller::PullState ended) {
            // Brings m_pull up to date before pullReturned drops the tag, so the page does not see
            // its pull ended beside an old progress state.
            showInstaller();
            // The model is compared too, so a failure reported for another model is not shown as
            // this one's.
            if (ended.phase == onboarding::OllamaInstaller::PullPhase::failed && ended.model == tag) {
                m_pullFailure = ended.failure.empty() ? "Couldn't pull " + shownModelName(tag) + "." : ended.failure;
                m_pullFailureTag = tag;
            }
            // Comes after the failure fields are set, because its pullChanged is what announces
            // them.
            pullReturned(tag);
        });
}

void ModelsPageModel::dismissPullFailure()
{
    if (m_pullFailure.empty())
        return;
    m_pullFailure.clear();
    m_pullFailureTag.clear();
    Q_EMIT pullChanged();
}

void ModelsPageModel::pullReturned(const std::string& tag)
{
    if (m_pullingTag != tag)
        return;
    m_pullingTag.clear();
    Q_EMIT pullChanged();
    if (m_pullOrigin == PullOrigin::custom)
        setCustomTag({});
    // Needed besides setCustomTag, which stays silent for a recommended pull or an already empty
    // field, though canPullCustom may have changed.
    Q_EMIT customTagChanged();
}

void ModelsPageModel::openLink(const std::string& url)
{
    if (!m_dependencies.openURL)
        return;
    auto opened = m_dependencies.openURL(url);
    // A page that opens also clears the message of an earlier failure.
    m_linkFailure = opened ? std::string() : opened.error().message;
    Q_EMIT changed();
}

void ModelsPageModel::openLicense(const QString& id)
{
    for (const auto& recommendation : models::recommendations())
        if (recommendation.id == id.toStdString())
            openLink(licenseURL(recommendation, m_dependencies.licenseHosts));
}

void ModelsPageModel::openLibrary()
{
    openLink("https://" + m_dependencies.ollamaWebHost + "/library");
}

void ModelsPageModel::openBilling()
{
    openLink("https://" + m_dependencies.billingHost + "/settings/billing");
}

QVariantList ModelsPageModel::cloudKeyRows() const
{
    QVariantList rows;
    for (const auto& row : models::cloudKeyRows())
        rows.push_back(QVariantMap { { QStringLiteral("label"), fromStd(row.label) }, { QStringLiteral("keyName"), fromStd(row.keyName) },
            { QStringLiteral("use"), fromStd(row.use) } });
    return rows;
}

// Returns the text as typed, not the cleaned form that is saved, so a field does not change under
// the user's cursor.
QVariantMap ModelsPageModel::cloudKeys() const
{
    QVariantMap keys;
    for (const auto& [name, key] : m_keys)
        keys.insert(fromStd(name), fromStd(key));
    return keys;
}

QVariantMap ModelsPageModel::cloudKeyErrors() const
{
    QVariantMap errors;
    for (const auto& [name, error] : m_keyErrors)
        errors.insert(fromStd(name), fromStd(error));
    return errors;
}

// Edits made before a reload came back, or still being saved, stay in the
// fields over what the store held.
void ModelsPageModel::showLoadedKeys(Expected<Keys> loaded)
{
    if (loaded) {
        m_keys = std::move(*loaded);
        m_keysFailure.clear();
    } else {
        // A failed read leaves the keys shown before in m_keys and only adds the message.
        m_keysFailure = "Couldn't read the stored keys: " + loaded.error().message;
    }
    // The order matters, since the later map wins: with "abc" being saved and "abcd" typed since,
    // the field shows "abcd".
    for (const auto* edits : { &m_keysSaving, &m_keyEdits })
        for (const auto& [name, typed] : *edits)
            m_keys[name] = typed;
    // Set after a failed read as well, so setCloudKey accepts edits from then on.
    m_keysLoaded = true;
    Q_EMIT keysChanged();
}

void ModelsPageModel::setCloudKey(const QString& keyName, const QString& key)
{
    auto name = keyName.toStdString();
    if (!m_keysLoaded || !isKeyName(name))
        return;
    auto typed = key.toStdString();
    // Text equal to what the field holds schedules no save, so a field echoing its own value back
    // causes no write.
    if (auto it = m_keys.find(name); it != m_keys.end() && it->second == typed)
        return;
    m_keys[name] = typed;
    if (cleanedKey(typed)) {
        m_keyErrors.erase(name);
        m_keyEdits[name] = typed;
    } else {
        // Text that cannot be stored stays visible with its error, and the waiting edit for that
        // name is dropped so that a shorter, earlier version is not saved in its place.
        m_keyErrors[name] = std::string(kKeyTooLong);
        m_keyEdits.erase(name);
    }
    Q_EMIT keysChanged();
    m_keySave = m_dependencies.scheduler.schedule(kKeySaveDelay, [this] { saveKeys(); });
}

// One save at a time, so an older one never lands after a newer one.
void ModelsPageModel::saveKeys()
{
    if (m_keyEdits.empty() || !m_dependencies.saveCloudAPIKeys)
        return;
    if (!m_keysSaving.empty()) {
        m_saveAgain = true;
        return;
    }
    // Moves the edits out, so typing during the save collects in an empty m_keyEdits. A non-empty
    // m_keysSaving is the sign that a save is under way.
    m_keysSaving = std::exchange(m_keyEdits, {});
    Keys changes;
    for (const auto& [name, typed] : m_keysSaving)
        if (auto key = cleanedKey(typed))
            changes[name] = *key;
    m_work.run([save = m_dependencies.saveCloudAPIKeys, changes = std::move(changes)] { return save(changes); },
        [this](Expected<void> saved) { keysSaved(saved); });
}

void ModelsPageModel::keysSaved(const Expected<void>& saved)
{
    if (saved) {
        m_keysFailure.clear();
    } else {
        m_keysFailure = "Couldn't save the keys: " + saved.error().message;
        // Kept for the next save, unless typed over meanwhile.
        for (auto& [name, typed] : m_keysSaving)
            m_keyEdits.try_emplace(name, std::move(typed));
    }
    // Emptied after a failure too; otherwise saveKeys would take the save as still running and
    // start no more.
    m_keysSaving.clear();
    Q_EMIT keysChanged();
    // The flag is reset whatever the outcome, but a new save follows at once only after a success.
    // After a failure the edits wait for the next scheduled save or for the destructor, so a
    // failing store is not retried in a loop.
    if (std::exchange(m_saveAgain, false) && saved)
        saveKeys();
}

} // namespace kiv::models
