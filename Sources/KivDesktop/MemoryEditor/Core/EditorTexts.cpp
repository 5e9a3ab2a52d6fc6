/*
 * Builds the short texts the editor shows around its entries, from badges and counts to dates in
 * the user's locale through ICU. The functions keep no state of their own, and those for optional
 * parts return an empty string when there is nothing to show. Limits differ in kind: the
 * confirmation is cut by characters, the shown text by bytes. Dates still come out as plain text
 * if ICU fails.
 */
#include "KivMemoryEditorCore/EditorTexts.h"

#include "KivText/Counted.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace kiv::memoryeditor {

namespace {

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU counts milliseconds since the Unix epoch in a double; finer parts of the time are dropped.
UDate icuDate(time::TimePoint moment)
{
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

std::string formattedDate(time::TimePoint moment, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle));
    // ICU returns null when it can't make a format, and the ISO form then stands in.
    if (!format)
        return time::iso8601(moment);
    icu::UnicodeString text;
    format->format(icuDate(moment), text);
    return utf8(text);
}

struct Unit {
    int64_t seconds;
    UDateRelativeUnit unit;
};

} // namespace

std::string importanceText(double importance) { return fmt::format("imp {:.2f}", importance); }

std::string accessText(int64_t accessCount) { return accessCount > 0 ? fmt::format("\u00B7 {}x", accessCount) : std::string(); }

// Counts what `entityBadges` leaves out. Both must use the same limit: two entities beyond it give
// "+2".
std::string moreEntitiesText(std::size_t count)
{
    return count > kShownEntityBadges ? fmt::format("+{}", count - kShownEntityBadges) : std::string();
}

std::vector<std::string> entityBadges(const std::vector<std::string>& entities)
{
    std::vector<std::string> badges;
    for (std::size_t at = 0; at < entities.size() && at < kShownEntityBadges; ++at)
        badges.push_back("@" + entities[at]);
    return badges;
}

// Only the scroll total decides: at zero the hint appears, whatever the entity count.
std::string headerSubtitle(int64_t totalCount, int64_t entityCount)
{
    if (totalCount == 0)
        return "Click to inspect what the brain remembers";
    return text::counted(totalCount, "scroll") + " \u00B7 " + text::counted(entityCount, "entity", "entities");
}

std::string pageText(int64_t page, int64_t totalPages) { return fmt::format("Page {} / {}", page, totalPages); }

std::string totalText(int64_t total) { return fmt::format("{} total", total); }

// The ellipsis comes on top of the limit, so a cut message is slightly longer than one that just
// fits.
std::string confirmationMessage(const std::string& text)
{
    if (text::characterCount(text) <= kConfirmationCharacters)
        return text;
    return text::characterPrefix(text, kConfirmationCharacters) + std::string(text::kEllipsis);
}

std::string shownText(const std::string& text, bool& cut)
{
    cut = text.size() > kMaxShownTextBytes;
    if (!cut)
        return text;
    // `text[end]` is in range because the text is longer than the limit. If the limit falls on the
    // second byte of "é" (C3 A9), `end` steps back to C3 and the whole character is left out.
    auto end = kMaxShownTextBytes;
    // Back up to the first byte of a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string relativeDate(time::TimePoint moment, time::TimePoint now, RelativeDateStyle style)
{
    // Ordered from largest to smallest, since the loop takes the first unit that fits. Years and
    // months are fixed at 365 and 30 days, so long spans are approximate.
    constexpr Unit units[] = { { 365 * 86400, UDAT_RELATIVE_YEARS }, { 30 * 86400, UDAT_RELATIVE_MONTHS }, { 7 * 86400, UDAT_RELATIVE_WEEKS },
        { 86400, UDAT_RELATIVE_DAYS }, { 3600, UDAT_RELATIVE_HOURS }, { 60, UDAT_RELATIVE_MINUTES }, { 1, UDAT_RELATIVE_SECONDS } };
    // Rounds toward zero, so a moment less than a second away on either side counts as now.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - moment).count();
    auto direction = seconds >= 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT;
    auto magnitude = seconds >= 0 ? seconds : -seconds;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr,
        style == RelativeDateStyle::shortUnits ? UDAT_STYLE_SHORT : UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return formattedDate(moment, icu::DateFormat::kMedium, icu::DateFormat::kNone);
    icu::UnicodeString text;
    if (magnitude < 1) {
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
        return U_FAILURE(status) ? std::string("now") : utf8(text);
    }
    for (auto [size, unit] : units) {
        if (magnitude < size)
            continue;
        // The whole-number division drops the remainder: 90 minutes are 5400 seconds, 5400 / 3600
        // is 1, so the text says one hour. The one-second unit at the end guarantees a match.
        formatter.format(static_cast<double>(magnitude / size), direction, unit, text, status);
        break;
    }
    return U_FAILURE(status) ? time::iso8601(moment) : utf8(text);
}

std::string mediumDate(time::TimePoint moment) { return formattedDate(moment, icu::DateFormat::kMedium, icu::DateFormat::kNone); }

std::string shortTime(time::TimePoint moment) { return formattedDate(moment, icu::DateFormat::kNone, icu::DateFormat::kShort); }

} // namespace kiv::memoryeditor
