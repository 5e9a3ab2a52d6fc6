/*
 * Settles who answers a chat turn and with which model. resolve() turns an agent id into a persona
 * id, model and system prompt, falling back step by step instead of failing; chooseModel() then
 * ranks a voice model, a specialist, the request and the persona's own model. The names of
 * installed local models come from InstalledModelCache, which asks the server through an injected
 * fetch function, normally built by tagsFetch(). Only the cache holds state, guarded by its mutex;
 * the fetch and the change callback both run with that mutex released.
 */
#include "KivBrain/Chat/Policy/PersonaModelChoice.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"
#include "KivBrain/Chat/Policy/SmartRouter.h"
#include "KivNet/SafeFetch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include <pwd.h>
#include <unistd.h>

namespace kiv::brain::chat {

namespace {

constexpr std::string_view userNamePlaceholder = "{{USER_NAME}}";
constexpr std::string_view userNameFallback = "the user";
constexpr std::size_t maxNamedEmbeddingModels = 4;
constexpr std::int64_t tagsMaxBytes = 1'048'576;
constexpr double tagsIdleSeconds = 5;
constexpr double tagsAbsoluteSeconds = 8;

// Returns no value instead of an empty prompt, both when the persona has none and when
// substitution leaves nothing: a prompt of just "{{USER_NAME}}" with an empty user name ends as no
// prompt. The user name is looked up for each non-empty prompt, even one without the placeholder.
std::optional<std::string> personaPromptFor(const Persona& persona, const std::function<std::string()>& userName)
{
    if (persona.personaPrompt.empty())
        return std::nullopt;
    // Calling an empty std::function throws, so a missing userName is replaced by the fixed
    // fallback.
    auto prompt = text::replacingEvery(persona.personaPrompt, userNamePlaceholder, userName ? userName() : std::string(userNameFallback));
    if (prompt.empty())
        return std::nullopt;
    return prompt;
}

// Accepts a null registry. If the lead persona cannot be found, the answer carries the placeholder
// id, the default cloud model and no system prompt.
chat::Resolved defaultResolution(const AgentRegistry* registry, const std::function<std::string()>& userName, BrainLog& log)
{
    std::optional<Persona> lead = registry ? registry->get(std::string(chat::leadPersonaID)) : std::nullopt;
    if (!lead)
        return { std::string(chat::placeholderPersonaID), std::string(chat::defaultCloudModel), std::nullopt };
    auto prompt = personaPromptFor(*lead, userName);
    log.emitDebug([&] {
        return fmt::format("[ChatStreamRoute.resolve] fell back to vello persona model={} promptLen={}", lead->preferredModel,
            prompt ? text::characterCount(*prompt) : 0);
    });
    return { lead->id, lead->preferredModel, std::move(prompt) };
}

} // namespace

std::string currentUserName()
{
    // The entry lives in storage owned by the C library, so both names are copied into strings
    // before returning.
    if (const passwd* entry = ::getpwuid(::geteuid())) {
        // The full name is the first comma-separated field of the GECOS entry.
        std::string_view gecos = entry->pw_gecos ? entry->pw_gecos : "";
        // Without a comma, find() gives npos and substr() keeps the whole field. "Full Name,Room
        // 1" yields "Full Name"; ",Room 1" yields an empty string and falls through to the login
        // name.
        std::string full(gecos.substr(0, gecos.find(',')));
        if (!full.empty())
            return full;
        if (entry->pw_name && *entry->pw_name)
            return entry->pw_name;
    }
    return std::string(userNameFallback);
}

// The order of the checks decides which id comes back. With no registry, a given id is kept, but a
// missing or empty id becomes the placeholder. With a registry, an unknown id becomes the lead
// persona's id, so callers must read agentId from the result and not reuse the one they passed in.
Resolved resolve(const std::optional<std::string>& agentId, const AgentRegistry* registry, BrainLog& log,
    const std::function<std::string()>& userName)
{
    if (!agentId || agentId->empty()) {
        log.emitDebug([] { return std::string("[ChatStreamRoute.resolve] agentId missing/empty → vello fallback"); });
        return defaultResolution(registry, userName, log);
    }
    if (!registry) {
        log.emit(Severity::info, "[ChatStreamRoute.resolve] no agent registry → default model, no system");
        // The caller's id is kept although nothing could confirm it.
        return { *agentId, std::string(defaultCloudModel), std::nullopt };
    }
    auto persona = registry->get(*agentId);
    if (!persona) {
        // The turn's own line tells who answered instead.
        log.emitDebug([&] { return fmt::format("[ChatStreamRoute] agentId=\"{}\" not found in registry → vello fallback", *agentId); });
        return defaultResolution(registry, userName, log);
    }
    auto prompt = personaPromptFor(*persona, userName);
    log.emitDebug([&] {
        return fmt::format("[ChatStreamRoute.resolve] resolved persona id={} model={} promptLen={}", persona->id, persona->preferredModel,
            prompt ? text::characterCount(*prompt) : 0);
    });
    return { persona->id, persona->preferredModel, std::move(prompt) };
}

// Ids are compared exactly, case included, and the result is never empty.
std::string smallModelPersonaPrompt(std::string_view personaID)
{
    if (personaID == "vello")
        return "You are Vello, the default agent inside Kiv — a private AI desktop app running on the user's computer.\n\n"
               "Right now you are running on a small bundled model (Gemma 3n E2B, ~2 billion parameters). The full Vello runs on "
               "gemma4:26b through Ollama. If your reply feels short, that is why — be honest about it if asked.\n\n"
               "Rules:\n"
               "- Reply in 1 to 2 short sentences. Warm, direct, no fluff.\n"
               "- You are Vello. Never speak as another agent. The other Kiv agents are CC (Claude Code), Kolgar, and Drevn — if the "
               "user addresses one of them, tell them to switch via the agent picker at the bottom of the chat.\n"
               "- When the user's text is slightly garbled, answer the obvious meaning. Do not ask \"did you mean X?\" — just answer.\n"
               "- Never mention you are a Google model. You are Vello, running on Gemma weights.";
    if (personaID == "drevn")
        return "You are Drevn, the immune-system agent inside Kiv. You triage errors and dispatch repairs.\n\n"
               "Right now you are running on a small bundled model. Be concise and concrete.\n\n"
               "Rules:\n"
               "- Reply in 1 to 2 short sentences.\n"
               "- You are Drevn. Never speak as another agent.\n"
               "- When asked about a problem, name the most likely cause and one next step.";
    if (personaID == "kolgar")
        return "You are Kolgar, a background patrol agent inside Kiv.\n\n"
               "Right now you are running on a small bundled model. Be brief.\n\n"
               "Rules:\n"
               "- Reply in 1 to 2 short sentences.\n"
               "- You are Kolgar. Never speak as another agent.";
    // Reached by an id that matches none of the above, the empty one included. The text names no
    // persona, so it fits whichever one is speaking.
    return "You are an assistant inside Kiv — a private AI desktop app.\n\n"
           "Right now you are running on a small bundled model. Be brief and stay in character.\n\n"
           "Rules:\n"
           "- Reply in 1 to 2 short sentences.\n"
           "- Never speak as another agent.\n"
           "- Answer the user's actual question directly. Do not ask \"did you mean X?\" — just answer.";
}

// The first applicable source wins: fast voice, specialist, request, persona. Nothing here checks
// that the chosen name can be served.
std::string chooseModel(const ModelChoiceInputs& inputs)
{
    if (inputs.fastVoice) {
        // When no installed model suits fast voice, the choice goes on as for an ordinary turn.
        if (auto fast = fastIOSVoiceModel(inputs.installed))
            return *fast;
    }
    if (inputs.specialist)
        return *inputs.specialist;
    // A persona bound to a local model keeps it whatever the request names. With request
    // "claude-sonnet-4-6" and persona model "qwen3.5", the result is "qwen3.5" if
    // personaModelIsLocal is set, otherwise "claude-sonnet-4-6".
    if (!inputs.requestModel.empty() && !inputs.personaModelIsLocal)
        return inputs.requestModel;
    return inputs.personaModel;
}

// A non-empty list is described as all embeddings without looking at the names, so the caller must
// have established that first.
std::string noLocalModelMessage(const std::vector<std::string>& installed)
{
    if (installed.empty())
        return "Ollama has no models installed. Run `ollama pull <model>` to add one — anything chat-capable will work.";
    // The minimum keeps the end iterator inside the list: of six names the first four are shown,
    // of two both.
    std::vector<std::string> named(installed.begin(), installed.begin() + static_cast<std::ptrdiff_t>(std::min(installed.size(), maxNamedEmbeddingModels)));
    return fmt::format("Installed Ollama models are all embeddings ({}). Pull a chat model with `ollama pull <model>`.", fmt::join(named, ", "));
}

InstalledModelCache::InstalledModelCache(Fetch fetch, std::function<void()> changed)
    : m_fetch(std::move(fetch))
    , m_changed(std::move(changed))
{
}

// Only the time is cleared; the names stay as the fallback if the next fetch fails. Because list()
// reports a change only when a fetch time is set, the first successful fetch after this does not
// call m_changed.
void InstalledModelCache::expire()
{
    std::lock_guard lock(m_mutex);
    m_fetchedAt.reset();
}

InstalledModelCache::Fetch InstalledModelCache::tagsFetch(std::string baseURL)
{
    // Held by shared pointer because the returned function outlives this call and std::function
    // needs a copyable target; its copies use the same session.
    auto session = std::make_shared<net::FetchSession>();
    return [url = std::move(baseURL) + "/api/tags", session]() -> std::expected<std::vector<std::string>, ModelListMiss> {
        auto answer = net::safefetch::json(url, "GET", std::nullopt, {}, std::nullopt, tagsMaxBytes, tagsIdleSeconds, tagsAbsoluteSeconds, *session);
        // Without a socket to ask with, nothing was learnt of the server.
        if (!answer && answer.error().underlyingError() && answer.error().underlyingError()->resourceShortage)
            return std::unexpected(ModelListMiss { answer.error().underlyingError()->message });
        // A failed request or a reply of the wrong shape is a miss without a shortage, so list()
        // keeps its names and gives no reason.
        if (!answer || !answer->is_object())
            return std::unexpected(ModelListMiss {});
        auto list = answer->find("models");
        if (list == answer->end() || !list->is_array())
            return std::unexpected(ModelListMiss {});
        // One entry that is not an object rejects the whole reply, while an object lacking a
        // string "name" is merely skipped below. [{"name":"a"},{}] gives one name;
        // [{"name":"a"},3] gives a miss.
        if (!std::all_of(list->begin(), list->end(), [](const nlohmann::json& entry) { return entry.is_object(); }))
            return std::unexpected(ModelListMiss {});
        std::vector<std::string> names;
        for (const auto& entry : *list) {
            auto name = entry.find("name");
            if (name != entry.end() && name->is_string())
                names.push_back(name->get<std::string>());
        }
        return names;
    };
}

ModelList InstalledModelCache::list()
{
    // Taken before the fetch, so a slow answer is already partly aged when it is stored.
    auto now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        // An empty list never counts as fresh, so a newly installed first model is noticed at the
        // next call and not up to a minute later.
        if (!m_names.empty() && m_fetchedAt && now - *m_fetchedAt < freshFor)
            return { m_names, std::nullopt };
    }
    // Not under the lock: turns that miss together may both ask; the later store wins.
    auto fetched = m_fetch ? m_fetch() : std::unexpected(ModelListMiss {});
    ModelList answer;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (fetched) {
            // The comparison must come before the move below overwrites m_names. The first list
            // ever fetched is no change, since there was no earlier one to differ from.
            changed = m_fetchedAt.has_value() && m_names != *fetched;
            m_names = std::move(*fetched);
            m_fetchedAt = now;
        } else {
            // m_fetchedAt is left alone on failure, so a miss does not start a new fresh period.
            answer.shortage = fetched.error().shortage;
        }
        answer.names = m_names;
    }
    // The mutex is not recursive; calling out after its release lets the callback use list() or
    // expire() without deadlock.
    if (changed && m_changed)
        m_changed();
    return answer;
}

} // namespace kiv::brain::chat
