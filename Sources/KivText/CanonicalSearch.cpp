/*
 * Finds one UTF-8 text inside another by comparing their NFC forms, and reports the hit as a byte
 * range of the text the caller passed in. The haystack is cut at normalisation boundaries and each
 * piece is normalised on its own; the recorded pairs of offsets then carry a hit back to the
 * original. Without an ICU normaliser, normalising returns the text as given and searching
 * compares plain bytes.
 */
#include "KivText/CanonicalSearch.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace kiv::text {

namespace {

const icu::Normalizer2* nfcNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

// The text passes through UTF-16, so malformed UTF-8 comes back as U+FFFD. Only a failed
// normalisation returns the original bytes.
std::string normalized(const icu::Normalizer2& normalizer, std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const icu::UnicodeString result = normalizer.normalize(source, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string utf8;
    result.toUTF8String(utf8);
    return utf8;
}

// One stretch of the text between two normalisation boundaries: its bytes in
// the original and where its normalised form starts in the normalised text.
struct Segment {
    std::size_t originalBegin;
    std::size_t normalizedBegin;
};

} // namespace

std::string nfc(std::string_view text)
{
    const icu::Normalizer2* normalizer = nfcNormalizer();
    return normalizer ? normalized(*normalizer, text) : std::string(text);
}

std::optional<MatchRange> findCanonicallyEquivalent(std::string_view haystack, std::string_view needle)
{
    const icu::Normalizer2* normalizer = nfcNormalizer();
    // An empty needle takes this way too and gives the empty range at 0.
    if (!normalizer || needle.empty()) {
        std::size_t exact = haystack.find(needle);
        return exact == std::string_view::npos ? std::nullopt : std::optional(MatchRange { exact, exact + needle.size() });
    }

    // Normalising each stretch between boundaries on its own gives the same
    // text as normalising the whole, and keeps a map back to the original.
    std::vector<Segment> segments;
    std::string normalizedText;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(haystack.data());
    const auto length = static_cast<std::int32_t>(haystack.size());
    std::size_t segmentStart = 0;
    auto closeSegment = [&](std::size_t end) {
        if (end == segmentStart)
            return;
        segments.push_back({ segmentStart, normalizedText.size() });
        normalizedText += normalized(*normalizer, haystack.substr(segmentStart, end - segmentStart));
        segmentStart = end;
    };
    for (std::int32_t index = 0; index < length;) {
        const auto start = static_cast<std::size_t>(index);
        UChar32 codePoint = 0;
        U8_NEXT(bytes, index, length, codePoint);
        // A malformed sequence yields a negative code point and opens no segment, so its bytes
        // stay with the stretch before them.
        if (codePoint >= 0 && normalizer->hasBoundaryBefore(codePoint))
            closeSegment(start);
    }
    closeSegment(haystack.size());
    // This closing entry lets a match that runs to the end of the text find its end offset.
    segments.push_back({ haystack.size(), normalizedText.size() });

    const std::string normalizedNeedle = normalized(*normalizer, needle);
    // Only a segment's start has an original offset. For "xe" plus U+0301 the pairs are 0/0, 1/1
    // and 4/3, so a precomposed "é" found at 1 to 3 maps to bytes 1 to 4.
    auto originalOffset = [&](std::size_t normalizedOffset) -> std::optional<std::size_t> {
        for (const Segment& segment : segments)
            if (segment.normalizedBegin == normalizedOffset)
                return segment.originalBegin;
        return std::nullopt;
    };
    // A hit that begins or ends inside a segment is passed over, as "q" is in "q" plus a combining
    // mark; the search goes on one byte later.
    for (std::size_t from = normalizedText.find(normalizedNeedle); from != std::string::npos;
         from = normalizedText.find(normalizedNeedle, from + 1)) {
        std::optional<std::size_t> begin = originalOffset(from);
        std::optional<std::size_t> end = originalOffset(from + normalizedNeedle.size());
        if (begin && end)
            return MatchRange { *begin, *end };
    }
    return std::nullopt;
}

} // namespace kiv::text
