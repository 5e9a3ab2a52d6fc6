/*
 * Holds the agents of one folder in memory, each as a decoded persona and as the raw bytes of its
 * record, under the same ids in two maps. loadAll fills them: it seeds, reads, converts and
 * repairs into local maps, then puts those in place. Later edits take m_mutex, write or remove the
 * file first, and change the maps only if that succeeded. Observers of model changes are called
 * after m_mutex is released, under a mutex of their own. Methods whose names end in Locked, and
 * writeAgentFile, count on the caller to hold m_mutex.
 */
#include "KivBrain/Agents/AgentRegistry.h"

#include "KivBase/Ascii.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBase/PlatformPaths.h"
#include "KivSQLite/StoreState.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kiv::brain {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view agentsFolderName = "agents";
constexpr std::string_view agentFileExtension = ".json";

// The space separators of Unicode and the tab, as UTF-8; line breaks are kept.
constexpr std::array<std::string_view, 17> horizontalSpaces {
    " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographicSpace = "\xE3\x80\x80";

std::string fileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// Goes by the file name alone, so the lead agent's file is recognised even when its content cannot
// be read; keptFiles and keepLeadOf depend on that.
bool isNamedVello(const std::string& path)
{
    return fs::path(path).stem() == builtinagents::leadID;
}

// The lead persona must run on a local chat model.
bool leadModelMustChange(std::string_view model)
{
    return isCloudModelName(model) || OllamaManager::isEmbeddingModel(model);
}

Error invalidIDError(std::string_view id)
{
    return Error { "agent id '" + std::string(id) + "' is not valid: use at most " + std::to_string(AgentRegistry::maxAgentIDBytes)
        + " letters, digits, '.', '_' and '-'" };
}

} // namespace

// Lives behind a shared pointer so that a Subscription can hold it weakly and may end after the
// registry is gone. Ids only count up, so ending one subscription cannot remove another's
// observer.
struct AgentRegistry::ModelObservers {
    std::mutex mutex;
    std::uint64_t nextID { 0 };
    std::map<std::uint64_t, Changed> byID;
};

std::string AgentRegistry::defaultDirectory()
{
    return (fs::path(base::PlatformPaths::dataDir()) / agentsFolderName).string();
}

bool AgentRegistry::isValidAgentID(std::string_view id)
{
    // The id becomes a file name in fileFor, and no path separator is among the allowed
    // characters: "a/b" is refused, "a.b" passes. The length is counted in bytes, and letters
    // outside ASCII are refused.
    if (id.empty() || id.size() > maxAgentIDBytes || id == "." || id == "..")
        return false;
    return std::ranges::all_of(id, [](char c) { return base::isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-'; });
}

// Moving the string out leaves the optional engaged, so `!directory` still tells whether a folder
// was given. A folder passed in explicitly turns off the filtering in keptFiles, even if it is the
// default one.
AgentRegistry::AgentRegistry(std::optional<std::string> directory, defaults::UserDefaults settings, BrainLog& log, LocalModelInUse localModelInUse)
    : m_directory(directory ? std::move(*directory) : defaultDirectory())
    , m_usesDefaultDirectory(!directory)
    , m_settings(std::move(settings))
    , m_log(log)
    , m_localModelInUse(std::move(localModelInUse))
    , m_modelObservers(std::make_shared<ModelObservers>())
{
}

std::string AgentRegistry::modelForNewAgents() const
{
    std::lock_guard lock(m_mutex);
    return modelForNewAgentsAmong(m_personas);
}

// The order is the lead agent's model, then the local model in use, then the built-in default. A
// cloud or embedding model on the lead is passed over, so it does not spread to other agents. The
// map is a parameter because loadAll needs the answer for personas that are not in m_personas yet.
// The callback runs while m_mutex is held, so it should not call back into the registry.
std::string AgentRegistry::modelForNewAgentsAmong(const std::map<std::string, Persona>& personas) const
{
    if (auto lead = personas.find(std::string(builtinagents::leadID)); lead != personas.end()) {
        auto model = text::trimmedHorizontalSpace(lead->second.preferredModel);
        if (!model.empty() && !leadModelMustChange(model))
            return std::string(model);
    }
    auto inUse = m_localModelInUse ? m_localModelInUse() : std::string();
    return inUse.empty() ? std::string(builtinagents::defaultLocalModel) : inUse;
}

void AgentRegistry::giveModelIfNone(Persona& persona, const std::map<std::string, Persona>& personas) const
{
    if (text::trimmedHorizontalSpace(persona.preferredModel).empty())
        persona.preferredModel = modelForNewAgentsAmong(personas);
}

// Ending a subscription takes the observers' mutex and so waits for a notification that is under
// way. That mutex is not recursive: an observer must not subscribe or end a subscription from
// inside its own call.
Subscription AgentRegistry::observeChanges(Changed observer)
{
    std::lock_guard lock(m_modelObservers->mutex);
    const auto id = m_modelObservers->nextID++;
    m_modelObservers->byID.emplace(id, std::move(observer));
    return Subscription([observers = std::weak_ptr(m_modelObservers), id] {
        if (auto held = observers.lock()) {
            std::lock_guard lock(held->mutex);
            held->byID.erase(id);
        }
    });
}

// The observers run under their own mutex, so that an ended subscription's
// observer is never running.
void AgentRegistry::notifyModelChanged(const std::vector<std::string>& ids) const
{
    if (ids.empty())
        return;
    std::lock_guard lock(m_modelObservers->mutex);
    for (const auto& id : ids)
        for (const auto& [key, observer] : m_modelObservers->byID)
            observer(id);
}

void AgentRegistry::announceServedModelsChanged() const
{
    std::lock_guard lock(m_modelObservers->mutex);
    // The empty id stands for no single agent: it tells observers that what is served has changed,
    // so they must accept it beside real ids.
    for (const auto& [key, observer] : m_modelObservers->byID)
        observer(std::string());
}

std::string AgentRegistry::preferredModelLocked(const std::string& id) const
{
    auto found = m_personas.find(id);
    return found == m_personas.end() ? std::string() : found->second.preferredModel;
}

std::string AgentRegistry::fileFor(std::string_view id) const
{
    return (fs::path(m_directory) / (std::string(id) + std::string(agentFileExtension))).string();
}

// Every entry whose extension is ".json" in any letter case, in the order the
// folder lists them.
Expected<std::vector<std::string>> AgentRegistry::jsonFiles() const
{
    std::error_code error;
    fs::directory_iterator entries(m_directory, error);
    if (error)
        return fail("could not list the agents folder " + m_directory + ": " + error.message());
    std::vector<std::string> files;
    for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
        if (error)
            return fail("could not list the agents folder " + m_directory + ": " + error.message());
        if (text::asciiLowercased(entry->path().extension().string()) == agentFileExtension)
            files.push_back(entry->path().string());
    }
    return files;
}

// The filtered view of the default folder: unless the user has asked for more
// agents, only the lead persona and background agents are loaded.
Expected<std::vector<std::string>> AgentRegistry::keptFiles(std::vector<std::string> files)
{
    // The setting is read at each load, so a change to it shows only after the next loadAll.
    if (!m_usesDefaultDirectory || m_settings.boolForKey(expandedAgentsKey))
        return files;
    auto filter = [](std::vector<std::string> listed) {
        std::erase_if(listed, [](const std::string& path) {
            // The lead's file is kept without being opened. If it is unreadable it still reaches
            // loadAll, which records it and lets keepLeadOf step in.
            if (isNamedVello(path))
                return false;
            auto bytes = base::readFile(path);
            if (!bytes)
                return true;
            // A file whose kind cannot be told is left out, as is one that cannot be read; only a
            // definite background agent stays beside the lead.
            auto kind = probeAgentKind(*bytes);
            return !kind || *kind != AgentKind::background;
        });
        return listed;
    };
    auto kept = filter(std::move(files));
    // A folder can hold agents and yet no lead, which the empty-folder check in loadAll does not
    // catch. The lead is seeded here, and the folder is listed again so that the new file is in
    // the result.
    if (std::any_of(kept.begin(), kept.end(), isNamedVello))
        return kept;
    KIV_TRY(seedDefaultVello());
    return filter(KIV_TRY(jsonFiles()));
}

Expected<void> AgentRegistry::seedDefaultVello()
{
    const auto bytes = KIV_TRY(encodePersona(builtinagents::leadPersona()));
    return writeAgentFile(fileFor(builtinagents::leadID), bytes);
}

Expected<void> AgentRegistry::seedBackgroundAgents()
{
    const auto path = fileFor(builtinagents::triageID);
    std::error_code error;
    // The link itself is looked at, not its target, so a link that points nowhere still counts as
    // present and is not replaced. An existing file is kept whatever it holds, which leaves a
    // person's edits alone.
    if (fs::exists(fs::symlink_status(path, error)))
        return {};
    const auto bytes = KIV_TRY(encodePersona(builtinagents::triagePersona()));
    return writeAgentFile(path, bytes);
}

// The new maps are built aside and moved in near the end, so an error returned before that leaves
// the agents of an earlier load in place. A single bad file is logged and skipped and does not
// fail the load.
Expected<void> AgentRegistry::loadAll()
{
    std::lock_guard lock(m_mutex);
    std::error_code error;
    if (!fs::is_directory(m_directory, error))
        KIV_TRY(base::createDirectories(m_directory));
    // Clears what an interrupted atomic write left behind before the folder is listed.
    base::removeAtomicWriteTemporaries(m_directory);
    auto files = KIV_TRY(jsonFiles());
    // This check comes before the background agents are seeded: their file would make a new folder
    // look filled.
    if (files.empty()) {
        KIV_TRY(seedDefaultVello());
        m_log.emit(Severity::debug, "[AgentRegistry] seeded default agent: vello.");
    }
    KIV_TRY(seedBackgroundAgents());
    // Listed anew, since the seeding above may have added files.
    files = KIV_TRY(keptFiles(KIV_TRY(jsonFiles())));

    std::map<std::string, Persona> personas;
    std::map<std::string, std::string> rawConfigs;
    std::vector<std::string> migratedIDs;
    std::vector<UnreadableFile> unreadable;
    for (const auto& path : files) {
        const auto name = fileNameOf(path);
        auto bytes = base::readFile(path);
        if (!bytes) {
            m_log.emit(Severity::error, "[AgentRegistry] failed to read " + name + ": " + bytes.error().message);
            unreadable.push_back({ path, "Kiv cannot read it (" + bytes.error().message + ")" });
            continue;
        }
        std::string held = std::move(*bytes);
        // The current format is tried first and the legacy one only when that fails. A legacy
        // record that decodes is encoded again in the current format for the raw map, so both maps
        // describe the same agent. The converted form is held in memory; this step does not
        // rewrite the file.
        auto persona = decodePersona(held);
        bool migrated = false;
        if (!persona) {
            // A record without a model is given one once every file is read,
            // the lead agent's among them.
            auto legacy = decodeLegacyPersona(held);
            auto encoded = legacy ? encodePersona(legacy->toPersona("")) : Expected<std::string>(fail("undecodable"));
            if (!encoded) {
                m_log.emit(Severity::error, "[AgentRegistry] skipping bad persona file " + name + ": " + persona.error().message);
                unreadable.push_back({ path, "it holds no agent Kiv can read (" + persona.error().message + ")" });
                continue;
            }
            persona = legacy->toPersona("");
            held = std::move(*encoded);
            migrated = true;
        }
        // The check is on the id inside the record, not the file name, because that id is the key
        // of both maps and later names the file to write.
        if (!isValidAgentID(persona->id)) {
            m_log.emit(Severity::warn, "[AgentRegistry] skipping persona file " + name + ": " + invalidIDError(persona->id).message);
            continue;
        }
        if (migrated) {
            m_log.emit(Severity::debug, "[AgentRegistry] migrated legacy persona " + name + " → " + persona->id);
            migratedIDs.push_back(persona->id);
        }
        // When two files hold the same id, the one listed later replaces the earlier in both maps.
        rawConfigs[persona->id] = std::move(held);
        personas[persona->id] = std::move(*persona);
    }
    // The order of these three matters. The lead must be there before models are handed out, since
    // agents without one take the lead's. Blank models must be filled before names are judged,
    // because a blank name is refused when no local model in use can be asked for.
    keepLeadOf(unreadable, personas, rawConfigs);
    giveModelsIfNone(personas, rawConfigs, migratedIDs);
    giveLoadedModelsTheChoice(personas, rawConfigs);
    m_personas = std::move(personas);
    m_rawConfigs = std::move(rawConfigs);
    // Must be set before upgradeLeadPersona, whose write goes through writeAgentFile: the list is
    // what keeps that write off a lead file that could not be read.
    m_unreadable = std::move(unreadable);
    upgradeLeadPersona();
    return {};
}

// The lead agent whose file cannot be read runs as it is built in, never
// left to a cloud model's fallback; its file stays for the person to look
// into, named in health until it reads again.
void AgentRegistry::keepLeadOf(const std::vector<UnreadableFile>& unreadable, std::map<std::string, Persona>& personas,
    std::map<std::string, std::string>& rawConfigs) const
{
    const std::string leadID(builtinagents::leadID);
    // A missing lead alone is not enough: a folder given explicitly may have no lead file at all,
    // and then none is made up. Nothing is written here.
    if (personas.contains(leadID) || std::ranges::none_of(unreadable, [](const UnreadableFile& file) { return isNamedVello(file.path); }))
        return;
    auto lead = builtinagents::leadPersona();
    auto encoded = encodePersona(lead);
    // Without an encoded form neither map gets the lead, so that they keep the same ids.
    if (!encoded)
        return;
    rawConfigs[leadID] = std::move(*encoded);
    personas[leadID] = std::move(lead);
}

std::vector<AgentRegistry::UnreadableFile> AgentRegistry::unreadableFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
}

// The personas read without a model get the one new agents start on; the
// held form of a converted record says it too.
void AgentRegistry::giveModelsIfNone(
    std::map<std::string, Persona>& personas, std::map<std::string, std::string>& rawConfigs, const std::vector<std::string>& migratedIDs) const
{
    for (auto& [id, persona] : personas) {
        if (!text::trimmedHorizontalSpace(persona.preferredModel).empty())
            continue;
        giveModelIfNone(persona, personas);
        // For a record that was already in the current format, the raw bytes stay as the file has
        // them. Its persona then names a model while getRaw still shows none.
        if (std::ranges::find(migratedIDs, id) == migratedIDs.end())
            continue;
        if (auto encoded = encodePersona(persona))
            rawConfigs[id] = std::move(*encoded);
    }
}

namespace {

// What a model name alone decides, as a file is read: the servers are asked
// at each turn, and the setup model runs only once the desktop has set it up.
ServableModels judgedByNameAlone()
{
    // Each unset callback leads chooseAgentModel to an answer without a complaint, except the
    // setup model's, where unset means refused; hence the one that returns true. What is left to
    // refuse is an embedding model or a blank name.
    return { .installed = {}, .localModelInUse = {}, .activeLocalModel = {}, .hasCloudKey = {}, .setupModelRuns = [] { return true; } };
}

} // namespace

// A file names a model no client can chat with (an embedding model): the
// agent runs on the model a new agent starts on, and its file says so. The
// lead agent is put back by upgradeLeadPersona. A failed write keeps the
// file; the agent runs on the chosen model all the same.
void AgentRegistry::giveLoadedModelsTheChoice(std::map<std::string, Persona>& personas, std::map<std::string, std::string>& rawConfigs) const
{
    for (auto& [id, persona] : personas) {
        if (id == builtinagents::leadID)
            continue;
        auto choice = chooseAgentModel(persona.preferredModel, judgedByNameAlone());
        // A warned model stays. A cloud model without a key or a local one not yet pulled may work
        // later, so the file's choice is kept.
        if (choice.verdict != AgentModelChoice::Verdict::refused)
            continue;
        persona.preferredModel = modelForNewAgentsAmong(personas);
        m_log.emit(Severity::warn, "[AgentRegistry] agent " + id + " runs " + persona.preferredModel + " in place of the model its file named: " + choice.reason);
        // The held JSON is edited rather than encoded from the persona, so the other keys of the
        // file keep their values. If it does not parse to an object, only the persona in memory
        // changes.
        auto held = kiv::json::parse(rawConfigs[id]);
        if (!held || !held->is_object())
            continue;
        (*held)["preferredModel"] = persona.preferredModel;
        auto bytes = kiv::json::dump(*held, kiv::json::Layout::pretty);
        if (auto written = writeAgentFile(fileFor(id), bytes); !written) {
            m_log.emit(Severity::error, "[AgentRegistry] could not write the model of agent " + id + ": " + written.error().message);
            continue;
        }
        rawConfigs[id] = std::move(bytes);
    }
}

// Puts a drifted lead persona back on the shipped prompt and a local chat
// model. Never fails the load: a failed write keeps the loaded persona.
void AgentRegistry::upgradeLeadPersona()
{
    const std::string leadID(builtinagents::leadID);
    auto found = m_personas.find(leadID);
    if (found == m_personas.end())
        return;
    // A reference into the map: `upgraded` copies what it needs from it before the entry is
    // replaced further down.
    const Persona& loaded = found->second;
    const bool promptCurrent = loaded.personaPrompt == builtinagents::leadPrompt;
    const bool modelMustChange = leadModelMustChange(loaded.preferredModel);
    if (promptCurrent && !modelMustChange)
        return;

    // Name, description, voice and creation time are carried over; the prompt is set to the
    // shipped one and the kind to foreground. The model changes only if it is a cloud or embedding
    // model, so another local model the person picked survives.
    Persona upgraded {
        loaded.id,
        loaded.displayName,
        loaded.description,
        loaded.voice,
        modelMustChange ? std::string(builtinagents::defaultLocalModel) : loaded.preferredModel,
        std::string(builtinagents::leadPrompt),
        loaded.createdAt,
        std::nullopt,
        AgentKind::foreground,
    };
    // The lambda gives KIV_TRY a place to return to, so that a failed encode or write ends up in
    // the log below and not in the result of the load.
    auto written = [&]() -> Expected<std::string> {
        auto bytes = KIV_TRY(encodePersona(upgraded));
        KIV_TRY(writeAgentFile(fileFor(leadID), bytes));
        return bytes;
    }();
    if (!written) {
        m_log.emit(Severity::error, "[AgentRegistry] vello persona upgrade failed: " + written.error().message);
        return;
    }
    std::vector<std::string> changes;
    if (!promptCurrent)
        changes.push_back("prompt");
    if (modelMustChange)
        changes.push_back("model→" + std::string(builtinagents::defaultLocalModel));
    // With both changes the line ends in "prompt + model→" and the default model's name; with one
    // change there is no " + ".
    std::string line = "[AgentRegistry] upgraded vello ";
    for (std::size_t index = 0; index < changes.size(); ++index)
        line += (index ? " + " : "") + changes[index];
    m_personas[leadID] = std::move(upgraded);
    m_rawConfigs[leadID] = std::move(*written);
    m_log.emit(Severity::info, line);
}

std::vector<Persona> AgentRegistry::all(AgentKind kind) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Persona> personas;
    for (const auto& [id, persona] : m_personas)
        if (persona.kind == kind)
            personas.push_back(persona);
    return personas;
}

std::vector<std::string> AgentRegistry::allRaw(AgentKind kind) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& [key, bytes] : m_rawConfigs) {
        // A record that names no kind counts as foreground, as it does in kind().
        if (probeAgentKind(bytes).value_or(AgentKind::foreground) != kind)
            continue;
        keyed.emplace_back(probeAgentID(bytes).value_or(""), bytes);
    }
    // Sorted by the id inside the bytes, which need not equal the map key. Records without one
    // sort first under the empty string, and the stable sort keeps them in key order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> raw;
    raw.reserve(keyed.size());
    for (auto& entry : keyed)
        raw.push_back(std::move(entry.second));
    return raw;
}

AgentKind AgentRegistry::kind(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rawConfigs.find(id);
    if (found == m_rawConfigs.end())
        return AgentKind::foreground;
    return probeAgentKind(found->second).value_or(AgentKind::foreground);
}

std::optional<Persona> AgentRegistry::get(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_personas.find(id);
    if (found == m_personas.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> AgentRegistry::getRaw(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rawConfigs.find(id);
    if (found == m_rawConfigs.end())
        return std::nullopt;
    return found->second;
}

std::size_t AgentRegistry::count() const
{
    std::lock_guard lock(m_mutex);
    return m_personas.size();
}

// Each flag falls back by itself: a record that holds only accessLevel keeps it and takes the
// other two from permissiveRuntimeFlags. An unknown agent, or a record that cannot be probed, gets
// all three from there.
RuntimeFlags AgentRegistry::flags(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_rawConfigs.find(id);
    if (found == m_rawConfigs.end())
        return permissiveRuntimeFlags;
    auto probe = probeRuntimeFlags(found->second);
    if (!probe)
        return permissiveRuntimeFlags;
    return RuntimeFlags {
        probe->accessLevel.value_or(permissiveRuntimeFlags.accessLevel),
        probe->alwaysUseCloud.value_or(permissiveRuntimeFlags.alwaysUseCloud),
        probe->autonomyEnabled.value_or(permissiveRuntimeFlags.autonomyEnabled),
    };
}

Expected<bool> AgentRegistry::setPreferredModel(const std::string& id, std::string_view model)
{
    std::vector<std::string> changed;
    // The lock ends with the lambda, before observers are told. Comparing the model before and
    // after is needed because the locked call also returns true when the agent already had that
    // model, which is no change to announce.
    auto set = [&]() -> Expected<bool> {
        std::lock_guard lock(m_mutex);
        const auto before = preferredModelLocked(id);
        auto stored = setPreferredModelLocked(id, model);
        if (stored && *stored && preferredModelLocked(id) != before)
            changed.push_back(id);
        return stored;
    }();
    notifyModelChanged(changed);
    return set;
}

// True means the agent now has this model, also when it had it before; false means the agent is
// unknown or the name is blank while a model is stored. An error means the id is not valid or the
// encode or write failed, and both maps are then as they were.
Expected<bool> AgentRegistry::setPreferredModelLocked(const std::string& id, std::string_view model)
{
    auto found = m_personas.find(id);
    if (found == m_personas.end())
        return false;
    const std::string trimmed = std::string(text::trimmedHorizontalSpace(model));
    if (trimmed.empty() || trimmed == found->second.preferredModel)
        return trimmed == found->second.preferredModel;
    if (!isValidAgentID(id))
        return std::unexpected(invalidIDError(id));
    Persona changed = found->second;
    changed.preferredModel = trimmed;
    auto bytes = KIV_TRY(encodePersona(changed));
    KIV_TRY(writeAgentFile(fileFor(id), bytes));
    found->second = std::move(changed);
    m_rawConfigs[id] = std::move(bytes);
    m_log.emit(Severity::info, "[AgentRegistry] persona " + id + ".preferredModel → " + trimmed);
    return true;
}

Expected<std::vector<std::string>> AgentRegistry::pinAllForegroundPreferredModels(std::string_view model)
{
    std::vector<std::string> changed;
    auto pinned = [&]() -> Expected<void> {
        std::lock_guard lock(m_mutex);
        const std::string trimmed = std::string(text::trimmedHorizontalSpace(model));
        if (trimmed.empty())
            return {};
        // Agents already on the model are left out, so the result and the notification name only
        // those that were switched.
        std::vector<std::string> candidates;
        for (const auto& [id, persona] : m_personas)
            if (persona.kind == AgentKind::foreground && persona.preferredModel != trimmed)
                candidates.push_back(id);
        // The first failure stops the loop, and earlier agents keep their new model. If a and b
        // are switched and c fails, a and b are still announced below, and the caller gets the
        // error in place of the list.
        for (const auto& id : candidates)
            if (KIV_TRY(setPreferredModelLocked(id, trimmed)))
                changed.push_back(id);
        return {};
    }();
    notifyModelChanged(changed);
    if (!pinned)
        return std::unexpected(pinned.error());
    return changed;
}

Expected<std::vector<std::string>> AgentRegistry::pinForegroundAgents(std::string_view model, const ServableModels& servable)
{
    // Runs without m_mutex, so the callbacks in `servable` may use the registry. A blank name
    // resolves to the local model in use, which is why `choice.stored` is pinned below and not
    // `model`.
    auto choice = chooseAgentModel(std::string(model), servable);
    if (choice.verdict == AgentModelChoice::Verdict::refused)
        return fail("the agents keep their models: " + choice.reason);
    if (choice.verdict == AgentModelChoice::Verdict::warned)
        m_log.emit(Severity::warn, "[AgentRegistry] foreground agents pinned to " + choice.stored + ", but " + choice.reason);
    return pinAllForegroundPreferredModels(choice.stored);
}

// The caller must hold m_mutex, as m_unreadable is read here. That list is replaced only by
// loadAll, so a file moved or mended meanwhile stays refused until the next load.
Expected<void> AgentRegistry::writeAgentFile(const std::string& path, std::string_view bytes) const
{
    const auto shown = "agents/" + fs::path(path).filename().string();
    // A file the load could not read may still hold what the person wrote:
    // nothing is written over it until it is moved or put back.
    if (auto unreadable = std::ranges::find(m_unreadable, path, &UnreadableFile::path); unreadable != m_unreadable.end())
        return fail(shown + " cannot be read: " + unreadable->reason
            + "; nothing is written over it: move the file out of its folder (or put back a copy of it) and start Kiv again");
    auto written = base::writeFileAtomically(path, bytes);
    if (!written)
        return fail(sqlite::fileWriteRefusal(shown, path, written.error().message));
    return {};
}

Expected<void> AgentRegistry::save(const std::string& id, std::string_view data)
{
    if (!isValidAgentID(id))
        return std::unexpected(invalidIDError(id));
    // Decoded before anything is written, so data that holds no agent leaves the old file and both
    // maps untouched.
    auto persona = KIV_TRY(decodePersonaOrLegacy(data, ""));
    std::vector<std::string> changed;
    {
        std::lock_guard lock(m_mutex);
        // The file and the raw map get the bytes as sent, not an encoded copy. A model filled in
        // on the next line is therefore in the persona only.
        KIV_TRY(writeAgentFile(fileFor(id), data));
        giveModelIfNone(persona, m_personas);
        // The lookup returns an empty string for an unknown agent, so a new one is checked for by
        // itself and is announced whatever its model.
        if (!m_personas.contains(id) || preferredModelLocked(id) != persona.preferredModel)
            changed.push_back(id);
        m_personas[id] = std::move(persona);
        m_rawConfigs[id] = std::string(data);
    }
    notifyModelChanged(changed);
    return {};
}

Expected<void> AgentRegistry::removeFileLocked(const std::string& id)
{
    std::error_code error;
    // A file that is already gone is no error, so an agent held only in memory can still be
    // removed. On a real error both maps keep the agent.
    fs::remove(fileFor(id), error);
    if (error)
        return fail("could not remove the file of agent '" + id + "': " + error.message());
    m_personas.erase(id);
    m_rawConfigs.erase(id);
    return {};
}

bool AgentRegistry::has(const std::string& id) const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_personas.contains(id))
            return true;
    }
    // An agent that keptFiles left out of the load is not in the map but still has its file, so
    // the disk is asked too.
    std::error_code ignored;
    return fs::exists(fileFor(id), ignored);
}

Expected<void> AgentRegistry::deleteAgent(const std::string& id)
{
    if (isBuiltInAgentID(id))
        return fail("agent '" + id + "' is built-in and cannot be deleted; disable it or reset instead");
    if (!isValidAgentID(id))
        return std::unexpected(invalidIDError(id));
    {
        std::lock_guard lock(m_mutex);
        // Noted before the removal erases the entry. An id known only by its file is deleted
        // without telling observers, as no loaded agent went away.
        const bool held = m_personas.contains(id);
        KIV_TRY(removeFileLocked(id));
        if (!held)
            return {};
    }
    notifyModelChanged({ id });
    return {};
}

Expected<void> AgentRegistry::reset(const std::string& id)
{
    if (!isValidAgentID(id))
        return std::unexpected(invalidIDError(id));
    std::vector<std::string> changed;
    {
        std::lock_guard lock(m_mutex);
        // Must be read before the removal, which erases the persona; afterwards the lookup would
        // give an empty string.
        const auto before = preferredModelLocked(id);
        KIV_TRY(removeFileLocked(id));
        // For an agent other than the lead, a reset ends with its file and entries removed; only
        // the lead is seeded again.
        if (id != builtinagents::leadID)
            return {};
        KIV_TRY(seedDefaultVello());
        // Read back from disk rather than built in memory, so the raw map holds exactly what the
        // new file does.
        auto bytes = KIV_TRY(base::readFile(fileFor(id)));
        auto persona = KIV_TRY(decodePersona(bytes));
        if (persona.preferredModel != before)
            changed.push_back(id);
        m_personas[id] = std::move(persona);
        m_rawConfigs[id] = std::move(bytes);
    }
    notifyModelChanged(changed);
    return {};
}

} // namespace kiv::brain
