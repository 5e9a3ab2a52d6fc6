/*
 * Compares two texts with an ICU root collator that each thread creates once and keeps, and
 * compares their case-folded forms instead when there is no collator or ICU reports an error.
 */
#include "KivText/Collation.h"

#include "KivText/Text.h"

#include <unicode/coll.h>

#include <memory>

namespace kiv::text {

namespace {

icu::StringPiece piece(std::string_view text)
{
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// A collator is not safe to share between threads; each keeps its own.
const icu::Collator* rootCollator()
{
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        // A failed creation is kept as null, so later calls on this thread go straight to the
        // fallback.
        if (U_FAILURE(status) || !made)
            return std::unique_ptr<icu::Collator>();
        // Case is a tertiary difference, so this strength ignores it while accents still decide.
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

} // namespace

int compareIgnoringCase(std::string_view a, std::string_view b)
{
    const auto* collator = rootCollator();
    UErrorCode status = U_ZERO_ERROR;
    auto order = collator ? collator->compareUTF8(piece(a), piece(b), status) : UCOL_EQUAL;
    if (!collator || U_FAILURE(status))
        return caseFolded(a).compare(caseFolded(b));
    return static_cast<int>(order);
}

} // namespace kiv::text
