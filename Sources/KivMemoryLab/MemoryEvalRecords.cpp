/*
 * Converts evaluation cases, corpora, result rows and reports to JSON and back, and loads a corpus
 * from a file. The decoders check that they were given an object, then read member by member and
 * return at the first error. Lists go through decodedList, which calls the decoder of the single
 * record and adds the entry's index to its error. Decoding checks types and list sizes, not
 * whether the figures in a report agree with each other.
 */
#include "KivMemoryLab/MemoryEvalRecords.h"

#include "KivBase/Json.h"
#include "KivMemoryLab/LabFiles.h"

namespace kiv::memorylab {

namespace {

void putOptional(nlohmann::json& object, const char* key, const std::optional<std::string>& value)
{
    if (value)
        object[key] = *value;
}

// Runs first in each decoder, so the member reads after it can rely on having an object.
Expected<void> requireObject(const nlohmann::json& value, std::string_view what)
{
    if (!value.is_object())
        return fail(std::string(what) + " must be a JSON object.");
    return {};
}

} // namespace

nlohmann::json toJson(const MemoryEvalCase& evalCase)
{
    // Every inner list is a pair that begins with a string, which is what makes nlohmann build an
    // object here and not an array.
    nlohmann::json object { { "id", evalCase.id }, { "query", evalCase.query }, { "expectedFactIds", evalCase.expectedFactIds } };
    putOptional(object, "category", evalCase.category);
    return object;
}

nlohmann::json toJson(const MemoryEvalCorpus& corpus)
{
    auto cases = nlohmann::json::array();
    for (const auto& evalCase : corpus.cases)
        cases.push_back(toJson(evalCase));
    return { { "name", corpus.name }, { "version", corpus.version }, { "cases", std::move(cases) } };
}

nlohmann::json toJson(const MemoryEvalCaseResult& result)
{
    nlohmann::json object { { "caseId", result.caseId }, { "returnedIds", result.returnedIds }, { "recall1", result.recall1 },
        { "recall5", result.recall5 }, { "mrr", result.mrr }, { "durationMs", result.durationMs } };
    putOptional(object, "category", result.category);
    return object;
}

nlohmann::json toJson(const MemoryEvalReport& report)
{
    auto cases = nlohmann::json::array();
    for (const auto& row : report.cases)
        cases.push_back(toJson(row));
    // Parts of the time finer than a millisecond are dropped, so a report read back may not
    // compare equal to the one that was written.
    nlohmann::json object { { "corpusName", report.corpusName }, { "corpusVersion", report.corpusVersion },
        { "timestamp", time::iso8601(report.timestamp, time::Precision::milliseconds) }, { "topK", report.topK }, { "cases", std::move(cases) },
        { "aggregateRecall1", report.aggregateRecall1 }, { "aggregateRecall5", report.aggregateRecall5 }, { "aggregateMRR", report.aggregateMRR },
        { "aggregateLatencyMs", report.aggregateLatencyMs } };
    putOptional(object, "label", report.label);
    // The test is for presence, not value: a count of 0 is written, and only an unset one is left
    // out.
    if (report.skippedFixtures)
        object["skippedFixtures"] = *report.skippedFixtures;
    return object;
}

Expected<MemoryEvalCase> caseFromJson(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "a case"));
    auto id = KIV_TRY(json::string(value, "id"));
    auto category = KIV_TRY(json::optionalString(value, "category"));
    auto query = KIV_TRY(json::string(value, "query"));
    auto expected = KIV_TRY(strictIntegers(value, "expectedFactIds"));
    // The values are matched to the fields by position, so a change to the field order in
    // MemoryEvalCase has to be repeated here.
    return MemoryEvalCase { std::move(id), std::move(category), std::move(query), std::move(expected) };
}

Expected<MemoryEvalCorpus> corpusFromJson(const nlohmann::json& value, std::stop_token stop)
{
    KIV_TRY(requireObject(value, "a corpus"));
    auto name = KIV_TRY(json::string(value, "name"));
    auto version = KIV_TRY(json::string(value, "version"));
    // The limit is checked before any case is decoded. A bad fourth case is reported as "'cases'
    // entry 3: ...", since the index starts at 0.
    auto cases = KIV_TRY(decodedList<MemoryEvalCase>(value, "cases", MemoryEvalCorpus::kMaxCases, caseFromJson, std::move(stop)));
    return MemoryEvalCorpus { std::move(name), std::move(version), std::move(cases) };
}

Expected<MemoryEvalCaseResult> caseResultFromJson(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "a result row"));
    MemoryEvalCaseResult row;
    row.caseId = KIV_TRY(json::string(value, "caseId"));
    row.category = KIV_TRY(json::optionalString(value, "category"));
    row.returnedIds = KIV_TRY(strictIntegers(value, "returnedIds"));
    // The scores are taken as stored; they are not recomputed from returnedIds.
    row.recall1 = KIV_TRY(json::boolean(value, "recall1"));
    row.recall5 = KIV_TRY(json::boolean(value, "recall5"));
    row.mrr = KIV_TRY(json::number(value, "mrr"));
    row.durationMs = KIV_TRY(json::number(value, "durationMs"));
    return row;
}

Expected<MemoryEvalReport> reportFromJson(const nlohmann::json& value)
{
    KIV_TRY(requireObject(value, "a report"));
    MemoryEvalReport report;
    report.corpusName = KIV_TRY(json::string(value, "corpusName"));
    report.corpusVersion = KIV_TRY(json::string(value, "corpusVersion"));
    // The inner KIV_TRY covers a missing or mistyped member, the outer one a text that is not a
    // valid timestamp.
    report.timestamp = KIV_TRY(time::parseIso8601(KIV_TRY(json::string(value, "timestamp"))));
    // `value` is const, and operator[] on a const object must not be used with an absent key,
    // hence the contains test. A missing key becomes null, which strictInteger refuses with an
    // error naming 'topK'.
    report.topK = KIV_TRY(strictInteger(value.contains("topK") ? value["topK"] : nlohmann::json(), "'topK'"));
    // No stop token is passed, so the default one applies and the decoding runs to its end or to
    // the first bad row.
    report.cases = KIV_TRY(decodedList<MemoryEvalCaseResult>(value, "cases", MemoryEvalCorpus::kMaxCases, caseResultFromJson));
    // The averages also come from the file and are not derived again from the rows.
    report.aggregateRecall1 = KIV_TRY(json::number(value, "aggregateRecall1"));
    report.aggregateRecall5 = KIV_TRY(json::number(value, "aggregateRecall5"));
    report.aggregateMRR = KIV_TRY(json::number(value, "aggregateMRR"));
    report.aggregateLatencyMs = KIV_TRY(json::number(value, "aggregateLatencyMs"));
    report.label = KIV_TRY(json::optionalString(value, "label"));
    report.skippedFixtures = KIV_TRY(json::optionalInteger(value, "skippedFixtures"));
    return report;
}

Expected<MemoryEvalCorpus> MemoryEvalCorpus::load(const std::string& path, std::stop_token stop)
{
    // `stop` is copied here because the decoding below needs it as well; only that last use moves
    // it.
    auto value = KIV_TRY(readLabFile(path, stop));
    auto corpus = corpusFromJson(value, std::move(stop));
    // corpusFromJson knows nothing of the file, so the path is added here; readLabFile already got
    // it for its own errors.
    if (!corpus)
        return fail(path + ": " + corpus.error().message);
    return corpus;
}

} // namespace kiv::memorylab
