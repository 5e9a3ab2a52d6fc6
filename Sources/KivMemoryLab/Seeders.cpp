/*
 * Samples entries from the memory feed and writes them out as lab files: FixtureSeeder freezes
 * their text and embeddings, and CorpusSeeder has a local model write one question per entry. Both
 * stop before writing when the sample is empty, and both return a SeedError with a domain, a code
 * and a message when they fail. CorpusSeeder passes each answer through cleanQuery and keeps only
 * entries that end up with a question.
 */
#include "KivMemoryLab/Seeders.h"

#include "KivBase/Files.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemoryLab/MemoryEvalRecords.h"
#include "KivMemoryLab/SandboxFixtures.h"
#include "KivText/Text.h"

namespace kiv::memorylab {

namespace {

std::string defaultOutput(const std::string& folder, const std::string& name, std::string_view prefix)
{
    const std::string stem = name.empty() ? std::string(prefix) : base::safeFileName(name);
    return folder + "/" + stem + "-" + labStamp(time::Clock::now()) + ".json";
}

// Code 0 marks a failed write; the seeders use 1 for an empty sample, and CorpusSeeder adds 2 for
// an unreachable model and 3 for no usable question.
std::unexpected<SeedError> writeFailure(std::string_view domain, const Error& error)
{
    return std::unexpected(SeedError { std::string(domain), 0, error.message });
}

std::string withoutControlCharacters(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        // Without the cast, bytes of 0x80 and above could be negative where char is signed, and
        // the test would strip them out of multi-byte UTF-8 characters.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f)
            kept.push_back(c);
    }
    return kept;
}

// A text that is just one quote character counts as enclosed, so the caller must check the length
// before it cuts both ends.
bool enclosedIn(std::string_view text, char quote)
{
    return !text.empty() && text.front() == quote && text.back() == quote;
}

} // namespace

SeedResult<FixtureSeeder::Result> FixtureSeeder::seed(LabMemory memory, const LabLayout& layout, const Options& options)
{
    auto entries = sampleEntries(memory.feed, options.count, options.samplingStrategy);
    if (entries.empty())
        return std::unexpected(SeedError { std::string(kDomain), 1, std::string(kEmptyIndexMessage) });
    std::vector<std::int64_t> ids;
    // The ids are gathered first so that the embeddings come from one lookup, ahead of the loop
    // that moves the texts out of the entries.
    ids.reserve(entries.size());
    for (const auto& entry : entries)
        ids.push_back(entry.id);
    auto embeddings = memory.index.embeddingsForIDs(ids);

    SandboxFixtureSet set { options.name, options.version, {} };
    Result result;
    for (auto& entry : entries) {
        SandboxFixture fixture { entry.id, std::move(entry.text), std::nullopt };
        // An entry without a stored embedding still becomes a fixture, with its text alone, so
        // withEmbeddings can be lower than fixtureCount.
        if (auto found = embeddings.find(entry.id); found != embeddings.end()) {
            fixture.embedding = std::move(found->second);
            ++result.withEmbeddings;
        }
        set.fixtures.push_back(std::move(fixture));
    }
    result.fixtureCount = static_cast<std::int64_t>(set.fixtures.size());
    result.outputPath = options.output.value_or(defaultOutput(layout.fixturesDirectory(), options.name, kDefaultPrefix));
    if (auto written = writeLabJson(result.outputPath, toJson(set)); !written)
        return writeFailure(kDomain, written.error());
    return result;
}

const std::string& CorpusSeeder::questionWriterPrompt()
{
    static const std::string prompt = "You convert a memory fact into ONE retrieval question. The question must:\n"
                                      "- Be short, one sentence, no preamble.\n"
                                      "- Be the kind of thing a user would actually ask out loud.\n"
                                      "- Stay grounded — do not invent details not in the fact.\n"
                                      "- Use everyday phrasing, not \"what is the fact about...\".\n"
                                      "Output the question and nothing else.";
    return prompt;
}

// Reduces a model's answer to a single bare question, or to an empty string when too little is
// left. The answer Question: "Where is my bike?" loses its nine-character label, then its quotes,
// and becomes Where is my bike?
std::string CorpusSeeder::cleanQuery(std::string_view answer)
{
    std::string text = text::trimmedWhitespace(answer);
    if (text::asciiLowercased(std::string_view(text).substr(0, 9)) == "question:")
        text = std::string(text::trimmed(std::string_view(text).substr(9), text::kSpacesAndTabs));
    if (enclosedIn(text, '"') || enclosedIn(text, '\''))
        text = text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
    // The first line has to be cut out before control characters are removed: that step drops line
    // feeds too, and later lines would run on into the question.
    if (auto lineFeed = text.find('\n'); lineFeed != std::string::npos)
        text = std::string(text::trimmed(std::string_view(text).substr(0, lineFeed), text::kSpacesAndTabs));
    text = text::characterPrefix(withoutControlCharacters(text::validUtf8(text)), kMaxQuestionCharacters);
    // Two characters or fewer count as no question, so "ok" becomes empty, which seed takes as the
    // sign to pass over the entry.
    return text::characterCount(text) > 2 ? text : std::string();
}

SeedResult<CorpusSeeder::Result> CorpusSeeder::seed(memory::MemorySyncFeed& feed, const LocalOllamaClient& client, const LabLayout& layout,
    const Options& options)
{
    auto entries = sampleEntries(feed, options.count, options.samplingStrategy);
    if (entries.empty())
        return std::unexpected(SeedError { std::string(kDomain), 1, std::string(kEmptyIndexMessage) });
    // Asked once before the loop, so an unreachable model ends the run with its own error instead
    // of a row of failed calls.
    if (!client.isRunning())
        return std::unexpected(SeedError { std::string(kDomain), 2, std::string(kUnreachableMessage) });

    const nlohmann::json modelOptions { { "num_ctx", 4096 }, { "temperature", 0.5 } };
    MemoryEvalCorpus corpus { options.name, options.version, {} };
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto& entry = entries[position];
        auto answer = client.chatComplete(options.proposerModel, questionWriterPrompt(), "Fact: " + entry.text + "\n\nQuestion:", modelOptions);
        auto question = cleanQuery(answer);
        if (question.empty())
            continue;
        // The position is that of the sampled entry, so passed-over entries leave gaps: case-0 may
        // be followed by case-2. The one id expected as the answer is the entry the question was
        // written from.
        corpus.cases.push_back({ "case-" + std::to_string(position) + "-fact" + std::to_string(entry.id), entry.category, std::move(question),
            { entry.id } });
    }
    if (corpus.cases.empty())
        return std::unexpected(SeedError { std::string(kDomain), 3, std::string(kNoQuestionsMessage) });

    // Reports the questions kept next to the entries sampled, so 17 and 20 would mean that three
    // answers gave no question.
    Result result { options.output.value_or(defaultOutput(layout.corporaDirectory(), options.name, kDefaultPrefix)),
        static_cast<std::int64_t>(corpus.cases.size()), static_cast<std::int64_t>(entries.size()), options.proposerModel };
    if (auto written = writeLabJson(result.corpusPath, toJson(corpus)); !written)
        return writeFailure(kDomain, written.error());
    return result;
}

} // namespace kiv::memorylab
