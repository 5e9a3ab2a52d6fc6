/*
 * Keeps the agents' projects in memory and mirrors them to a JSON file. Opening a store loads the
 * file into a map from agent id to projects; after that, reads copy projects out of the map, while
 * changes edit it and write the whole map back. The public members that use the map take the one
 * mutex, and the private helpers rely on their caller holding it. touchProject turns a name into a
 * project, whose id the status and decision changes then need.
 */
#include "KivMemory/Trajectory/TrajectoryStore.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::memory {

namespace {

// Indexed by the numeric value of Status, so the order must match the enum. The file stores these
// texts too: renaming one makes a file that holds the old text fail to decode.
constexpr std::string_view statusTexts[] = { "idea", "planned", "in_progress", "blocked", "shipped", "abandoned" };
constexpr std::string_view fragmentHeader = "Active threads:";
constexpr std::string_view decisionLinePrefix = "  · recent decision: ";

Expected<std::optional<std::string>> optionalStringMember(const json::Value& object, std::string_view key)
{
    return json::optionalString(object, key);
}

Expected<Uuid> uuidMember(const json::Value& object, std::string_view key)
{
    auto text = KIV_TRY(json::string(object, key));
    auto id = Uuid::parse(text);
    // The message names both key and text, because load() passes it on when it gives up on the
    // file.
    if (!id)
        return fail(std::string(key) + " \"" + text + "\" is not a UUID");
    return *id;
}

Expected<TrajectoryStore::Decision> decodeDecision(const json::Value& object)
{
    auto id = KIV_TRY(uuidMember(object, "id"));
    TrajectoryStore::Decision decision { id };
    decision.conversationId = KIV_TRY(optionalStringMember(object, "conversationId"));
    decision.createdAt = KIV_TRY(continuityDateMember(object, "createdAt"));
    decision.summary = KIV_TRY(json::string(object, "summary"));
    return decision;
}

Expected<TrajectoryStore::Project> decodeProject(const json::Value& object)
{
    auto id = KIV_TRY(uuidMember(object, "id"));
    TrajectoryStore::Project project { id };
    project.brief = KIV_TRY(json::string(object, "brief"));
    const json::Value* decisions = KIV_TRY(json::array(object, "decisions"));
    // File order is kept as it stands. It has to be oldest first, since appendDecision drops
    // surplus decisions from the front.
    for (const auto& element : *decisions)
        project.decisions.push_back(KIV_TRY(decodeDecision(element)));
    project.lastActivityAt = KIV_TRY(continuityDateMember(object, "lastActivityAt"));
    project.lastConversationId = KIV_TRY(optionalStringMember(object, "lastConversationId"));
    project.name = KIV_TRY(json::string(object, "name"));
    auto statusText = KIV_TRY(json::string(object, "status"));
    auto status = TrajectoryStore::statusFromText(statusText);
    // An unknown status fails the project, and through load() the whole file, instead of falling
    // back to a default.
    if (!status)
        return fail("unknown project status \"" + statusText + "\"");
    project.status = *status;
    return project;
}

json::Value encodeProject(const TrajectoryStore::Project& project)
{
    json::Value decisions = json::Value::array();
    for (const auto& decision : project.decisions) {
        json::Value object = { { "createdAt", continuityDate(decision.createdAt) }, { "id", decision.id.text() }, { "summary", decision.summary } };
        // Without a conversation the key is left out of the object, not written as null.
        if (decision.conversationId)
            object["conversationId"] = *decision.conversationId;
        decisions.push_back(std::move(object));
    }
    json::Value object = { { "brief", project.brief }, { "decisions", std::move(decisions) }, { "id", project.id.text() },
        { "lastActivityAt", continuityDate(project.lastActivityAt) }, { "name", project.name },
        { "status", TrajectoryStore::statusText(project.status) } };
    if (project.lastConversationId)
        object["lastConversationId"] = *project.lastConversationId;
    return object;
}

void sortByActivity(std::vector<TrajectoryStore::Project>& projects)
{
    // The sort is stable, so projects with equal times stay in stored order.
    std::ranges::stable_sort(projects, std::ranges::greater {}, &TrajectoryStore::Project::lastActivityAt);
}

// Without a conversation id the time still moves forward, but the last known conversation stays in
// place.
void noteActivity(TrajectoryStore::Project& project, time::TimePoint now, const std::optional<std::string>& conversationId)
{
    project.lastActivityAt = now;
    if (conversationId)
        project.lastConversationId = conversationId;
}

std::string statusWords(TrajectoryStore::Status status)
{
    std::string words(TrajectoryStore::statusText(status));
    std::ranges::replace(words, '_', ' ');
    return words;
}

} // namespace

bool TrajectoryStore::isActive(Status status)
{
    // A blocked project still counts as active; only shipped and abandoned are finished, which is
    // what pruning and the preamble go by.
    return status != Status::shipped && status != Status::abandoned;
}

std::string_view TrajectoryStore::statusText(Status status)
{
    return statusTexts[static_cast<std::size_t>(status)];
}

std::optional<TrajectoryStore::Status> TrajectoryStore::statusFromText(std::string_view text)
{
    // The match is exact, including case and underscore: "in_progress" is found, "In Progress" is
    // not.
    for (Status status : allStatuses) {
        if (statusText(status) == text)
            return status;
    }
    return std::nullopt;
}

std::unique_ptr<TrajectoryStore> TrajectoryStore::open(const ContinuityOptions& options)
{
    auto store = std::unique_ptr<TrajectoryStore>(new TrajectoryStore(options));
    // Loading takes no lock, as nobody else can hold the store before it is returned.
    store->load();
    return store;
}

TrajectoryStore::TrajectoryStore(const ContinuityOptions& options)
    : m_file(options.directory, std::string(fileName), options.now)
    , m_now(options.now)
{
}

void TrajectoryStore::load()
{
    auto root = m_file.read();
    if (!root)
        return;
    // Decodes into a separate map, so that a failure halfway, say in the third project of the
    // second agent, leaves m_agents empty and not partly filled.
    auto decoded = [&]() -> Expected<std::map<std::string, std::vector<Project>, std::less<>>> {
        const json::Value* agents = KIV_TRY(json::object(*root, "agents"));
        std::map<std::string, std::vector<Project>, std::less<>> result;
        for (const auto& [id, object] : agents->items()) {
            const json::Value* array = KIV_TRY(json::array(object, "projects"));
            std::vector<Project> projects;
            for (const auto& element : *array)
                projects.push_back(KIV_TRY(decodeProject(element)));
            result.emplace(id, std::move(projects));
        }
        return result;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_agents = std::move(*decoded);
}

// Call with the mutex held, after the change is complete: it walks the map of all agents, not just
// the one that changed.
void TrajectoryStore::save()
{
    json::Value agents = json::Value::object();
    for (const auto& [id, projects] : m_agents) {
        json::Value array = json::Value::array();
        for (const auto& project : projects)
            array.push_back(encodeProject(project));
        agents[id] = { { "projects", std::move(array) } };
    }
    m_file.write({ { "agents", std::move(agents) } });
}

std::vector<TrajectoryStore::Project> TrajectoryStore::projects(std::string_view agentId, std::size_t limit) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    if (found == m_agents.end())
        return {};
    std::vector<Project> projects = found->second;
    // Activity decides only between two projects of the same group, so an idea untouched for a
    // year still comes before a project shipped today.
    std::ranges::stable_sort(projects, [](const Project& a, const Project& b) {
        if (isActive(a.status) != isActive(b.status))
            return isActive(a.status);
        return a.lastActivityAt > b.lastActivityAt;
    });
    // The cut comes after the sort, so finished and long idle projects are the first to go.
    if (projects.size() > limit)
        projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(limit), projects.end());
    return projects;
}

// Expects the mutex to be held. It is separate from activeProjects because preambleFragment
// already has the lock, and a std::mutex must not be locked twice by one thread.
std::vector<TrajectoryStore::Project> TrajectoryStore::activeProjectsLocked(std::string_view agentId, std::size_t limit) const
{
    auto found = m_agents.find(agentId);
    if (found == m_agents.end())
        return {};
    std::vector<Project> active;
    std::ranges::copy_if(found->second, std::back_inserter(active), [](const Project& project) { return isActive(project.status); });
    sortByActivity(active);
    if (active.size() > limit)
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(limit), active.end());
    return active;
}

std::vector<TrajectoryStore::Project> TrajectoryStore::activeProjects(std::string_view agentId, std::size_t limit) const
{
    std::lock_guard lock(m_mutex);
    return activeProjectsLocked(agentId, limit);
}

// Removes only finished projects, the longest idle first. With 203 projects of which 2 are
// finished, the excess is 3 but just those 2 go, so an agent with enough active projects stays
// above the cap.
void TrajectoryStore::pruneIfNeeded(std::vector<Project>& projects)
{
    if (projects.size() <= perAgentCap)
        return;
    std::size_t excess = projects.size() - perAgentCap;
    std::vector<const Project*> finished;
    for (const auto& project : projects) {
        if (!isActive(project.status))
            finished.push_back(&project);
    }
    std::ranges::stable_sort(finished, [](const Project* a, const Project* b) { return a->lastActivityAt < b->lastActivityAt; });
    finished.resize(std::min(excess, finished.size()));
    // The ids are copied out first, because erasing moves the elements that the pointers in
    // finished refer to.
    std::vector<Uuid> doomed;
    for (const auto* project : finished)
        doomed.push_back(project->id);
    std::erase_if(projects, [&](const Project& project) { return std::ranges::find(doomed, project.id) != doomed.end(); });
}

std::optional<TrajectoryStore::Project> TrajectoryStore::touchProject(std::string_view agentId, std::string_view name,
    const std::optional<std::string>& brief, const std::optional<std::string>& conversationId)
{
    std::string trimmed = text::trimmedWhitespace(name);
    // Checked before the map is touched, so a blank name creates no entry for the agent.
    if (trimmed.empty())
        return std::nullopt;
    // Both sides are lowercased for the comparison only; an existing project keeps the spelling it
    // was created with.
    const std::string wanted = text::lowercased(trimmed);
    std::lock_guard lock(m_mutex);
    auto now = continuityNow(m_now);
    // Adds an empty list for an agent seen for the first time.
    auto& projects = m_agents[std::string(agentId)];
    auto found = std::ranges::find_if(projects, [&](const Project& project) { return text::lowercased(project.name) == wanted; });
    Project touched { Uuid::random() };
    if (found != projects.end()) {
        noteActivity(*found, now, conversationId);
        // A brief only fills an empty one. Later texts never replace it.
        if (brief && !brief->empty() && found->brief.empty())
            found->brief = *brief;
        // A revived project resumes as in progress whether it was shipped or abandoned; an active
        // one keeps its status.
        if (!isActive(found->status))
            found->status = Status::inProgress;
        touched = *found;
    } else {
        // The copy to return is made before pruning, which may shift the elements of the vector.
        // The new project is an idea, hence active, so pruning cannot remove it.
        touched = Project { Uuid::random(), std::move(trimmed), Status::idea, brief.value_or(std::string()), now, conversationId, {} };
        projects.push_back(touched);
        pruneIfNeeded(projects);
    }
    save();
    return touched;
}

// The pointer leads into the agent's vector: use it only under the mutex and before projects are
// added or removed. It is null for an unknown agent or id.
TrajectoryStore::Project* TrajectoryStore::findProject(std::string_view agentId, const Uuid& projectId)
{
    auto agent = m_agents.find(agentId);
    if (agent == m_agents.end())
        return nullptr;
    auto found = std::ranges::find(agent->second, projectId, &Project::id);
    return found == agent->second.end() ? nullptr : &*found;
}

void TrajectoryStore::transitionStatus(std::string_view agentId, const Uuid& projectId, Status status,
    const std::optional<std::string>& conversationId)
{
    std::lock_guard lock(m_mutex);
    Project* project = findProject(agentId, projectId);
    // Setting the status a project already has is no activity: the time stays as it was and
    // nothing is written.
    if (!project || project->status == status)
        return;
    project->status = status;
    noteActivity(*project, continuityNow(m_now), conversationId);
    save();
}

void TrajectoryStore::appendDecision(std::string_view agentId, const Uuid& projectId, std::string_view summary,
    const std::optional<std::string>& conversationId)
{
    std::string trimmed = text::trimmedWhitespace(summary);
    std::lock_guard lock(m_mutex);
    Project* project = findProject(agentId, projectId);
    // An unknown project or blank summary ends here, before the time is changed or the file
    // written.
    if (!project || trimmed.empty())
        return;
    // Taken once, so the decision and the project's last activity carry the same time.
    auto now = continuityNow(m_now);
    project->decisions.push_back({ Uuid::random(), std::move(trimmed), now, conversationId });
    // Keeps the newest 50: with 51 decisions the range to erase is just the first one.
    if (project->decisions.size() > decisionCap)
        project->decisions.erase(project->decisions.begin(), project->decisions.end() - decisionCap);
    noteActivity(*project, now, conversationId);
    save();
}

std::string TrajectoryStore::preambleFragment(std::string_view agentId) const
{
    std::lock_guard lock(m_mutex);
    // The copies are already filtered, sorted newest first and cut to three, so the loop below
    // only formats them.
    auto active = activeProjectsLocked(agentId, preambleProjects);
    if (active.empty())
        return {};
    std::string fragment(fragmentHeader);
    for (const auto& project : active) {
        // A project reads like "- Name [in progress] — brief", with the dash left out when there
        // is no brief.
        fragment += "\n- " + project.name + " [" + statusWords(project.status) + "]";
        if (!project.brief.empty())
            fragment += " — " + project.brief;
        if (project.decisions.empty())
            continue;
        // The latest decision; among equal times the one appended first.
        const Decision* latest = &project.decisions.front();
        for (const auto& decision : project.decisions) {
            if (decision.createdAt > latest->createdAt)
                latest = &decision;
        }
        fragment += "\n" + std::string(decisionLinePrefix) + latest->summary;
    }
    return fragment;
}

void TrajectoryStore::clear(std::string_view agentId)
{
    std::lock_guard lock(m_mutex);
    // Erases through the iterator, as the lookup takes a string view without building a string.
    if (auto found = m_agents.find(agentId); found != m_agents.end())
        m_agents.erase(found);
    save();
}

} // namespace kiv::memory
