#pragma once

#include "KivBase/Uuid.h"
#include "KivConversation/ConversationRecords.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::memory {

// How far the periodic distillation has come: the creation time of the last
// turn it handed over and that turn's id, so turns sharing that time are
// told apart. A cursor without an id stands after every turn of its time.
struct DistillCursor {
    // 0001-01-01 00:00:00 UTC: before any stored turn.
    static constexpr conversation::Timestamp kDistantPast = -62'135'596'800.0;
    // 9999-12-31 23:59:59 UTC: the last time shown as a date.
    static constexpr conversation::Timestamp kDistantFuture = 253'402'300'799.0;

    conversation::Timestamp time { kDistantPast };
    std::optional<Uuid> lastTurn {};

    // Whether `turn` comes after the cursor in the (time, id) order.
    bool precedes(const conversation::Turn& turn) const;

    // "<seconds> <turn id>", the seconds with a decimal point and as few
    // digits as read back to the same value; the id only when there is one.
    std::string fileText() const;
    // The file's text, trimmed; the seconds alone (the older form) still
    // read. Nothing when it is not in that form.
    static std::optional<DistillCursor> fromFileText(std::string_view text);
    // "2023-11-14 22:13:20 UTC", for log lines; the bare number for a time
    // outside the years 1 to 9999.
    std::string displayText() const;

    friend bool operator==(const DistillCursor&, const DistillCursor&) = default;
};

// The (time, id) order the periodic runs take turns in.
bool distillOrder(const conversation::Turn& left, const conversation::Turn& right);

// The cursor file, replaced as a whole on every save.
class DistillCursorFile {
public:
    explicit DistillCursorFile(std::string path);

    const std::string& path() const { return m_path; }
    std::optional<DistillCursor> load() const;
    // Creates the folder when missing; false when the file could not be written.
    bool save(const DistillCursor& cursor) const;

private:
    std::string m_path;
};

} // namespace kiv::memory
