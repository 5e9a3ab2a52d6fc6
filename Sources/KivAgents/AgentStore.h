#pragma once

#include "KivAgents/AgentConfig.h"
#include "KivBase/Channel.h"
#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/CancellationToken.h"
#include "KivNet/SafeFetch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::agents {

// What the brain said of the model a save named, read from its answer.
struct ModelVerdict {
    enum class Kind {
        answers, // stored, and it answers the agent's chats
        warned, // stored, but another model answers, or none until `reason` is mended
        refused, // not stored: nothing of the save was kept
    };
    Kind kind { Kind::answers };
    // The model that answers; empty when none can or the model was refused.
    std::string answering;
    // Why, for a warned or refused model.
    std::string reason;

    friend bool operator==(const ModelVerdict&, const ModelVerdict&) = default;
};

// A save the brain answered. `model` is empty when the save left the model
// as it was.
struct SaveAnswer {
    std::optional<ModelVerdict> model;

    bool stored() const { return !model || model->kind != ModelVerdict::Kind::refused; }
};

// An agent file the brain cannot read, as its health answer names it: the
// agent it held is listed as this, never as the profile the brain runs in its
// place.
struct UnreadableAgentFile {
    // The agent's id, the file's name without ".json".
    std::string id;
    // Its place in the data folder ("agents/vello.json").
    std::string file;
    std::string cause;
    std::string fix;

    // "<file> cannot be read: <cause>"
    std::string error() const { return file + " cannot be read: " + cause; }
    // The error and the fix, as the app shows it where the agent's row would be.
    std::string line() const { return error() + "; " + fix; }

    friend bool operator==(const UnreadableAgentFile&, const UnreadableAgentFile&) = default;
};

// The agent files a health answer's "stores" name unreadable.
std::vector<UnreadableAgentFile> unreadableAgentFiles(const std::string& healthBody);

// Called on the main thread after the property changed.
struct AgentStoreObserver {
    std::function<void()> agentsChanged {};
    std::function<void()> isLoadingChanged {};
};

// The client of the gateway's agent routes that the Agents app and its
// control read and change profiles through. It keeps the last loaded list for
// the views. The network and the JSON work run on the store's own worker
// thread; the list and the loading flag change only on the main thread, where
// every completion is called too. Each owner makes its own store.
class AgentStore {
public:
    static constexpr std::int64_t listBodyCap = 5'242'880;
    static constexpr std::int64_t bodyCap = 1'048'576;
    static constexpr std::int64_t healthBodyCap = 1'048'576;
    static constexpr double idleTimeout = 5;
    static constexpr double absoluteTimeout = 10;
    // How many suffixed ids ("ada-2", "ada-3", ...) a create tries before it
    // gives up on finding a free one.
    static constexpr int maxCreateAttempts = 100;

    using Observer = AgentStoreObserver;

    using Completion = std::function<void(Expected<void>)>;
    // A failed request is an error; a refused model is an answer.
    using SaveCompletion = std::function<void(Expected<SaveAnswer>)>;
    using CreateCompletion = std::function<void(Expected<std::string>)>;

    // What follows "Bearer " in each request, read for every request: the
    // desktop's in-app client gives its own token. Nothing: no token.
    using Bearer = std::function<std::optional<std::string>()>;

    // `host` and `port` are where the gateway answers this computer's
    // callers (BrainConfig::dialHost of its bind host in the program).
    // `mainQueue` and `session` must outlive the store.
    AgentStore(std::string host, std::uint16_t port, MainQueue& mainQueue, const net::FetchSession& session, Observer observer = {},
        Bearer bearer = {});
    // The host and port read at each request, for a store made before the
    // gateway knows where it listens.
    AgentStore(std::function<std::string()> host, std::function<std::uint16_t()> port, MainQueue& mainQueue, const net::FetchSession& session,
        Observer observer = {}, Bearer bearer = {});
    ~AgentStore();
    AgentStore(const AgentStore&) = delete;
    AgentStore& operator=(const AgentStore&) = delete;

    // Main thread only.
    const std::vector<AgentConfig>& agents() const;
    // The agent files the brain could not read at the last load; their
    // agents are not in `agents()`. Changes with it.
    const std::vector<UnreadableAgentFile>& unreadableFiles() const;
    bool isLoading() const;

    // Replaces the list, sorted by name ignoring case, with what the gateway
    // lists, less the agents whose files the brain's health names
    // unreadable. A record that does not decode is left out with a line
    // naming it; a failed request leaves the list as it was. Never fails.
    void loadAgents(std::function<void()> done = {});

    // PUTs the profile. An optional the loaded profile had and `config` lacks
    // is sent as null, so the brain forgets it. Once stored, the list holds
    // `config` in place of the record with its id, or at its end; a refused
    // model leaves the list as it was.
    void saveAgent(AgentConfig config, SaveCompletion done = {});

    // POSTs the profile under its id or, when the gateway already has one,
    // the first free one of "<id>-2", "<id>-3", ...; completes with the id
    // used. The list is unchanged until the next load.
    void createAgent(AgentConfig config, CreateCompletion done = {});

    void deleteAgent(std::string id, Completion done = {});
    void resetAgent(std::string id, Completion done = {});

    // "Failed to save agent '<id>'" and its siblings.
    static std::string saveFailed(std::string_view id);
    static std::string createFailed(std::string_view id);
    static std::string deleteFailed(std::string_view id);
    static std::string resetFailed(std::string_view id);

private:
    struct State;
    using Job = std::function<void()>;

    void enqueue(Job job);
    void runJobs(std::stop_token stop);
    // Runs `apply` on the main thread while the store still exists.
    void postToMain(std::function<void(State&)> apply);
    std::string agentURL(std::string_view id, std::string_view suffix = {}) const;
    net::FetchResult<net::DataWithStatus> send(std::string_view method, const std::string& url, const std::optional<std::string>& body) const;
    void writeRequest(std::string method, std::string url, std::string failure, Completion done);

    std::string baseURL() const;
    std::optional<std::string> bearer() const { return m_bearer ? m_bearer() : std::nullopt; }

    std::function<std::string()> m_host;
    std::function<std::uint16_t()> m_port;
    Bearer m_bearer;
    MainQueue& m_mainQueue;
    const net::FetchSession& m_session;
    std::shared_ptr<State> m_state;
    std::shared_ptr<http::CancellationToken> m_cancellation;
    Channel<Job> m_jobs;
    std::jthread m_worker;
};

} // namespace kiv::agents
