/*
 * Reads and writes fixture sets and knobs as JSON, and holds the word matching, ranking and fusion
 * steps a sandbox search is built from. Fixtures and questions both go through tokenize, so their
 * words can be compared by plain string equality. Keyword scoring yields a ranked list, rrfFuse
 * joins two ranked lists by position rather than by score, and bestFused puts the result in a
 * fixed order. UsableVectors settles up front which embeddings take part. The functions keep no
 * state between calls.
 */
#include "KivMemoryLab/SandboxFixtures.h"

#include "KivBase/Json.h"
#include "KivMemoryLab/LabFiles.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

namespace kiv::memorylab {

namespace {

// U8_NEXT yields a negative value for ill-formed UTF-8, so the sign test makes broken bytes end a
// word instead of reaching the category lookup.
bool isWordCharacter(UChar32 c)
{
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool keepsAsWord(const std::string& piece)
{
    const auto characters = text::characterCount(piece);
    if (characters >= 2)
        return true;
    if (characters != 1)
        return false;
    // Only the first code point decides. A lone "a" is dropped for being Latin and a lone "7" for
    // not being a letter, while a lone Cyrillic letter is kept.
    UChar32 first = 0;
    int32_t at = 0;
    U8_NEXT(piece.data(), at, static_cast<int32_t>(piece.size()), first);
    UErrorCode status = U_ZERO_ERROR;
    return u_isalpha(first) && uscript_getScript(first, &status) != USCRIPT_LATIN && U_SUCCESS(status);
}

// A missing key and a null both succeed with no vector, while a value of the wrong kind is an
// error. An empty list gives a vector of length zero, which UsableVectors::of treats like no
// vector at all.
Expected<std::optional<std::vector<double>>> optionalVector(const nlohmann::json& object, std::string_view key)
{
    const auto* found = json::find(object, key);
    if (!found || found->is_null())
        return std::optional<std::vector<double>> {};
    if (!found->is_array())
        return fail(fmt::format("'{}' must be a list of numbers.", key));
    std::vector<double> values;
    values.reserve(found->size());
    for (const auto& element : *found) {
        if (!element.is_number())
            return fail(fmt::format("'{}' must hold numbers only.", key));
        values.push_back(element.get<double>());
    }
    return std::optional(std::move(values));
}

} // namespace

nlohmann::json toJson(const SandboxFixture& fixture)
{
    nlohmann::json object { { "id", fixture.id }, { "text", fixture.text } };
    // The key is left out rather than written as null; fixtureFromJson reads its absence as no
    // embedding, so such a fixture survives a round trip.
    if (fixture.embedding)
        object["embedding"] = *fixture.embedding;
    return object;
}

nlohmann::json toJson(const SandboxFixtureSet& set)
{
    auto fixtures = nlohmann::json::array();
    for (const auto& fixture : set.fixtures)
        fixtures.push_back(toJson(fixture));
    return { { "name", set.name }, { "version", set.version }, { "fixtures", std::move(fixtures) } };
}

Expected<SandboxFixture> fixtureFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("a fixture must be a JSON object.");
    const auto* id = json::find(value, "id");
    if (!id)
        return fail("'id' is missing.");
    SandboxFixture fixture;
    fixture.id = KIV_TRY(strictInteger(*id, "'id'"));
    fixture.text = KIV_TRY(json::string(value, "text"));
    fixture.embedding = KIV_TRY(optionalVector(value, "embedding"));
    return fixture;
}

Expected<SandboxFixtureSet> fixtureSetFromJson(const nlohmann::json& value, std::stop_token stop)
{
    if (!value.is_object())
        return fail("a fixture set must be a JSON object.");
    SandboxFixtureSet set;
    set.name = KIV_TRY(json::string(value, "name"));
    set.version = KIV_TRY(json::string(value, "version"));
    set.fixtures = KIV_TRY(decodedList<SandboxFixture>(value, "fixtures", SandboxFixtureSet::kMaxFixtures, fixtureFromJson, std::move(stop)));
    return set;
}

Expected<SandboxFixtureSet> SandboxFixtureSet::load(const std::string& path, std::stop_token stop)
{
    auto value = KIV_TRY(readLabFile(path, stop));
    auto set = fixtureSetFromJson(value, std::move(stop));
    // Decoding errors speak of fields and not of the file, so the path is put in front.
    if (!set)
        return fail(path + ": " + set.error().message);
    return set;
}

nlohmann::json toJson(const SandboxKnobs& knobs)
{
    return { { "rrfK", knobs.rrfK }, { "vectorWeight", knobs.vectorWeight }, { "keywordWeight", knobs.keywordWeight },
        { "fetchMultiplier", knobs.fetchMultiplier } };
}

Expected<SandboxKnobs> sandboxKnobsFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return fail("knobs must be a JSON object.");
    const auto* multiplier = json::find(value, "fetchMultiplier");
    if (!multiplier)
        return fail("'fetchMultiplier' is missing.");
    SandboxKnobs knobs;
    knobs.rrfK = KIV_TRY(json::number(value, "rrfK"));
    knobs.vectorWeight = KIV_TRY(json::number(value, "vectorWeight"));
    knobs.keywordWeight = KIV_TRY(json::number(value, "keywordWeight"));
    knobs.fetchMultiplier = KIV_TRY(strictInteger(*multiplier, "'fetchMultiplier'"));
    return knobs;
}

std::vector<std::string> tokenize(std::string_view input)
{
    // Lower-casing can change the byte length, so the offsets below all refer to this copy and not
    // to the input.
    const std::string lowered = text::lowercased(input);
    std::vector<std::string> tokens;
    std::string current;
    // Closes the current run, whether or not it is kept. "Plan B: 42 cats" gives "plan", "42" and
    // "cats"; the run "b" is too short.
    auto finishWord = [&] {
        if (!current.empty() && keepsAsWord(current))
            tokens.push_back(current);
        current.clear();
    };
    const auto length = static_cast<int32_t>(lowered.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(lowered.data(), at, length, c);
        if (isWordCharacter(c))
            current.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        else
            finishWord();
    }
    // A word that reaches the end of the text has no separator after it, so without this call the
    // last word would be lost.
    finishWord();
    return tokens;
}

std::vector<FixtureWords> wordsOf(const std::vector<SandboxFixture>& fixtures)
{
    std::vector<FixtureWords> all;
    all.reserve(fixtures.size());
    for (const auto& fixture : fixtures) {
        auto words = tokenize(fixture.text);
        all.push_back({ fixture.id, { words.begin(), words.end() } });
    }
    return all;
}

std::vector<ScoredID> keywordScoredIDs(const std::vector<FixtureWords>& fixtures, std::string_view query, std::int64_t limit)
{
    const auto questionWords = tokenize(query);
    if (questionWords.empty() || limit <= 0)
        return {};
    std::vector<ScoredID> scored;
    for (const auto& fixture : fixtures) {
        if (fixture.words.empty())
            continue;
        // A repeated question word counts each time on both sides of the division: for the
        // question "red red car" and a fixture holding only "red", the score is 2/3.
        const auto hits = std::ranges::count_if(questionWords, [&](const std::string& word) { return fixture.words.contains(word); });
        if (hits > 0)
            scored.push_back({ fixture.id, static_cast<double>(hits) / static_cast<double>(questionWords.size()) });
    }
    // The sort must be stable to keep fixture order among equal scores, and must come before the
    // cut, or better matches late in the set would be lost.
    std::ranges::stable_sort(scored, std::greater {}, &ScoredID::score);
    if (static_cast<std::int64_t>(scored.size()) > limit)
        scored.resize(static_cast<std::size_t>(limit));
    return scored;
}

std::vector<std::int64_t> idsOf(const std::vector<ScoredID>& scored)
{
    std::vector<std::int64_t> ids;
    ids.reserve(scored.size());
    for (const auto& entry : scored)
        ids.push_back(entry.id);
    return ids;
}

std::vector<std::int64_t> bestFused(const std::vector<ScoredID>& fused, std::int64_t topK)
{
    auto ordered = fused;
    std::ranges::sort(ordered, [](const ScoredID& a, const ScoredID& b) { return a.score != b.score ? a.score > b.score : a.id < b.id; });
    std::vector<std::int64_t> ids;
    for (const auto& entry : ordered) {
        if (static_cast<std::int64_t>(ids.size()) >= topK)
            break;
        ids.push_back(entry.id);
    }
    return ids;
}

std::vector<std::int64_t> rrfFuse(const std::vector<std::int64_t>& vector, const std::vector<std::int64_t>& keyword, double rrfK,
    double vectorWeight, double keywordWeight, std::int64_t topK)
{
    std::map<std::int64_t, double> scores;
    auto add = [&](const std::vector<std::int64_t>& list, double weight) {
        // Ranks start at 1. With rrfK 60 and both weights 1, an id first in one list and second in
        // the other scores 1/61 + 1/62, about 0.0325, ahead of an id that is first in a single
        // list, at about 0.0164. A list with weight 0 still enters its ids, with nothing added to
        // their scores.
        for (std::size_t rank = 1; rank <= list.size(); ++rank)
            scores[list[rank - 1]] += weight / (rrfK + static_cast<double>(rank));
    };
    add(vector, vectorWeight);
    add(keyword, keywordWeight);
    std::vector<ScoredID> fused;
    for (const auto& [id, score] : scores)
        fused.push_back({ id, score });
    return bestFused(fused, topK);
}

std::int64_t fetchCount(std::int64_t topK, std::int64_t multiplier)
{
    if (topK <= 0)
        return 0;
    if (multiplier <= 1)
        return topK;
    // Dividing the limit tests for overflow without causing it, as signed overflow is undefined.
    // The multiplier is at least 2 here, so the division is never by zero.
    if (topK > std::numeric_limits<std::int64_t>::max() / multiplier)
        return std::numeric_limits<std::int64_t>::max();
    return topK * multiplier;
}

bool isFiniteVector(const std::vector<double>& values)
{
    return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

UsableVectors UsableVectors::of(const std::vector<SandboxFixture>& fixtures)
{
    UsableVectors usable;
    std::map<std::size_t, std::size_t> lengths;
    std::vector<std::size_t> firstSeen;
    for (const auto& fixture : fixtures) {
        if (fixture.embedding && !fixture.embedding->empty() && isFiniteVector(*fixture.embedding)) {
            // Every finite vector raises the count of its length, but the length enters firstSeen
            // only once, which keeps the lengths in order of appearance.
            if (lengths[fixture.embedding->size()]++ == 0)
                firstSeen.push_back(fixture.embedding->size());
        }
    }
    for (auto length : firstSeen) {
        // The starting dimension 0 has a count of 0, because empty vectors were left out above, so
        // the first length seen is taken at once. A later one needs a strictly higher count:
        // vectors of length 3, 4, 4, 3 count two each, and 3 stays.
        if (lengths[length] > lengths[usable.dimension])
            usable.dimension = length;
    }
    usable.usable.reserve(fixtures.size());
    for (const auto& fixture : fixtures) {
        const bool hasVector = fixture.embedding && !fixture.embedding->empty();
        const bool scored = hasVector && fixture.embedding->size() == usable.dimension && isFiniteVector(*fixture.embedding);
        usable.usable.push_back(scored);
        // When no fixture has a finite vector the dimension stays 0, and each non-empty vector
        // counts as skipped.
        usable.skipped += hasVector && !scored ? 1 : 0;
    }
    return usable;
}

} // namespace kiv::memorylab
