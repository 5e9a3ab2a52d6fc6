/*
 * Keeps a list of shared moments for each pair of agent and user, in memory and in a JSON file
 * that is rewritten after each change. `open` loads the file before handing the ledger out; from
 * then on `append` and `clear` change the map and save it under one lock. Readers get sorted
 * copies, and `preambleFragment` turns the strongest recent rows into prompt text. Pairs are found
 * by a lowercased key, so every access has to go through `dyadKey`.
 */
#include "KivMemory/Relational/RelationalLedger.h"

#include "KivText/Text.h"

#include <algorithm>
#include <chrono>

namespace kiv::memory {

namespace {

constexpr std::string_view relationalFragmentHeader = "Between you and the user (drawn from things you've actually done together — don't invent):";
// `kindText` indexes this array with the enum's value, so the order must follow `Kind`. The texts
// are also what the file stores: after a change to one, rows saved under the old text no longer
// decode.
constexpr std::string_view kindTexts[] = { "ritual", "in_joke", "calibration", "conflict_pattern", "tempo", "origin" };

// Any missing or malformed member fails the row, and with it the whole load.
Expected<RelationalLedger::Row> decodeRow(const json::Value& object)
{
    // The random id only fills the member until the stored one has been parsed.
    RelationalLedger::Row row { Uuid::random() };
    row.createdAt = KIV_TRY(continuityDateMember(object, "createdAt"));
    row.evidencePointers = KIV_TRY(stringArrayMember(object, "evidencePointers"));
    auto id = Uuid::parse(KIV_TRY(json::string(object, "id")));
    if (!id)
        return fail("a row's id is not a UUID");
    row.id = *id;
    auto kindText = KIV_TRY(json::string(object, "kind"));
    auto kind = RelationalLedger::kindFromText(kindText);
    if (!kind)
        return fail("unknown row kind \"" + kindText + "\"");
    row.kind = *kind;
    row.summary = KIV_TRY(json::string(object, "summary"));
    row.weight = static_cast<int>(KIV_TRY(json::integer(object, "weight")));
    return row;
}

json::Value encodeRow(const RelationalLedger::Row& row)
{
    json::Value pointers = json::Value::array();
    for (const auto& pointer : row.evidencePointers)
        pointers.push_back(pointer);
    return { { "createdAt", continuityDate(row.createdAt) }, { "evidencePointers", std::move(pointers) }, { "id", row.id.text() },
        { "kind", RelationalLedger::kindText(row.kind) }, { "summary", row.summary }, { "weight", row.weight } };
}

} // namespace

std::string_view RelationalLedger::kindText(Kind kind)
{
    return kindTexts[static_cast<std::size_t>(kind)];
}

std::optional<RelationalLedger::Kind> RelationalLedger::kindFromText(std::string_view text)
{
    // The match is exact, so "Ritual" finds nothing. `decodeRow` treats that as an error, while
    // the tagger merely skips the proposed row.
    for (Kind kind : allKinds) {
        if (kindText(kind) == text)
            return kind;
    }
    return std::nullopt;
}

std::string RelationalLedger::dyadKey(std::string_view agentId, std::string_view userId)
{
    // Lowercasing both halves makes spellings that differ in case share one list: "Main" and
    // "Local" give "main:local".
    return text::lowercased(agentId) + ":" + text::lowercased(userId);
}

std::unique_ptr<RelationalLedger> RelationalLedger::open(const ContinuityOptions& options)
{
    auto ledger = std::unique_ptr<RelationalLedger>(new RelationalLedger(options));
    // Loading happens before anyone else holds the pointer, which is why `load` takes no lock.
    ledger->load();
    return ledger;
}

RelationalLedger::RelationalLedger(const ContinuityOptions& options)
    : m_file(options.directory, std::string(fileName), options.now)
    , m_now(options.now)
{
}

void RelationalLedger::load()
{
    auto root = m_file.read();
    if (!root)
        return;
    // Decodes into a local map that replaces `m_dyads` only when every row has passed, so an error
    // halfway through leaves no partial ledger in memory.
    auto decoded = [&]() -> Expected<std::map<std::string, std::vector<Row>>> {
        const json::Value* dyads = KIV_TRY(json::object(*root, "dyads"));
        std::map<std::string, std::vector<Row>> result;
        for (const auto& [key, array] : dyads->items()) {
            if (!array.is_array())
                return fail("dyad \"" + key + "\" is not an array of rows");
            std::vector<Row> rows;
            for (const auto& element : array)
                rows.push_back(KIV_TRY(decodeRow(element)));
            result.emplace(key, std::move(rows));
        }
        return result;
    }();
    if (!decoded) {
        m_file.markUndecodable(decoded.error().message);
        return;
    }
    m_dyads = std::move(*decoded);
}

// Runs with `m_mutex` held by the caller, since it walks the whole map. Every save writes all
// pairs, not just the changed one.
void RelationalLedger::save()
{
    json::Value dyads = json::Value::object();
    for (const auto& [key, rows] : m_dyads) {
        json::Value array = json::Value::array();
        for (const auto& row : rows)
            array.push_back(encodeRow(row));
        dyads[key] = std::move(array);
    }
    m_file.write({ { "dyads", std::move(dyads) } });
}

std::optional<RelationalLedger::Row> RelationalLedger::append(std::string_view agentId, std::string_view userId, Kind kind,
    std::string_view summary, int weight, const std::vector<std::string>& evidencePointers)
{
    // The summary is trimmed before the test, so one of only whitespace is refused like an empty
    // one. A weight under the floor is also refused, whereas one over the ceiling is stored as the
    // ceiling.
    std::string trimmed = text::trimmedWhitespace(summary);
    if (trimmed.empty() || weight < weightFloor || evidencePointers.empty())
        return std::nullopt;
    Row row { Uuid::random(), kind, std::move(trimmed), std::min(weight, weightCeiling), continuityNow(m_now), evidencePointers };
    std::lock_guard lock(m_mutex);
    // Creates the pair's list on its first row.
    auto& rows = m_dyads[dyadKey(agentId, userId)];
    rows.push_back(row);
    // New rows go to the back, so cutting from the front drops the earliest appended. One row over
    // the cap removes exactly one.
    if (rows.size() > perDyadCap)
        rows.erase(rows.begin(), rows.end() - perDyadCap);
    save();
    return row;
}

// The caller holds `m_mutex`. The result is a sorted copy, so the stored list keeps its append
// order, which the trimming in `append` depends on.
std::vector<RelationalLedger::Row> RelationalLedger::rowsLocked(const std::string& key) const
{
    auto found = m_dyads.find(key);
    if (found == m_dyads.end())
        return {};
    // Newest first; equal times keep their stored order.
    std::vector<Row> rows = found->second;
    std::ranges::stable_sort(rows, std::ranges::greater {}, &Row::createdAt);
    return rows;
}

std::vector<RelationalLedger::Row> RelationalLedger::rows(std::string_view agentId, std::string_view userId) const
{
    std::lock_guard lock(m_mutex);
    return rowsLocked(dyadKey(agentId, userId));
}

std::vector<RelationalLedger::Row> RelationalLedger::recent(std::string_view agentId, std::string_view userId, std::size_t limit,
    std::int64_t days) const
{
    // A rolling window of whole 24-hour spans back from now, not calendar days; a row exactly at
    // the cutoff is kept.
    auto cutoff = continuityNow(m_now) - std::chrono::days(days);
    // `rows` takes the lock itself, so this method must not already hold it. Filtering and sorting
    // then work on the copy, outside the lock.
    auto all = rows(agentId, userId);
    std::vector<Row> kept;
    std::ranges::copy_if(all, std::back_inserter(kept), [&](const Row& row) { return row.createdAt >= cutoff; });
    // Weight decides first and age only breaks ties, so the limit drops the lightest rows. With
    // weights 5 from today, 8 from three days ago and 5 from yesterday, a limit of 2 keeps the 8
    // and then today's 5.
    std::ranges::stable_sort(kept, [](const Row& a, const Row& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.createdAt > b.createdAt;
    });
    if (kept.size() > limit)
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end());
    return kept;
}

std::string RelationalLedger::preambleFragment(std::string_view agentId, std::string_view userId) const
{
    auto rows = recent(agentId, userId, preambleRows, preambleDays);
    // With no rows the answer is empty, so the header never appears alone.
    if (rows.empty())
        return {};
    std::string fragment(relationalFragmentHeader);
    // Each row becomes a line such as "- [in_joke] " followed by its summary.
    for (const auto& row : rows)
        fragment += "\n- [" + std::string(kindText(row.kind)) + "] " + row.summary;
    return fragment;
}

void RelationalLedger::clear(std::string_view agentId, std::string_view userId)
{
    std::lock_guard lock(m_mutex);
    // Erasing a pair that has no rows changes nothing, but the file is still written.
    m_dyads.erase(dyadKey(agentId, userId));
    save();
}

} // namespace kiv::memory
