/*
 * Keeps an ordered list of submission records in memory and mirrors it to one JSON array on disk.
 * Reading replaces the list as a whole, or leaves it empty when one record is bad; writing encodes
 * the full list again after each change. Changes look the record up by id, alter it, write the
 * file and only then notify the observers, so a listener sees the list once the outcome of the
 * write is settled. The same status texts serve both directions, so what is written here can be
 * read back.
 */
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivText/Text.h"
#include "KivVirUrodo/Reviews.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::virurodo {

namespace {

// Decoding searches this list, so a status missing from it would be written by encodeSubmission
// and then refused at the next read.
constexpr std::array kStatuses { Submission::Status::pending, Submission::Status::approved, Submission::Status::rejected,
    Submission::Status::withdrawn };

// The id is decoded first because the later messages name the record by it.
Expected<Submission> decodeSubmission(const json::Value& object)
{
    if (!object.is_object())
        return fail("a submission is not an object");
    Submission submission;
    submission.id = KIV_TRY(json::string(object, "id"));
    submission.displayName = KIV_TRY(json::string(object, "displayName"));
    // submit floors its time to whole seconds, the precision this check asks for.
    auto date = parseStoreDate(KIV_TRY(json::string(object, "submittedAt")));
    if (!date)
        return fail(fmt::format("{}: submittedAt is not a date in whole seconds", submission.id));
    submission.submittedAt = *date;
    auto status = KIV_TRY(json::string(object, "status"));
    // The match is exact: "approved" is found, "Approved" is not and fails the record.
    auto known = std::ranges::find(kStatuses, status, [](Submission::Status s) { return rawValue(s); });
    if (known == kStatuses.end())
        return fail(fmt::format("{}: \"{}\" is not a submission's status", submission.id, status));
    submission.status = *known;
    submission.note = KIV_TRY(json::optionalString(object, "note"));
    submission.icon = KIV_TRY(json::optionalString(object, "icon"));
    submission.moduleDescription = KIV_TRY(json::optionalString(object, "moduleDescription"));
    return submission;
}

json::Value encodeSubmission(const Submission& submission)
{
    json::Value object = { { "id", submission.id }, { "displayName", submission.displayName },
        { "submittedAt", time::iso8601(submission.submittedAt) }, { "status", rawValue(submission.status) } };
    // An absent optional leaves its key out of the object; a present but empty text is still
    // written.
    if (submission.note)
        object["note"] = *submission.note;
    if (submission.icon)
        object["icon"] = *submission.icon;
    if (submission.moduleDescription)
        object["moduleDescription"] = *submission.moduleDescription;
    return object;
}

} // namespace

// These texts are the file format. Changing one makes records stored under the old text
// undecodable, and the whole queue with them.
std::string_view rawValue(Submission::Status status)
{
    switch (status) {
    case Submission::Status::pending:
        return "pending";
    case Submission::Status::approved:
        return "approved";
    case Submission::Status::rejected:
        return "rejected";
    case Submission::Status::withdrawn:
        return "withdrawn";
    }
    // Reached only by a value that is none of the enumerators.
    return "pending";
}

// The clock is handed to m_file before it is moved into m_clock. Members initialise in declaration
// order, so m_clock has to stay declared after m_file.
ModuleSubmissionsStore::ModuleSubmissionsStore(std::string file, MainQueue& mainQueue, WallClock clock)
    : m_file(std::move(file), "ModuleSubmissionsStore", clock)
    , m_clock(std::move(clock))
    , m_observers(mainQueue)
{
    reload();
}

void ModuleSubmissionsStore::reload()
{
    m_submissions.clear();
    auto bytes = m_file.read();
    if (bytes) {
        // The lambda gives KIV_TRY a function to return from. Records gather in a list of its own,
        // so if the second of three entries is bad, none of the three reaches m_submissions.
        auto decoded = [&]() -> Expected<std::vector<Submission>> {
            auto parsed = KIV_TRY(json::parse(*bytes));
            if (!parsed.is_array())
                return fail("not a JSON array");
            std::vector<Submission> queue;
            for (const auto& entry : parsed)
                queue.push_back(KIV_TRY(decodeSubmission(entry)));
            return queue;
        }();
        if (decoded)
            m_submissions = std::move(*decoded);
        else
            m_file.markUndecodable(decoded.error().message);
    }
    m_observers.notify();
}

// Does not notify, which lets submit roll back before the observers hear of anything.
Expected<void> ModuleSubmissionsStore::write()
{
    json::Value queue = json::Value::array();
    for (const auto& submission : m_submissions)
        queue.push_back(encodeSubmission(submission));
    return m_file.write(json::dump(queue, json::Layout::pretty));
}

// Notifies even when the write failed, because the list in memory has already changed.
bool ModuleSubmissionsStore::save()
{
    bool written = write().has_value();
    m_observers.notify();
    return written;
}

// The pointer leads into m_submissions and holds only until the list grows or is replaced.
Submission* ModuleSubmissionsStore::find(const std::string& id)
{
    auto found = std::ranges::find_if(m_submissions, [&](const Submission& s) { return s.id == id || canonicalText(s.id) == canonicalText(id); });
    return found == m_submissions.end() ? nullptr : &*found;
}

ModuleSubmissionsStore::Submitted ModuleSubmissionsStore::submit(std::string_view id, std::string displayName, std::optional<std::string> icon,
    std::optional<std::string> moduleDescription, std::optional<std::string> note)
{
    // A missing note becomes the default one, while a given empty note is kept. A time of
    // 10:00:05.9 is stored as 10:00:05.
    Submission submission { .id = std::string(text::trimmedHorizontalSpace(id)),
        .displayName = std::move(displayName),
        .submittedAt = std::chrono::floor<std::chrono::seconds>(nowFrom(m_clock)),
        .status = Submission::Status::pending,
        .note = note ? std::move(note) : std::optional<std::string>(kDefaultNote),
        .icon = std::move(icon),
        .moduleDescription = std::move(moduleDescription) };
    // A copy of the whole list undoes a replacement and an append alike.
    auto before = m_submissions;
    // A renewed record keeps its position in the list. It is copied in, not moved, because the
    // caller gets it back below.
    if (auto* existing = find(submission.id))
        *existing = submission;
    else
        m_submissions.push_back(submission);
    auto written = write();
    if (!written)
        m_submissions = std::move(before);
    m_observers.notify();
    return { std::move(submission), written.has_value(), written ? std::string() : written.error().message };
}

// No transition is checked, so any status may follow any other.
void ModuleSubmissionsStore::setStatus(const std::string& id, Submission::Status status, std::optional<std::string> note)
{
    auto* submission = find(id);
    if (!submission)
        return;
    submission->status = status;
    if (note)
        submission->note = std::move(note);
    save();
}

void ModuleSubmissionsStore::approve(const std::string& id, std::optional<std::string> note)
{
    setStatus(id, Submission::Status::approved, std::move(note));
}

void ModuleSubmissionsStore::reject(const std::string& id, std::optional<std::string> note)
{
    setStatus(id, Submission::Status::rejected, std::move(note));
}

void ModuleSubmissionsStore::withdraw(const std::string& id)
{
    setStatus(id, Submission::Status::withdrawn, std::nullopt);
}

bool ModuleSubmissionsStore::isSubmitted(const std::string& id) const
{
    // Repeats the id comparison of find, which is not const and cannot be called here. A rejected
    // submission still counts as submitted.
    return std::ranges::any_of(m_submissions, [&](const Submission& s) {
        return s.status != Submission::Status::withdrawn && (s.id == id || canonicalText(s.id) == canonicalText(id));
    });
}

} // namespace kiv::virurodo
