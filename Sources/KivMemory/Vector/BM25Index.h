#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::memory {

// An in-memory Okapi BM25 keyword index over short texts with 64-bit ids.
// Tokens are lower-cased, split on anything that is neither a letter nor a
// number, stripped of English stopwords and Porter-stemmed. A plain value
// without locking: its owner serialises access.
class BM25Index {
public:
    static constexpr double kDefaultK1 = 1.2;
    static constexpr double kDefaultB = 0.75;

    struct Entry {
        int64_t id { 0 };
        std::string text;
    };

    struct Hit {
        int64_t id { 0 };
        double score { 0 };

        friend bool operator==(const Hit&, const Hit&) = default;
    };

    explicit BM25Index(double k1 = kDefaultK1, double b = kDefaultB)
        : m_k1(k1)
        , m_b(b)
    {
    }

    static const std::unordered_set<std::string>& stopwords();

    // Replaces the whole index.
    void build(const std::vector<Entry>& entries);
    // `id` must not be in the index; callers that change a text remove it first.
    void addEntry(int64_t id, std::string_view text);
    void removeEntry(int64_t id);
    std::vector<Hit> search(std::string_view query, size_t topK) const;

    // Lower-cased pieces longer than one character, stopwords removed.
    static std::vector<std::string> tokenizeRaw(std::string_view text);
    // tokenizeRaw with every token longer than two characters stemmed.
    static std::vector<std::string> tokenize(std::string_view text);

    double k1() const { return m_k1; }
    double b() const { return m_b; }
    int64_t totalDocs() const { return m_totalDocs; }
    double avgDocLength() const { return m_avgDocLength; }
    bool hasTerm(const std::string& term) const { return m_invertedIndex.contains(term); }
    // Distinct terms in the inverted index.
    size_t termCount() const { return m_invertedIndex.size(); }
    bool hasCachedIdf(const std::string& term) const { return m_idfCache.contains(term); }

private:
    static double idf(int64_t totalDocs, size_t documentFrequency);
    void recomputeAverage(bool hasDocuments);

    double m_k1;
    double m_b;
    std::unordered_map<std::string, std::unordered_map<int64_t, int>> m_invertedIndex;
    std::unordered_map<int64_t, int> m_docLengths;
    double m_avgDocLength { 0 };
    int64_t m_totalDocs { 0 };
    std::unordered_map<std::string, double> m_idfCache;
};

} // namespace kiv::memory
