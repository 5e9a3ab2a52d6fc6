/*
 * Runs the requests to the agent routes on one worker thread and brings their results back to the
 * main thread. A public call pushes a job and returns; the job sends, decodes and posts a closure
 * that updates State where needed and calls the completion. The contents of State are used only on
 * the main thread, so they need no lock, and posted closures hold it weakly, so they do nothing
 * once the store is gone. Loads replace the list and saves change one entry, while create, delete
 * and reset leave it to the next load.
 */
#include "KivAgents/AgentStore.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/BrainConfig.h"

#include "KivBase/Json.h"
#include "KivText/Collation.h"
#include "KivText/PercentEncoding.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

namespace kiv::agents {

namespace {

constexpr int statusConflict = 409;
const net::HeaderMap noHeaders {};
const net::HeaderMap jsonHeaders { { "Content-Type", "application/json" } };

void printLine(const std::string& line) { base::KIVLog::warn(line, "AgentStore"); }

// Names compare as the user reads them: case ignored, accents kept apart.
void sortByName(std::vector<AgentConfig>& agents)
{
    // Stable, so names that differ only in case keep the order the gateway sent. The same answer
    // then gives the same list, and setAgents sees no change.
    std::stable_sort(agents.begin(), agents.end(),
        [](const AgentConfig& a, const AgentConfig& b) { return text::compareIgnoringCase(a.name, b.name) < 0; });
}

std::string idOfRecord(const nlohmann::json& record)
{
    return kiv::json::stringIfPresent(record, "id").value_or("<no id>");
}

Expected<std::vector<AgentConfig>> decodeList(const std::string& body)
{
    auto parsed = KIV_TRY(kiv::json::parse(body));
    if (!parsed.is_array())
        return fail("the agent list is not a JSON array");
    std::vector<AgentConfig> agents;
    for (const auto& record : parsed) {
        // A record that fails here costs only itself. A body that is not JSON or not an array
        // fails the whole list, and loadAgents then keeps the old one.
        auto decoded = decodeAgentConfig(record);
        if (!decoded) {
            printLine("skipped agent '" + idOfRecord(record) + "': " + decoded.error().message);
            continue;
        }
        agents.push_back(std::move(*decoded));
    }
    sortByName(agents);
    return agents;
}

// The body of a PUT: the profile, plus null for each optional the loaded
// profile carried and the edit removed, since the gateway keeps keys a body
// leaves out.
std::string saveBody(const AgentConfig& config, const std::optional<AgentConfig>& loaded)
{
    auto body = encodeAgentConfig(config);
    if (loaded) {
        auto before = encodeAgentConfig(*loaded);
        // A key missing from both profiles stays out of the body; only one that was there before
        // and is gone now becomes null.
        for (auto key : optionalAgentConfigKeys())
            if (before.contains(key) && !body.contains(key))
                body[std::string(key)] = nullptr;
    }
    return kiv::json::dump(body, kiv::json::Layout::pretty);
}

constexpr int statusBadRequest = 400;

// Reads the model verdict from the answer to a successful PUT. A body that is not a JSON object or
// has no "preferredModel" gives nothing, which SaveAnswer::stored() counts as stored, not as a
// failure.
std::optional<ModelVerdict> verdictOfStored(const std::string& body)
{
    auto parsed = kiv::json::parse(body);
    if (!parsed || !parsed->is_object() || !parsed->contains("preferredModel"))
        return std::nullopt;
    ModelVerdict verdict;
    verdict.answering = kiv::json::stringIfPresent(*parsed, "answeringModel").value_or("");
    verdict.reason = kiv::json::stringIfPresent(*parsed, "warning").value_or("");
    // The warning alone decides the kind: a missing or empty one means answers, whatever
    // answeringModel holds.
    verdict.kind = verdict.reason.empty() ? ModelVerdict::Kind::answers : ModelVerdict::Kind::warned;
    return verdict;
}

// The brain's refusal of the model a body named, when that is what it refused.
std::optional<ModelVerdict> refusalOf(const net::NonSuccessAnswer& answer)
{
    if (answer.statusCode != statusBadRequest)
        return std::nullopt;
    auto parsed = kiv::json::parse(answer.data);
    // A missing "refused" never equals the text, so a 400 for another reason gives nothing here
    // and saveAgent reports its general failure.
    if (!parsed || !parsed->is_object() || kiv::json::stringIfPresent(*parsed, "refused") != "preferredModel")
        return std::nullopt;
    return ModelVerdict { .kind = ModelVerdict::Kind::refused, .answering = {}, .reason = kiv::json::stringIfPresent(*parsed, "error").value_or("") };
}

constexpr std::string_view agentsFolderPrefix = "agents/";
constexpr std::string_view agentFileSuffix = ".json";

// The list less the agents of the unreadable files: the brain runs a
// built-in profile in place of such an agent, which is not the one its file held.
std::vector<AgentConfig> withoutUnreadable(std::vector<AgentConfig> agents, const std::vector<UnreadableAgentFile>& unreadable)
{
    // With no unreadable files nothing is removed, so the whole list stays when the health request
    // failed.
    std::erase_if(agents, [&](const AgentConfig& agent) {
        return std::any_of(unreadable.begin(), unreadable.end(), [&](const UnreadableAgentFile& file) { return file.id == agent.id; });
    });
    return agents;
}

} // namespace

// Gives an empty list, not an error, when the body does not parse or has no "stores" array.
// loadAgents then goes on as if every file could be read.
std::vector<UnreadableAgentFile> unreadableAgentFiles(const std::string& healthBody)
{
    std::vector<UnreadableAgentFile> files;
    auto parsed = kiv::json::parse(healthBody);
    if (!parsed || !parsed->is_object())
        return files;
    const auto* stores = kiv::json::find(*parsed, "stores");
    if (!stores || !stores->is_array())
        return files;
    for (const auto& store : *stores) {
        if (!store.is_object())
            continue;
        auto file = kiv::json::stringIfPresent(store, "file").value_or("");
        // Entries outside the agents folder or without the suffix are passed over. The size test
        // drops "agents/.json", whose 7 + 5 characters leave no id.
        if (!file.starts_with(agentsFolderPrefix) || !file.ends_with(agentFileSuffix) || file.size() <= agentsFolderPrefix.size() + agentFileSuffix.size())
            continue;
        // "agents/vello.json" has 17 characters: starting at 7 and taking 17 - 7 - 5 = 5 gives
        // "vello". This is cut out before the next statement moves `file` away.
        auto id = file.substr(agentsFolderPrefix.size(), file.size() - agentsFolderPrefix.size() - agentFileSuffix.size());
        files.push_back({ .id = std::move(id),
            .file = std::move(file),
            .cause = kiv::json::stringIfPresent(store, "cause").value_or(""),
            .fix = kiv::json::stringIfPresent(store, "fix").value_or("") });
    }
    return files;
}

// What the main thread sees of the store. The store holds the one lasting shared pointer, so a
// posted closure can tell from its weak pointer whether the store still exists.
struct AgentStore::State {
    Observer observer;
    std::vector<AgentConfig> agents;
    std::vector<UnreadableAgentFile> unreadable;
    bool isLoading { false };

    // The flag is set before the observer runs, so isLoading() already gives the new value inside
    // the callback. Setting the same value again tells no one.
    void setLoading(bool loading)
    {
        if (isLoading == loading)
            return;
        isLoading = loading;
        if (observer.isLoadingChanged)
            observer.isLoadingChanged();
    }

    // Both lists are replaced before the one notification, so an observer never sees the agents of
    // one load beside the unreadable files of another. A load that changes neither is silent.
    void setAgents(std::vector<AgentConfig> list, std::vector<UnreadableAgentFile> unreadableFiles)
    {
        if (agents == list && unreadable == unreadableFiles)
            return;
        agents = std::move(list);
        unreadable = std::move(unreadableFiles);
        if (observer.agentsChanged)
            observer.agentsChanged();
    }
};

// Wraps the fixed host and port in functions, so the rest of the store has only one way to ask for
// them.
AgentStore::AgentStore(std::string host, std::uint16_t port, MainQueue& mainQueue, const net::FetchSession& session, Observer observer,
    Bearer bearer)
    : AgentStore([host = std::move(host)] { return host; }, [port] { return port; }, mainQueue, session, std::move(observer), std::move(bearer))
{
}

// m_worker is declared last, so the thread starts once the other members its jobs use exist. Keep
// it last when adding members.
AgentStore::AgentStore(std::function<std::string()> host, std::function<std::uint16_t()> port, MainQueue& mainQueue, const net::FetchSession& session,
    Observer observer, Bearer bearer)
    : m_host(std::move(host))
    , m_port(std::move(port))
    , m_bearer(std::move(bearer))
    , m_mainQueue(mainQueue)
    , m_session(session)
    , m_state(std::make_shared<State>())
    , m_cancellation(http::CancellationToken::create())
    , m_worker([this](std::stop_token stop) { runJobs(std::move(stop)); })
{
    // Setting this after the thread has started is fine: no job can have been pushed yet, and the
    // worker does not read State's contents.
    m_state->observer = std::move(observer);
}

AgentStore::~AgentStore()
{
    // Every request carries this token, so cancelling first lets one under way end early instead
    // of holding up the join. The join is needed because jobs use `this`. Closures still waiting
    // on the main queue afterwards do nothing, so their completions are not called.
    m_cancellation->cancel();
    m_jobs.close();
    m_worker.request_stop();
    if (m_worker.joinable())
        m_worker.join();
}

std::string AgentStore::baseURL() const
{
    return brain::BrainConfig::baseURL(m_host(), m_port());
}

const std::vector<AgentConfig>& AgentStore::agents() const
{
    // The reference is into State, and a load or save replaces the vector's contents. Do not keep
    // elements or iterators across such a change.
    return m_state->agents;
}

const std::vector<UnreadableAgentFile>& AgentStore::unreadableFiles() const
{
    return m_state->unreadable;
}

bool AgentStore::isLoading() const
{
    return m_state->isLoading;
}

std::string AgentStore::saveFailed(std::string_view id)
{
    return "Failed to save agent '" + std::string(id) + "'";
}

std::string AgentStore::createFailed(std::string_view id)
{
    return "Failed to create agent '" + std::string(id) + "'";
}

std::string AgentStore::deleteFailed(std::string_view id)
{
    return "Failed to delete agent '" + std::string(id) + "'";
}

std::string AgentStore::resetFailed(std::string_view id)
{
    return "Failed to reset agent '" + std::string(id) + "'";
}

void AgentStore::enqueue(Job job)
{
    m_jobs.push(std::move(job));
}

void AgentStore::runJobs(std::stop_token stop)
{
    // Jobs run one at a time, so a slow request delays those behind it. The loop ends when pop
    // gives back no job.
    while (auto job = m_jobs.pop(stop))
        (*job)();
}

void AgentStore::postToMain(std::function<void(State&)> apply)
{
    m_mainQueue.post([weak = std::weak_ptr<State>(m_state), apply = std::move(apply)] {
        // The locked pointer keeps State alive until `apply` returns, even if an observer or
        // completion destroys the store meanwhile.
        if (auto state = weak.lock())
            apply(*state);
    });
}

std::string AgentStore::agentURL(std::string_view id, std::string_view suffix) const
{
    // The id is encoded as a single path segment, so its characters cannot change the route; the
    // suffix is added as it stands.
    return baseURL() + "/v1/agents/" + text::percentEncodedSegment(id) + std::string(suffix);
}

// An answer with an error status comes back as a value whose status the caller must check. The
// error side means there was no usable answer at all.
net::FetchResult<net::DataWithStatus> AgentStore::send(std::string_view method, const std::string& url, const std::optional<std::string>& body) const
{
    // An empty body, as reset sends, gets no Content-Type, since it holds no JSON.
    const bool carriesJSON = body && !body->empty();
    return net::safefetch::dataAllowingNonSuccess(url, method, body, carriesJSON ? jsonHeaders : noHeaders,
        bearer(), bodyCap, idleTimeout, absoluteTimeout, m_session, m_cancellation);
}

void AgentStore::loadAgents(std::function<void()> done)
{
    // Set at once on the calling thread, so the observer hears of the load before this method
    // returns.
    m_state->setLoading(true);
    enqueue([this, done = std::move(done)] {
        auto body = net::safefetch::data(baseURL() + "/v1/agents", "GET", std::nullopt, noHeaders, bearer(),
            listBodyCap, idleTimeout, absoluteTimeout, m_session, m_cancellation);
        Expected<std::vector<AgentConfig>> decoded = body ? decodeList(*body) : std::unexpected(Error(body.error()));
        std::vector<UnreadableAgentFile> unreadable;
        // Health is asked only when there is a list to filter. If that request fails, it is logged
        // and the list is shown unfiltered; the load still counts.
        if (decoded) {
            auto health = net::safefetch::data(baseURL() + "/v1/health", "GET", std::nullopt, noHeaders, bearer(), healthBodyCap,
                idleTimeout, absoluteTimeout, m_session, m_cancellation);
            if (health)
                unreadable = unreadableAgentFiles(*health);
            else
                printLine("failed to read which agent files the brain cannot read: " + Error(health.error()).message);
        }
        postToMain([decoded = std::move(decoded), unreadable = std::move(unreadable), done](State& state) mutable {
            if (decoded) {
                // The filter reads `unreadable`, so it must run before the next statement moves it
                // into State.
                auto listed = withoutUnreadable(std::move(*decoded), unreadable);
                state.setAgents(std::move(listed), std::move(unreadable));
            } else {
                printLine("failed to load agents: " + decoded.error().message);
            }
            // Reached on success and failure alike, after the list is in place, so whoever waits
            // for the flag or `done` finds the new agents.
            state.setLoading(false);
            if (done)
                done();
        });
    });
}

void AgentStore::saveAgent(AgentConfig config, SaveCompletion done)
{
    // The profile as last loaded or saved is copied here, on the main thread, because the worker
    // must not read State. saveBody compares against it; for an id not in the list it stays empty
    // and no nulls are sent.
    std::optional<AgentConfig> loaded;
    auto& agents = m_state->agents;
    if (auto found = std::find_if(agents.begin(), agents.end(), [&](const AgentConfig& a) { return a.id == config.id; }); found != agents.end())
        loaded = *found;
    enqueue([this, config = std::move(config), loaded = std::move(loaded), done = std::move(done)]() mutable {
        auto answer = send("PUT", agentURL(config.id), saveBody(config, loaded));
        Expected<SaveAnswer> outcome;
        // The four outcomes in order: no answer, stored, model refused, any other error status. A
        // refusal is a value, not an error, so callers must look at stored() as well.
        if (!answer) {
            outcome = std::unexpected(Error(answer.error()));
        } else if (auto stored = std::move(*answer).body()) {
            outcome = SaveAnswer { verdictOfStored(*stored) };
        } else if (auto refusal = refusalOf(stored.error())) {
            outcome = SaveAnswer { std::move(refusal) };
        } else {
            outcome = fail(saveFailed(config.id));
        }
        postToMain([config = std::move(config), outcome = std::move(outcome), done = std::move(done)](State& state) mutable {
            if (outcome && outcome->stored()) {
                auto list = state.agents;
                // The entry is replaced where it stands and the list is not sorted again, so a
                // renamed agent keeps its place until the next load.
                auto found = std::find_if(list.begin(), list.end(), [&](const AgentConfig& a) { return a.id == config.id; });
                if (found != list.end())
                    *found = std::move(config);
                else
                    list.push_back(std::move(config));
                state.agents = std::move(list);
                if (state.observer.agentsChanged)
                    state.observer.agentsChanged();
            }
            // Called after the list and observer are up to date, and also when the save failed.
            if (done)
                done(std::move(outcome));
        });
    });
}

void AgentStore::createAgent(AgentConfig config, CreateCompletion done)
{
    enqueue([this, config = std::move(config), done = std::move(done)]() mutable {
        const std::string requested = config.id;
        // This error stands if the gateway refuses with a status other than 409 or if every
        // attempt meets a conflict. It names the id asked for, not the last one tried.
        Expected<std::string> outcome = fail(createFailed(requested));
        for (int attempt = 1; attempt <= maxCreateAttempts; ++attempt) {
            // Built from `requested`, not from the last id tried: "ada" is followed by "ada-2" and
            // "ada-3", not "ada-2-3". With 100 attempts the last is "ada-100".
            config.id = attempt == 1 ? requested : requested + "-" + std::to_string(attempt);
            auto answer = send("POST", baseURL() + "/v1/agents", kiv::json::dump(encodeAgentConfig(config), kiv::json::Layout::pretty));
            if (!answer) {
                outcome = std::unexpected(Error(answer.error()));
                break;
            }
            if (answer->succeeded()) {
                outcome = config.id;
                break;
            }
            // Only a conflict is worth another id; any other refusal would meet the next one too.
            if (answer->statusCode() != statusConflict)
                break;
        }
        postToMain([outcome = std::move(outcome), done = std::move(done)](State&) mutable {
            if (done)
                done(std::move(outcome));
        });
    });
}

// Shared by delete and reset, which need only success or failure. `failure` is the message for an
// error status; a request with no answer keeps its own error.
void AgentStore::writeRequest(std::string method, std::string url, std::string failure, Completion done)
{
    enqueue([this, method = std::move(method), url = std::move(url), failure = std::move(failure), done = std::move(done)]() mutable {
        // A POST sends an empty body and a DELETE sends none.
        auto answer = send(method, url, method == "POST" ? std::optional<std::string>(std::string()) : std::nullopt);
        Expected<void> outcome;
        if (!answer)
            outcome = std::unexpected(Error(answer.error()));
        else if (!answer->succeeded())
            outcome = fail(std::move(failure));
        postToMain([outcome = std::move(outcome), done = std::move(done)](State&) mutable {
            if (done)
                done(std::move(outcome));
        });
    });
}

void AgentStore::deleteAgent(std::string id, Completion done)
{
    // The URL is built here, on the caller's thread, so the host and port are those at the time of
    // the call, not when the job runs. resetAgent does the same.
    writeRequest("DELETE", agentURL(id), deleteFailed(id), std::move(done));
}

void AgentStore::resetAgent(std::string id, Completion done)
{
    writeRequest("POST", agentURL(id, "/reset"), resetFailed(id), std::move(done));
}

} // namespace kiv::agents
