/*
 * Turns texts into stemmed terms and ranks stored texts against a query by BM25. Building, adding
 * and searching share one tokenizer, so a query word meets the stored form of the same word.
 * Per-term postings, per-text lengths, the text count, the average length and cached term weights
 * depend on one another, and each change to the index updates them together. Searching only reads
 * them.
 */
#include "KivMemory/Vector/BM25Index.h"

#include "KivBase/Ascii.h"
#include "KivMemory/Vector/PorterStemmer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace kiv::memory {

namespace {

constexpr size_t kMinimumTokenCharacters = 2;
constexpr size_t kMinimumStemmedCharacters = 3;

// Combining marks are in neither group, so a mark standing alone separates tokens.
bool isLetterOrNumber(UChar32 c)
{
    auto category = U_GET_GC_MASK(c);
    return (category & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

icu::UnicodeString normalizedLowercase(std::string_view text)
{
    // Malformed UTF-8 becomes U+FFFD, which is neither letter nor number, so it splits a token
    // instead of failing the call.
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        // Composing first gives an accented letter typed as one code point and the same letter
        // typed as base plus accent the same token. If the normalizer fails, the text goes on as
        // it came.
        auto composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status))
            unicode = composed;
    }
    // The root locale keeps tokens the same on every machine; Turkish rules, for one, would lower
    // "I" to a dotless letter.
    unicode.toLower(icu::Locale::getRoot());
    return unicode;
}

// The count is of user-perceived characters, which neither the UTF-16 length nor the UTF-8 size
// gives: a single emoji or accented letter can take several units.
struct Piece {
    icu::UnicodeString text;
    size_t characters { 0 };
};

// Maximal runs of user-perceived characters that are letters or numbers
// (judged by each character's first code point).
std::vector<Piece> letterAndNumberRuns(const icu::UnicodeString& text)
{
    std::vector<Piece> pieces;
    // Making an iterator loads its rules; each thread keeps one.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // Without the iterator's rules, non-ASCII text gives no tokens at all; ASCII text does not
    // come this way.
    if (!breaks)
        return pieces;
    breaks->setText(text);
    Piece current;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        // Judging by the first code point keeps a base letter and the accents after it in one
        // piece.
        if (isLetterOrNumber(text.char32At(start))) {
            current.text.append(text, start, end - start);
            ++current.characters;
            continue;
        }
        if (current.characters > 0)
            pieces.push_back(std::move(current));
        // The moved-from text and the old count are both reset, so the next run starts from zero.
        current = {};
    }
    // A run that reaches the end of the text has no separator after it to close it.
    if (current.characters > 0)
        pieces.push_back(std::move(current));
    return pieces;
}

bool isAscii(std::string_view text)
{
    return std::ranges::all_of(text, base::isAscii);
}

// For ASCII text, normalising, lower-casing and splitting into
// user-perceived characters change nothing but the case, so the pieces come
// straight from the bytes.
std::vector<std::string> asciiLetterAndNumberRuns(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (base::isAsciiLetterOrDigit(c)) {
            current += base::asciiLowered(c);
            continue;
        }
        // The exchange hands over the run and leaves an empty string behind, so several separators
        // in a row add no empty pieces.
        if (!current.empty())
            pieces.push_back(std::exchange(current, {}));
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

} // namespace

const std::unordered_set<std::string>& BM25Index::stopwords()
{
    static const std::unordered_set<std::string> words {
        "a", "an", "the", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do", "does", "did",
        "will", "would", "could", "should", "may", "might", "shall", "can", "need", "dare", "ought", "used", "to", "of",
        "in", "for", "on", "with", "at", "by", "from", "as", "into", "through", "during", "before", "after", "above",
        "below", "between", "out", "off", "over", "under", "again", "further", "then", "once", "here", "there", "when",
        "where", "why", "how", "all", "each", "every", "both", "few", "more", "most", "other", "some", "such", "no",
        "nor", "not", "only", "own", "same", "so", "than", "too", "very", "just", "because", "but", "and", "or", "if",
        "while", "about", "up", "it", "its", "i", "me", "my", "we", "our", "you", "your", "he", "him", "his", "she",
        "her", "they", "them", "their", "this", "that", "these", "those", "what", "which", "who", "whom",
    };
    return words;
}

std::vector<std::string> BM25Index::tokenizeRaw(std::string_view text)
{
    std::vector<std::string> tokens;
    // Both branches apply the same two filters; here bytes are characters, so the size serves as
    // the count. "C++ is fun" splits into "c", "is" and "fun": the first is too short, the second
    // is a stopword, and only "fun" stays.
    if (isAscii(text)) {
        for (auto& piece : asciiLetterAndNumberRuns(text)) {
            if (piece.size() >= kMinimumTokenCharacters && !stopwords().contains(piece))
                tokens.push_back(std::move(piece));
        }
        return tokens;
    }
    for (auto& piece : letterAndNumberRuns(normalizedLowercase(text))) {
        if (piece.characters < kMinimumTokenCharacters)
            continue;
        std::string token;
        piece.text.toUTF8String(token);
        // Stopwords are compared before stemming, so the list holds whole words, not stems.
        if (!stopwords().contains(token))
            tokens.push_back(std::move(token));
    }
    return tokens;
}

namespace {

std::string stemOf(const std::string& token)
{
    // Length is counted in code points rather than bytes, so a two-letter word with accents is
    // left unstemmed just like "go".
    auto characters = isAscii(token) ? static_cast<int32_t>(token.size()) : icu::UnicodeString::fromUTF8(token).countChar32();
    return static_cast<size_t>(characters) >= kMinimumStemmedCharacters ? PorterStemmer::stem(token) : token;
}

// A corpus repeats its words far more often than it has new ones, so a
// build works out each word's stem once.
std::vector<std::string> tokenizeRemembering(std::string_view text, std::unordered_map<std::string, std::string>& stems)
{
    auto tokens = BM25Index::tokenizeRaw(text);
    for (auto& token : tokens) {
        auto known = stems.find(token);
        // The map is keyed by the unstemmed token and outlives the single text, so a word seen in
        // an earlier entry is not stemmed again.
        if (known == stems.end())
            known = stems.emplace(token, stemOf(token)).first;
        token = known->second;
    }
    return tokens;
}

} // namespace

std::vector<std::string> BM25Index::tokenize(std::string_view text)
{
    auto tokens = tokenizeRaw(text);
    for (auto& token : tokens)
        token = stemOf(token);
    return tokens;
}

double BM25Index::idf(int64_t totalDocs, size_t documentFrequency)
{
    // The 1.0 added inside the logarithm keeps the weight above zero even for a term found in
    // every text. With 10 texts, a term in one of them gets ln(9.5 / 1.5 + 1), about 1.99, and a
    // term in all ten gets ln(0.5 / 10.5 + 1), about 0.05.
    double n = static_cast<double>(totalDocs);
    double df = static_cast<double>(documentFrequency);
    return std::log((n - df + 0.5) / (df + 0.5) + 1.0);
}

void BM25Index::recomputeAverage(bool hasDocuments)
{
    // An empty index gets 1 instead of a division by zero.
    if (!hasDocuments || m_totalDocs <= 0) {
        m_avgDocLength = 1;
        return;
    }
    double sum = 0;
    for (const auto& [id, length] : m_docLengths)
        sum += length;
    m_avgDocLength = sum / static_cast<double>(m_totalDocs);
}

void BM25Index::build(const std::vector<Entry>& entries)
{
    m_invertedIndex.clear();
    m_docLengths.clear();
    m_idfCache.clear();
    // Texts that yield no tokens still count here and in the average length.
    m_totalDocs = static_cast<int64_t>(entries.size());
    double tokenTotal = 0;
    std::unordered_map<std::string, std::string> stems;
    for (const auto& entry : entries) {
        auto terms = tokenizeRemembering(entry.text, stems);
        // The length is the number of tokens left after stopword removal, with repeats counted.
        m_docLengths[entry.id] = static_cast<int>(terms.size());
        tokenTotal += static_cast<double>(terms.size());
        std::map<std::string, int> counts;
        for (const auto& term : terms)
            ++counts[term];
        for (const auto& [term, count] : counts)
            m_invertedIndex[term][entry.id] = count;
    }
    m_avgDocLength = entries.empty() ? 1.0 : tokenTotal / static_cast<double>(entries.size());
    // Weights come last because a term's posting count is final only once every entry has been
    // read.
    for (const auto& [term, postings] : m_invertedIndex)
        m_idfCache[term] = idf(m_totalDocs, postings.size());
}

void BM25Index::addEntry(int64_t id, std::string_view text)
{
    auto terms = tokenize(text);
    m_docLengths[id] = static_cast<int>(terms.size());
    m_totalDocs += 1;
    // This sums all stored lengths again, so the new text's length must already be in the map.
    recomputeAverage(true);
    std::map<std::string, int> counts;
    for (const auto& term : terms)
        ++counts[term];
    // Going through distinct terms gives each one a single posting holding its count: a term that
    // occurs three times is stored once with 3.
    for (const auto& [term, count] : counts) {
        auto& postings = m_invertedIndex[term];
        postings[id] = count;
        m_idfCache[term] = idf(m_totalDocs, postings.size());
    }
}

void BM25Index::removeEntry(int64_t id)
{
    m_docLengths.erase(id);
    int64_t previous = m_totalDocs;
    m_totalDocs = std::max<int64_t>(previous - 1, 0);
    // Nothing maps an id back to its terms, so removal walks the whole vocabulary and its cost
    // grows with the number of terms, not with the length of the text.
    for (auto it = m_invertedIndex.begin(); it != m_invertedIndex.end();) {
        it->second.erase(id);
        if (it->second.empty()) {
            // The cached weight goes first because erasing the index entry destroys the key that
            // `it->first` refers to. A term without postings leaves both maps, so hasTerm and
            // termCount count only terms in use.
            m_idfCache.erase(it->first);
            it = m_invertedIndex.erase(it);
            continue;
        }
        // The text count has changed, and with it the weight of each term that stays, even those
        // the removed text did not contain.
        m_idfCache[it->first] = idf(m_totalDocs, it->second.size());
        ++it;
    }
    recomputeAverage(previous - 1 > 0);
}

std::vector<BM25Index::Hit> BM25Index::search(std::string_view query, size_t topK) const
{
    auto terms = tokenize(query);
    if (terms.empty() || topK == 0)
        return {};
    // A text qualifies by sharing at least one term with the query; the set keeps it from being
    // scored once per matching term.
    std::unordered_set<int64_t> candidates;
    for (const auto& term : terms) {
        if (auto postings = m_invertedIndex.find(term); postings != m_invertedIndex.end()) {
            for (const auto& [id, count] : postings->second)
                candidates.insert(id);
        }
    }
    std::vector<Hit> hits;
    for (int64_t id : candidates) {
        auto length = m_docLengths.find(id);
        if (length == m_docLengths.end())
            continue;
        double dl = length->second;
        double score = 0;
        // A term repeated in the query is added once per occurrence and so weighs more.
        for (const auto& term : terms) {
            auto cachedIdf = m_idfCache.find(term);
            auto postings = m_invertedIndex.find(term);
            if (cachedIdf == m_idfCache.end() || postings == m_invertedIndex.end())
                continue;
            auto frequency = postings->second.find(id);
            if (frequency == postings->second.end())
                continue;
            double tf = frequency->second;
            // Frequency saturates and long texts are damped. With k1 1.2, b 0.75 and a text of
            // average length, one occurrence gives the idf times 1 and two give it times 1.375; at
            // twice the average length, one occurrence gives only about 0.71. The average is not
            // zero here, since a candidate has at least one token.
            score += cachedIdf->second * tf * (m_k1 + 1) / (tf + m_k1 * (1 - m_b + m_b * dl / m_avgDocLength));
        }
        if (score > 0)
            hits.push_back({ id, score });
    }
    std::ranges::stable_sort(hits, std::greater {}, &Hit::score);
    // Cutting after the sort is what keeps the best hits.
    if (hits.size() > topK)
        hits.resize(topK);
    return hits;
}

} // namespace kiv::memory
