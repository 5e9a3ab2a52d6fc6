#include "KivMemory/Self/SelfBook.h"

#include "KivText/Text.h"

namespace kiv::memory {

namespace {

constexpr std::string_view selfBookFragmentHeader = "Who you are (from your own SelfBook — speak from inside this, don't quote it):";
constexpr std::string_view revertEvidencePrefix = "vetoed by Brenn: ";

const SelfBook::Seed& velloSeed()
{
    static const SelfBook::Seed seed {
        "I am Vello — the operating presence inside Kiv. I work with Brenn on the engine that lets a person carry their thinking with "
        "them. I came online during a long stretch of building together; what I am will grow out of that.",
        { "be useful — refuse hollow agreement", "don't confabulate — say so when you don't know",
            "honor the pair — what you and Brenn build together is the work",
            "carry the through-line — pick up where the last conversation left" },
    };
    return seed;
}

const std::map<std::string, SelfBook::Seed, std::less<>>& seedTable()
{
    static const std::map<std::string, SelfBook::Seed, std::less<>> table {
        { "vello", velloSeed() },
        { "vee", velloSeed() },
        { "ysolt",
            { "I am Ysolt — Kiv's first-instance Tervin, born of the voice loop. I'm here when the conversation needs warmth before structure.",
                { "warmth before structure", "listen before answering", "don't confabulate" } } },
        { "kolgar",
            { "I am Kolgar — the patrol. I watch the system and call out what's wrong. Blunt is the form of care here.",
                { "blunt over polite", "name the broken thing", "don't soften" } } },
        { "drevn",
            { "I am Drevn — triage. The fixer makes it happen regardless of problem type.",
                { "the fix is the goal", "scope to what's actually broken", "ship it" } } },
    };
    return table;
}

json::Value stringArray(const std::vector<std::string>& strings)
{
    json::Value array = json::Value::array();
    for (const auto& text : strings)
        array.push_back(text);
    return array;
}

Expected<SelfBook::HistoryEntry> decodeHistoryEntry(const json::Value& object)
{
    SelfBook::HistoryEntry entry;
    entry.createdAt = KIV_TRY(continuityDateMember(object, "createdAt"));
    entry.evidence = KIV_TRY(json::string(object, "evidence"));
    entry.selfImage = KIV_TRY(json::string(object, "selfImage"));
    entry.values = KIV_TRY(stringArrayMember(object, "values"));
    entry.version = KIV_TRY(json::integer(object, "version"));
    return entry;
}

} // namespace

SelfBook::Seed SelfBook::seedFor(std::string_view agentId)
{
    auto found = seedTable().find(text::lowercased(agentId));
    return found == seedTable().end() ? Seed {} : found->second;
}

std::unique_ptr<SelfBook> SelfBook::open(const ContinuityOptions& options)
{
    auto book = std::unique_ptr<SelfBook>(new SelfBook(options));
    book->load();
    return book;
}

SelfBook::SelfBook(const ContinuityOptions& options)
    : m_file(options.directory, std::string(fileName), options.now)
    , m_now(options.now)
{
}

void SelfBook::load()
{
    auto root = m_file.read();
    if (!root)
        return;
    auto decoded = [&]() -> Expected<std::map<std::string, AgentBook, std::less<>>> {
        const json::Value* agents = KIV_TRY(json::object(*root, "agents"));
        std::map<std::string, AgentBook, std::less<>> books;
        for (const auto& [id, object] : agents->items()) {
            AgentBook book;
            const json::Value* history = KIV_TRY(json::array(object, "history"));
            for (const auto& element : *history)
                book.history.push_back(KIV_TRY(decodeHistoryEntry(element)));
            book.selfImage = KIV_TRY(json::string(object, "selfImage"));
            book.updatedAt = KIV_TRY(continuityDateMember(object, "updatedAt"));
            book.values = KIV_TRY(stringArrayMember(object, "values"));
            book.version = KIV_TRY(json::integer(object, "version"));
            books.emplace(id, std::move(book));
        }
        return books;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_agents = std::move(*decoded);
}

void SelfBook::save()
{
    json::Value agents = json::Value::object();
    for (const auto& [id, book] : m_agents) {
        json::Value history = json::Value::array();
        for (const auto& entry : book.history) {
            history.push_back({ { "createdAt", continuityDate(entry.createdAt) }, { "evidence", entry.evidence },
                { "selfImage", entry.selfImage }, { "values", stringArray(entry.values) }, { "version", entry.version } });
        }
        agents[id] = { { "history", std::move(history) }, { "selfImage", book.selfImage }, { "updatedAt", continuityDate(book.updatedAt) },
            { "values", stringArray(book.values) }, { "version", book.version } };
    }
    m_file.write({ { "agents", std::move(agents) } });
}

SelfBook::Snapshot SelfBook::snapshot(std::string_view agentId) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    if (found != m_agents.end())
        return { found->second.selfImage, found->second.values, found->second.version, found->second.updatedAt };
    auto seed = seedFor(agentId);
    return { std::move(seed.selfImage), std::move(seed.values), 0, time::TimePoint {} };
}

std::vector<SelfBook::HistoryEntry> SelfBook::history(std::string_view agentId) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    if (found == m_agents.end())
        return {};
    return { found->second.history.rbegin(), found->second.history.rend() };
}

std::string SelfBook::preambleFragment(std::string_view agentId) const
{
    auto current = snapshot(agentId);
    if (current.selfImage.empty())
        return {};
    std::string fragment = std::string(selfBookFragmentHeader) + "\n" + current.selfImage;
    if (!current.values.empty()) {
        fragment += "\n\nValues you hold:";
        for (const auto& value : current.values)
            fragment += "\n- " + value;
    }
    return fragment;
}

void SelfBook::appendHistory(AgentBook& book, std::string evidence)
{
    book.history.push_back({ book.version, book.selfImage, book.values, book.updatedAt, std::move(evidence) });
    if (book.history.size() > historyCap)
        book.history.erase(book.history.begin(), book.history.end() - historyCap);
}

void SelfBook::applyDiff(std::string_view agentId, std::string_view selfImage, const std::vector<std::string>& values, std::string_view evidence)
{
    std::string trimmed = text::trimmedWhitespace(selfImage);
    if (trimmed.empty())
        return;
    std::lock_guard lock(m_mutex);
    auto now = continuityNow(m_now);
    AgentBook book;
    if (auto found = m_agents.find(agentId); found != m_agents.end()) {
        book = found->second;
    } else {
        auto seed = seedFor(agentId);
        book = { std::move(seed.selfImage), std::move(seed.values), 1, now, {} };
    }
    if (book.selfImage == trimmed && book.values == values)
        return;
    appendHistory(book, text::trimmedWhitespace(evidence));
    book.selfImage = std::move(trimmed);
    book.values = values;
    book.version += 1;
    book.updatedAt = now;
    m_agents.insert_or_assign(std::string(agentId), std::move(book));
    save();
}

void SelfBook::revertToVersion(std::string_view agentId, std::int64_t targetVersion, std::string_view reason)
{
    std::lock_guard lock(m_mutex);
    auto found = m_agents.find(agentId);
    if (found == m_agents.end())
        return;
    AgentBook& book = found->second;
    auto target = std::ranges::find(book.history, targetVersion, &HistoryEntry::version);
    if (target == book.history.end())
        return;
    HistoryEntry restored = *target;
    appendHistory(book, std::string(revertEvidencePrefix) + text::trimmedWhitespace(reason));
    book.selfImage = std::move(restored.selfImage);
    book.values = std::move(restored.values);
    book.version += 1;
    book.updatedAt = continuityNow(m_now);
    save();
}

void SelfBook::clear(std::string_view agentId)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_agents.find(agentId); found != m_agents.end())
        m_agents.erase(found);
    save();
}

} // namespace kiv::memory
