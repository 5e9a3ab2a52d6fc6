/*
 * Runs the publish prompt and the deployment behind it. Opening the prompt starts a listing of the
 * Pages projects on a worker thread; its answer fills the picker and settles the suggested name,
 * which the user may change before confirming. Confirming closes the prompt and starts the publish
 * flow on another worker. Workers never touch the prompt, status or list directly: they post their
 * results to this object's thread, where all that state is changed.
 */
#include "PagesPublisher.h"

#include "WebDesignerLists.h"

#include "KivText/Text.h"
#include "KivWebDesigner/Publish/WebPublishFlow.h"

#include <fmt/format.h>

#include <QMetaObject>

#include <algorithm>

namespace kiv::webdesigner::views {

namespace {

constexpr std::string_view kSlugRule
    = "A Pages project name is 1 to 63 lower-case letters, digits and hyphens, and doesn't start or end with a hyphen.";
constexpr std::string_view kNoPublishing = "Publishing isn't set up in this window.";

} // namespace

PagesProjectListModel::PagesProjectListModel(std::string pagesDomain, QObject* parent)
    : QAbstractListModel(parent)
    , m_pagesDomain(std::move(pagesDomain))
{
}

int PagesProjectListModel::rowCount(const QModelIndex& parent) const
{
    // One row more than there are projects: with three of them, rows 0 to 2 are projects and row 3
    // is the entry for a new name.
    return parent.isValid() ? 0 : static_cast<int>(m_projects.size()) + 1;
}

QVariant PagesProjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const bool custom = row == m_projects.size();
    if (role == IsCustomRole)
        return custom;
    // The extra row answers with the reserved name that setPromptName() recognises as a switch to
    // typing one.
    if (role == NameRole)
        return QString::fromStdString(custom ? std::string(PagesPublisher::kCustomName) : m_projects[row].name);
    if (role == LabelRole || role == Qt::DisplayRole)
        return custom ? QStringLiteral("New project name\u2026") : QString::fromStdString(label(m_projects[row]));
    return {};
}

QHash<int, QByteArray> PagesProjectListModel::roleNames() const
{
    return { { NameRole, "name" }, { LabelRole, "label" }, { IsCustomRole, "isCustom" } };
}

void PagesProjectListModel::replace(std::vector<PagesProjectInfo> projects)
{
    beginResetModel();
    m_projects = std::move(projects);
    endResetModel();
}

bool PagesProjectListModel::lists(std::string_view name) const
{
    return std::ranges::any_of(m_projects, [name](const PagesProjectInfo& project) { return project.name == name; });
}

std::string PagesProjectListModel::label(const PagesProjectInfo& project) const
{
    auto domain = project.primaryDomain(m_pagesDomain);
    // The bare name is enough when there is no domain or the domain says the same; otherwise both
    // are shown with an arrow between them.
    if (!domain || *domain == project.name)
        return project.name;
    return project.name + "  \u2192  " + *domain;
}

PagesPublisher::PagesPublisher(const ProjectListModel& projects, PublishingParts parts, QObject* parent)
    : QObject(parent)
    , m_projects(projects)
    , m_setup(std::move(parts))
    , m_pagesProjects(m_setup.pagesDomain)
{
}

PagesPublisher::~PagesPublisher()
{
    // Destroying a jthread joins it, so this blocks until the running jobs return. They hold a
    // pointer to this object and must end while its members still exist.
    m_work.clear();
}

// Runs a job on a thread of its own. The flag is shared by the thread and the list entry, and is
// set after the job returns, so the sweep at the next start joins threads that are all but over
// and does not wait on a busy one. The list has no lock, so calls belong on this object's thread.
void PagesPublisher::startWork(std::function<void()> job)
{
    std::erase_if(m_work, [](const Work& work) { return work.ended->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_work.push_back({ ended, std::jthread([ended, job = std::move(job)] {
                          job();
                          ended->store(true);
                      }) });
}

void PagesPublisher::open(const std::string& projectID, const std::string& storedName)
{
    // Shows the caller's name while the listing runs; listed() then settles it from the project's
    // own record.
    m_promptName = storedName;
    m_promptID = projectID;
    Q_EMIT promptChanged();
    listPagesProjects();
}

void PagesPublisher::listPagesProjects()
{
    if (!m_promptID)
        return;
    m_loading = true;
    m_listError.reset();
    m_useCustomName = false;
    // Numbers the request so that an older answer can be told apart: after two quick reloads the
    // counter is at 2, and the answer carrying 1 is dropped in listed().
    const int generation = ++m_listGeneration;
    Q_EMIT promptChanged();
    startWork([this, generation, service = m_setup.service, owner = m_setup.owner] {
        // A missing service is turned into an ordinary failed result, so it reaches the prompt the
        // same way as a real listing error.
        auto result = service ? service->listPagesProjects() : ListProjectsResult { .errorMessage = std::string(kNoPublishing) };
        QMetaObject::invokeMethod(
            this, [this, generation, result = std::move(result)]() mutable { listed(generation, std::move(result)); }, Qt::QueuedConnection);
    });
}

void PagesPublisher::listed(int generation, ListProjectsResult result)
{
    // Also drops an answer that arrives after the prompt was closed.
    if (generation != m_listGeneration || !m_promptID)
        return;
    m_pagesProjects.replace(std::move(result.projects));
    m_listError = std::move(result.errorMessage);
    m_loading = false;
    const auto* project = m_projects.find(*m_promptID);
    const auto stored = project ? project->meta.pagesProjectName.value_or("") : std::string();
    if (!stored.empty()) {
        m_promptName = stored;
        // A stored name that the listing lacks, for instance because the listing failed, is kept
        // but shown as typed text, since the picker has no row for it.
        if (!m_pagesProjects.lists(stored))
            m_useCustomName = true;
    } else {
        // A project never given a name gets a suggestion from its id: "AB12" becomes "kiv-ab12".
        // Lower case is needed to satisfy the slug rule.
        m_promptName = "kiv-" + text::asciiLowercased(*m_promptID);
        m_useCustomName = true;
    }
    Q_EMIT promptChanged();
}

void PagesPublisher::setPromptName(const QString& name)
{
    const auto text = name.toStdString();
    // The reserved name is a command from the picker and not a name to keep: it clears the text
    // and turns typing on.
    if (text == kCustomName) {
        m_useCustomName = true;
        m_promptName.clear();
        Q_EMIT promptChanged();
        return;
    }
    if (text == m_promptName)
        return;
    m_promptName = text;
    Q_EMIT promptChanged();
}

void PagesPublisher::choose(const QString& name)
{
    setPromptName(name);
}

void PagesPublisher::pickExisting()
{
    m_useCustomName = false;
    m_promptName = hasListedProjects() ? m_pagesProjects.projects().front().name : std::string();
    Q_EMIT promptChanged();
}

void PagesPublisher::cancel()
{
    m_promptID.reset();
    m_useCustomName = false;
    Q_EMIT promptChanged();
}

void PagesPublisher::confirm()
{
    if (!m_promptID || !canPublish())
        return;
    // Copied before cancel(), which resets m_promptID. The typed name survives cancel().
    const auto id = *m_promptID;
    const auto name = trimmedName();
    cancel();
    publish(id, name);
}

void PagesPublisher::dismissStatus()
{
    setStatus(std::nullopt);
}

void PagesPublisher::publish(const std::string& projectID, const std::string& pagesProjectName)
{
    setPublishing(projectID);
    setStatus(WebPublishFlow::deployingText(pagesProjectName));
    // The refusal replaces the deploying text just set, and the publishing mark is taken back so
    // that the project does not look busy.
    if (!m_setup.flow) {
        setStatus(std::string(kNoPublishing));
        setPublishing(std::nullopt);
        return;
    }
    auto post = [this](std::function<void()> step) { QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection); };
    startWork([this, post, projectID, pagesProjectName, flow = m_setup.flow, owner = m_setup.owner] {
        // The callbacks run within the worker's call and refer to its copy of `post`, so the flow
        // must not call them after publish() returns. The texts they forward are copied into each
        // posted step, which may run later than that.
        flow->publish(projectID, pagesProjectName,
            { .status = [&post, this](const std::string& text) { post([this, text] { setStatus(text); }); },
                .finished = [&post, this] { post([this] { setPublishing(std::nullopt); }); },
                .open = [&post, this](const std::string& url) {
                    post([this, url] {
                        if (!m_setup.open)
                            return;
                        // A page that cannot be opened replaces the status with the reason; the
                        // deployment itself is not affected.
                        if (auto opened = m_setup.open(url); !opened)
                            setStatus(opened.error().message);
                    });
                } });
    });
}

int PagesPublisher::pickerIndex() const
{
    const auto& projects = m_pagesProjects.projects();
    auto found = std::ranges::find_if(projects, [this](const PagesProjectInfo& project) { return project.name == m_promptName; });
    // Gives -1 for a name that is not listed. The comparison uses the text as typed, without
    // trimming.
    return found == projects.end() ? -1 : static_cast<int>(found - projects.begin());
}

std::string PagesPublisher::trimmedName() const
{
    return text::trimmedWhitespace(m_promptName);
}

QString PagesPublisher::createNote() const
{
    const auto name = trimmedName();
    if (name.empty() || m_pagesProjects.lists(name))
        return {};
    return QString::fromStdString(fmt::format("Will create new Pages project '{}' on publish", name));
}

// Finds the first other project whose stored Pages name matches the typed one, ignoring ASCII case
// and outer spaces: " Shop " collides with a stored "shop". The project being published is
// skipped, so publishing again under its own name raises no warning.
std::optional<std::string> PagesPublisher::collisionOwner(const std::string& projectID) const
{
    const auto wanted = text::asciiLowercased(trimmedName());
    if (wanted.empty() || wanted == kCustomName)
        return std::nullopt;
    for (const auto& project : m_projects.projects())
        if (project.id != projectID && project.meta.pagesProjectName && text::asciiLowercased(*project.meta.pagesProjectName) == wanted)
            return project.name;
    return std::nullopt;
}

QString PagesPublisher::collisionNote() const
{
    if (!m_promptID)
        return {};
    auto owner = collisionOwner(*m_promptID);
    if (!owner)
        return {};
    return QString::fromStdString(fmt::format("Already used by '{}'. Publishing will overwrite that site.", *owner));
}

bool PagesPublisher::canPublish() const
{
    const auto name = trimmedName();
    // Blocked while loading because listed() may still replace the name. A collision does not
    // block; it is only noted.
    return !m_loading && !name.empty() && name != kCustomName && WebPublishService::isValidProjectSlug(name);
}

QString PagesPublisher::publishBlocker() const
{
    const auto name = trimmedName();
    // An empty or reserved name gets no explanation although canPublish() refuses it, so the rule
    // appears once there is a real name that breaks it.
    if (name.empty() || name == kCustomName || WebPublishService::isValidProjectSlug(name))
        return {};
    return QString::fromStdString(std::string(kSlugRule));
}

void PagesPublisher::setStatus(std::optional<std::string> text)
{
    // Repeated texts emit nothing, which keeps views from updating for no change.
    if (text == m_status)
        return;
    m_status = std::move(text);
    Q_EMIT statusChanged();
}

void PagesPublisher::setPublishing(std::optional<std::string> id)
{
    if (id == m_publishingID)
        return;
    m_publishingID = std::move(id);
    Q_EMIT publishingChanged();
}

} // namespace kiv::webdesigner::views
