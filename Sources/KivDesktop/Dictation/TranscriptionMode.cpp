/*
 * Turns chat lines into note files. Each line is normalised only to look for entry and exit
 * phrases, while the note keeps the line's own wording. The open note lives in memory as an id,
 * its lines and its start time, and every change writes the whole file again from them. One mutex
 * covers all of this, file writes included, and the private steps expect handle() to hold it.
 */
#include "KivDictation/TranscriptionMode.h"

#include "KivBase/KIVLog.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"
#include "KivText/Words.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <ctime>

namespace kiv::dictation {

namespace {

// Phrases are compared with normalised text, so they must be written in lower case with single
// spaces and no punctuation.
constexpr std::string_view kEnterTriggers[] { "enter transcription mode", "transcription mode", "scribe mode", "transcribe", "transcription",
    "vee take a note", "vello take a note", "take a note please", "take a note", "note please" };
constexpr std::string_view kExitTriggers[] { "exit transcription mode", "exit transcription", "end transcription", "exit scribe mode",
    "end scribe mode", "stop transcribing", "end note", "save note", "save the note", "the end" };
// One-word entry phrases that open a note only as a line's first word.
constexpr std::string_view kLeadingOnly[] { "transcribe", "transcription" };

constexpr std::size_t kTitleWords = 6;
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool leadingOnly(std::string_view phrase)
{
    return std::ranges::find(kLeadingOnly, phrase) != std::end(kLeadingOnly);
}

bool matchesAny(std::string_view normalized, std::span<const std::string_view> phrases)
{
    return std::ranges::any_of(phrases, [&](std::string_view phrase) {
        // "transcribe this call" matches and "please transcribe this call" does not. The added
        // space keeps "transcribed" from matching.
        if (leadingOnly(phrase))
            return normalized == phrase || normalized.starts_with(fmt::format("{} ", phrase));
        return text::containsWholePhrase(normalized, phrase);
    });
}

// Splits at runs of whitespace, so leading, trailing or doubled blanks yield no empty words.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        auto start = text.find_first_not_of(text::kASCIIWhitespace, at);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(text::kASCIIWhitespace, start);
        found.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return found;
}

std::string localMinute(time::TimePoint moment)
{
    auto parts = time::localParts(moment);
    char text[32] {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

} // namespace

// An empty `now` falls back to the system clock.
TranscriptionMode::TranscriptionMode(std::string notesFolder, Speak speak, Now now)
    : m_folder(std::move(notesFolder))
    , m_speak(std::move(speak))
    , m_now(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); }))
{
}

// "Take a note, please!" becomes "take a note please": the comma turns into a space, the blank
// after it adds no second one, and the space left by "!" is trimmed. Digits count as separators
// too.
std::string TranscriptionMode::normalize(std::string_view text)
{
    auto lower = text::lowercased(text);
    std::string mapped;
    mapped.reserve(lower.size());
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(lower.size());
    while (at < length) {
        auto start = at;
        UChar32 character = 0;
        U8_NEXT(lower.data(), at, length, character);
        auto category = U_GET_GC_MASK(character);
        // U8_NEXT gives a negative value for malformed UTF-8, which is treated as a separator.
        bool kept = character >= 0 && ((category & (U_GC_L_MASK | U_GC_M_MASK)) != 0 || character == U'\'' || character == U'\u2019');
        if (kept)
            mapped.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        else if (mapped.empty() || mapped.back() != ' ')
            mapped.push_back(' ');
    }
    return std::string(text::trimmed(mapped, " "));
}

// Shares the lock with handle(), so it can wait for a note file to be written.
bool TranscriptionMode::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_activeNoteID.has_value();
}

TranscriptionRoute TranscriptionMode::handle(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    auto normalized = normalize(text);
    if (normalized.empty())
        return {};
    // While a note is open only exit phrases count, so an entry phrase is dictated text like any
    // other. The line that holds an exit phrase is not itself added to the note.
    if (m_activeNoteID) {
        if (matchesAny(normalized, kExitTriggers))
            return finishAndExit();
        return append(text);
    }
    if (!matchesAny(normalized, kEnterTriggers))
        return {};
    start();
    // The empty note is written at once, so an unwritable folder shows before anything is
    // dictated. After a failure the note stays open and the next line tries again.
    if (!writeNote())
        return { TranscriptionRoute::Kind::notSaved, std::string(kNotSaved) };
    return { TranscriptionRoute::Kind::entered };
}

void TranscriptionMode::start()
{
    // A fresh id means a fresh file, so earlier notes are never reopened.
    m_activeNoteID = Uuid::random().text();
    m_lines.clear();
    m_startedAt = m_now();
}

TranscriptionRoute TranscriptionMode::append(std::string_view text)
{
    auto line = text::trimmedWhitespace(text);
    if (line.empty())
        return { TranscriptionRoute::Kind::appended };
    // The line is stored before the write and kept if that fails, so the next successful write
    // includes it.
    m_lines.push_back(std::move(line));
    if (!writeNote())
        return { TranscriptionRoute::Kind::notSaved, std::string(kNotSaved) };
    return { TranscriptionRoute::Kind::appended };
}

// The exit phrase always ends dictation, or a folder that cannot be written
// would keep every later line, the way out included.
TranscriptionRoute TranscriptionMode::finishAndExit()
{
    // The write needs the id, lines and start time, so it must come before they are cleared.
    const bool written = writeNote();
    auto lines = std::exchange(m_lines, {});
    m_activeNoteID.reset();
    m_startedAt.reset();
    // The lines no file holds stay in the chat, in the closing line.
    if (!written && !lines.empty())
        return { TranscriptionRoute::Kind::exited, fmt::format("{} {}\n\n{}", kNotSaved, kUnsavedLines, fmt::join(lines, "\n")) };
    if (!written)
        return { TranscriptionRoute::Kind::exited, std::string(kNotSaved) };
    // Speech follows only a saved note. The lock is still held here, so a speaker that called back
    // into this object on the same thread would deadlock.
    if (m_speak)
        m_speak(std::string(kClosingAcknowledgement));
    return { TranscriptionRoute::Kind::exited, std::string(kClosingAcknowledgement) };
}

// Builds the complete note from memory. createdAt stays at the start time, while updatedAt moves
// with each write.
bool TranscriptionMode::writeNote()
{
    if (!m_activeNoteID)
        return true;
    auto now = m_now();
    auto started = m_startedAt.value_or(now);
    auto content = fmt::format("{}", fmt::join(m_lines, " "));
    auto contentWords = words(content);
    // "buy milk and eggs for the party" gives the title "buy milk and eggs for the". A note
    // without words is titled by its local start time instead.
    contentWords.resize(std::min(contentWords.size(), kTitleWords));
    auto title = contentWords.empty() ? fmt::format("Transcription {}", localMinute(started)) : fmt::format("{}", fmt::join(contentWords, " "));
    json::Value note { { "id", *m_activeNoteID }, { "title", title }, { "content", content }, { "tags", json::Value::array({ "transcription" }) },
        { "guides", json::Value::array() }, { "isPinned", false }, { "pageSize", "letter" }, { "createdAt", time::iso8601(started) },
        { "updatedAt", time::iso8601(now) } };
    auto path = fmt::format("{}/{}.json", m_folder, *m_activeNoteID);
    auto bytes = json::checkedDump(note, json::Layout::pretty);
    // Each step runs only if the one before it succeeded, so a failure of the dump, the folder or
    // the file ends in the same log line and a false result.
    auto written = bytes ? base::createDirectories(m_folder, kFolderMode) : Expected<void>(std::unexpected(bytes.error()));
    if (written)
        written = base::writeFileAtomically(path, *bytes, kFileMode);
    if (written)
        return true;
    base::KIVLog::error("write failed " + written.error().message, "TranscriptionMode");
    return false;
}

} // namespace kiv::dictation
