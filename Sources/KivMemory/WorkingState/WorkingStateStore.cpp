/*
 * Holds every agent's state in memory and writes the whole map to the file after each change. open
 * loads the file before anyone else has the store, which is why load takes no lock; later access
 * to the map goes through m_mutex. recordDigest moves the old digest into the history, and
 * sessionSection turns both into text. continuityPreamble puts that text after the fragments of
 * the three other stores.
 */
#include "KivMemory/WorkingState/WorkingStateStore.h"

#include "KivMemory/Relational/RelationalLedger.h"
#include "KivMemory/Self/SelfBook.h"
#include "KivMemory/Trajectory/TrajectoryStore.h"
#include "KivText/Text.h"

namespace kiv::memory {

namespace {

constexpr std::string_view preambleHeading = "# Continuity";
constexpr std::string_view preambleClosing = "Don't restate this verbatim — let it inform your tone and what you remember together. The user is the "
                                             "same person you've been talking to. Pick up the thread.";

// Stops at the first member that fails to decode; only the conversation id may be absent.
Expected<WorkingStateStore::Digest> decodeDigest(const json::Value& object)
{
    WorkingStateStore::Digest digest;
    digest.conversationId = KIV_TRY(json::optionalString(object, "conversationId"));
    digest.createdAt = KIV_TRY(continuityDateMember(object, "createdAt"));
    digest.summary = KIV_TRY(json::string(object, "summary"));
    return digest;
}

std::string historyLines(const std::vector<WorkingStateStore::Digest>& digests)
{
    std::string lines;
    for (const auto& digest : digests) {
        if (!lines.empty())
            lines += "\n";
        lines += "- " + digest.summary;
    }
    return lines;
}

} // namespace

std::unique_ptr<WorkingStateStore> WorkingStateStore::open(const ContinuityOptions& options, Sources sources)
{
    auto store = std::unique_ptr<WorkingStateStore>(new WorkingStateStore(options, sources));
    store->load();
    return store;
}

WorkingStateStore::WorkingStateStore(const ContinuityOptions& options, Sources sources)
    : m_file(options.directory, std::string(fileName), options.now)
    , m_now(options.now)
    , m_sources(sources)
{
}

void WorkingStateStore::load()
{
    auto root = m_file.read();
    if (!root)
        return;
    // Decodes into a separate map, and KIV_TRY returns from the lambda, not from load. One bad
    // entry therefore discards the whole result and m_agents stays empty, rather than holding some
    // of the agents.
    auto decoded = [&]() -> Expected<std::map<std::string, AgentState, std::less<>>> {
        const json::Value* agents = KIV_TRY(json::object(*root, "agents"));
        std::map<std::string, AgentState, std::less<>> result;
        for (const auto& [id, object] : agents->items()) {
            AgentState state;
            state.current = KIV_TRY(json::optionalString(object, "current"));
            const json::Value* history = KIV_TRY(json::array(object, "history"));
            for (const auto& element : *history)
                state.history.push_back(KIV_TRY(decodeDigest(element)));
            result.emplace(id, std::move(state));
        }
        return result;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_agents = std::move(*decoded);
}

// The caller must hold m_mutex, since this walks m_agents without taking it. Absent optional
// values are left out of the object, and load reads them back as absent.
void WorkingStateStore::save()
{
    json::Value agents = json::Value::object();
    for (const auto& [id, state] : m_agents) {
        json::Value history = json::Value::array();
        for (const auto& digest : state.history) {
            json::Value object = { { "createdAt", continuityDate(digest.createdAt) }, { "summary", digest.summary } };
            if (digest.conversationId)
                object["conversationId"] = *digest.conversationId;
            history.push_back(std::move(object));
        }
        json::Value agent = { { "history", std::move(history) } };
        if (state.current)
            agent["current"] = *state.current;
        agents[id] = std::move(agent);
    }
    m_file.write({ { "agents", std::move(agents) } });
}

void WorkingStateStore::recordDigest(std::string_view agentId, std::string_view summary, const std::optional<std::string>&)
{
    // A digest that SessionDigester rejected arrives here as empty text and leaves both the
    // current digest and the file alone.
    std::string trimmed = text::trimmedWhitespace(summary);
    if (trimmed.empty())
        return;
    std::lock_guard lock(m_mutex);
    // The change is made on a copy, and the map gets it only when it is complete.
    AgentState state;
    if (auto found = m_agents.find(agentId); found != m_agents.end())
        state = found->second;
    // Without this test, digesting the same conversation twice would put the current text into the
    // history as well.
    if (state.current == trimmed)
        return;
    // With current A and a new B, A goes to the front of the history and B becomes current. Its
    // createdAt is the moment of this replacement, not the time A was first recorded. A ninth
    // entry pushes the oldest one off the end.
    if (state.current && !state.current->empty()) {
        std::optional<std::string> conversationId = state.history.empty() ? std::nullopt : state.history.front().conversationId;
        state.history.insert(state.history.begin(), Digest { *state.current, continuityNow(m_now), std::move(conversationId) });
        if (state.history.size() > historyCap)
            state.history.resize(historyCap);
    }
    state.current = std::move(trimmed);
    m_agents.insert_or_assign(std::string(agentId), std::move(state));
    save();
}

std::optional<std::string> WorkingStateStore::currentDigest(std::string_view agentId) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    return found == m_agents.end() ? std::nullopt : found->second.current;
}

// Returns copies made under the lock, so the caller can keep them while the store changes. The
// limit is clamped to the size: a limit of 3 on two entries gives two.
std::vector<WorkingStateStore::Digest> WorkingStateStore::recentHistory(std::string_view agentId, std::size_t limit) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    if (found == m_agents.end())
        return {};
    const auto& history = found->second.history;
    return { history.begin(), history.begin() + static_cast<std::ptrdiff_t>(std::min(limit, history.size())) };
}

// Must be called without m_mutex held: the two getters lock it one after the other, and a
// std::mutex cannot be locked twice by one thread. Each getter therefore sees the state of its own
// moment.
std::string WorkingStateStore::sessionSection(std::string_view agentId) const
{
    std::string current = currentDigest(agentId).value_or(std::string());
    std::string threads = historyLines(recentHistory(agentId, preambleHistory));
    if (!current.empty()) {
        std::string section = "Right before this conversation: " + current;
        if (!threads.empty())
            section += "\n\nRecent threads:\n" + threads;
        return section;
    }
    if (!threads.empty())
        return "Recent threads:\n" + threads;
    return {};
}

std::string WorkingStateStore::continuityPreamble(std::string_view agentId) const
{
    std::vector<std::string> sections;
    // The list order is the order in the prompt. The loop variable is a copy because elements of
    // an initializer list are const and could not be moved from.
    for (auto section : { m_sources.selfBook.preambleFragment(agentId), m_sources.relationalLedger.preambleFragment(agentId, userId),
             m_sources.trajectory.preambleFragment(agentId), sessionSection(agentId) }) {
        if (!section.empty())
            sections.push_back(std::move(section));
    }
    // Prevents a prompt that carries only the heading and the closing words.
    if (sections.empty())
        return {};
    std::string preamble(preambleHeading);
    for (const auto& section : sections)
        preamble += "\n\n" + section;
    preamble += "\n\n" + std::string(preambleClosing);
    return preamble;
}

void WorkingStateStore::clear(std::string_view agentId)
{
    // The lock also covers save, so no other change can come between the removal and the write.
    std::lock_guard lock(m_mutex);
    if (auto found = m_agents.find(agentId); found != m_agents.end())
        m_agents.erase(found);
    save();
}

} // namespace kiv::memory
