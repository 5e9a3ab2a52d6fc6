/*
 * Turns HTTP requests about stored memories into calls on a MemoryStore, and the results into JSON
 * answers built by the memoryanswer helpers. recordJSON and recordFromBody mirror each other, so a
 * record as listed can be posted back to be restored. Each handler returns at its first failure,
 * and every error of the store goes through storeFailure, which chooses between 500 and 503.
 * Nothing is kept here between calls; the store is a borrowed pointer that may be null. Deleting
 * and restoring check their input before that pointer, so a malformed request gets 400 even
 * without a store.
 */
#include "KivBrain/Routes/MemoryRecordRoutes.h"

#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivMemory/MemoryStore.h"
#include "KivSQLite/StoreError.h"
#include "KivBase/Time.h"
#include "KivText/PercentEncoding.h"

#include <algorithm>
#include <string_view>

namespace kiv::brain::memoryroutes {

namespace {

namespace answer = memoryanswer;

constexpr std::string_view recordPrefix = "/v1/memory/records/";

json::Value recordJSON(const memory::Memory& record)
{
    return {
        { "id", record.id.text() },
        { "content", record.content },
        { "createdAt", record.createdAt },
        { "sourceAgent", record.sourceAgent ? json::Value(*record.sourceAgent) : json::Value(nullptr) },
        { "tags", record.tags },
    };
}

// A held file, a damaged one or a full disk is the person's to clear (503,
// with the fix); any other failure is the store's own. memory.db's own
// unreadable answer already carries its fix.
HTTPResponse storeFailure(const memory::ZuZError& error)
{
    if (error.writeCause() == sqlite::WriteCause::other)
        return answer::serverError(error.description());
    return answer::error(503, error.writeRefusal(), { { "fix", error.writeFix() } });
}

// An absent parameter gives nothing and one present but empty gives an empty string; listRecords
// treats the two alike through value_or("").
std::optional<std::string> queryValue(const HTTPRequest& request, std::string_view name)
{
    auto found = request.queryParams.find(std::string(name));
    if (found == request.queryParams.end())
        return std::nullopt;
    return text::percentDecodedOrRaw(found->second);
}

// A restored record as the body names it; nothing when a field is missing
// or of the wrong type.
std::optional<memory::Memory> recordFromBody(const json::Value& body)
{
    auto id = json::stringIfPresent(body, "id").and_then([](const std::string& text) { return Uuid::parse(text); });
    auto content = json::stringIfPresent(body, "content");
    auto createdAt = json::numberIfPresent(body, "createdAt");
    // Asks only whether each value was found, so a createdAt of 0 passes here.
    if (!id || !content || !createdAt)
        return std::nullopt;
    memory::Memory record { .id = *id, .content = *content, .createdAt = *createdAt, .sourceAgent = std::nullopt, .tags = {} };
    // Absent and null both mean no agent, because recordJSON writes null for a missing one.
    // Another type refuses the whole record instead of dropping the field.
    if (const auto* agent = json::find(body, "sourceAgent"); agent && !agent->is_null()) {
        if (!agent->is_string())
            return std::nullopt;
        record.sourceAgent = agent->get<std::string>();
    }
    if (const auto* tags = json::find(body, "tags"); tags && !tags->is_null()) {
        if (!tags->is_array())
            return std::nullopt;
        // One bad element refuses the record: ["a", 3] gives nothing, not a record with the tag
        // "a".
        for (const auto& tag : *tags) {
            if (!tag.is_string())
                return std::nullopt;
            record.tags.push_back(tag.get<std::string>());
        }
    }
    return record;
}

} // namespace

HTTPResponse listRecords(const HTTPRequest& request, memory::MemoryStore* store)
{
    if (!store)
        return answer::unavailable();
    // Absent, empty or unreadable text gives the maximum; a readable number is clamped, so "500"
    // becomes 200 and "-5" becomes 0. The lower bound also keeps begin() + limit below from
    // pointing before the list.
    auto limit = std::clamp<std::int64_t>(
        answer::signedDecimal(queryValue(request, "limit").value_or("")).value_or(maxRecordLimit), 0, maxRecordLimit);
    auto query = queryValue(request, "q").value_or("");
    auto records = query.empty() ? store->all() : store->search(query, limit);
    if (!records)
        return storeFailure(records.error());
    // all() takes no limit, so its result is cut here. With limit 3 and ten records the first
    // three stay, in the store's order.
    if (static_cast<std::int64_t>(records->size()) > limit)
        records->erase(records->begin() + limit, records->end());
    auto list = json::Value::array();
    for (const auto& record : *records)
        list.push_back(recordJSON(record));
    // Read before the list is moved into the answer, as a moved-from list no longer has a
    // dependable size.
    auto count = list.size();
    return answer::json({ { "records", std::move(list) }, { "count", count } });
}

HTTPResponse removeRecord(const HTTPRequest& request, memory::MemoryStore* store)
{
    // The path must already start with recordPrefix: substr throws when the path is shorter than
    // the prefix.
    auto id = Uuid::parse(std::string_view(request.path).substr(recordPrefix.size()));
    if (!id)
        return answer::badRequest("Invalid memory record ID");
    if (!store)
        return answer::unavailable();
    // The result has two levels: an error of the store, or an optional that is empty when no
    // record has this id. Only the second is a 404.
    auto existing = store->read(*id);
    if (!existing)
        return storeFailure(existing.error());
    if (!*existing)
        return answer::error(404, "No memory record with ID " + id->text());
    if (auto removed = store->remove(*id); !removed)
        return storeFailure(removed.error());
    return answer::json({ { "deleted", true }, { "id", id->text() } });
}

HTTPResponse restoreRecord(const HTTPRequest& request, memory::MemoryStore* store)
{
    auto body = answer::bodyObject(request);
    auto record = body ? recordFromBody(*body) : std::nullopt;
    if (!record)
        return answer::badRequest("Body must hold a record: id (UUID), content, createdAt (seconds since 1970), sourceAgent?, tags?");
    // Shown and sorted as a date later: one the clock cannot hold would wrap.
    if (auto moment = time::fromUnixSeconds(record->createdAt, "createdAt"); !moment)
        return answer::badRequest(moment.error().message);
    if (!store)
        return answer::unavailable();
    auto existing = store->read(record->id);
    if (!existing)
        return storeFailure(existing.error());
    // Restoring puts back what was forgotten; it never overwrites a record.
    if (*existing)
        return answer::error(409, "A memory record with ID " + record->id.text() + " is already stored");
    if (auto written = store->write(*record); !written)
        return storeFailure(written.error());
    return answer::json({ { "restored", true }, { "record", recordJSON(*record) } });
}

} // namespace kiv::brain::memoryroutes
