/*
 * Turns the editor's calls into HTTP requests to the gateway and hands back either parsed records
 * or the error. Requests are built on the calling thread, then go through one helper that runs the
 * exchange in the background and passes the outcome to the caller's reply. Reads add a parsing
 * step after the exchange, while writes look only at whether it succeeded. Paging and importance
 * are brought into range before they are sent.
 */
#include "KivMemoryEditorCore/DiRArudirAzeviz.h"

#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::memoryeditor {

namespace {

// Ids reach a path only as decimal text.
std::string scrollPath(int64_t id) { return fmt::format("/v1/zuz/{}", id); }

// Keeps the answer's order. One scroll that can't be read fails the whole recall, so the caller
// never gets a list with silent gaps.
Expected<std::vector<ZuZEditorEntry>> entriesOfRecall(const json::Value& answer)
{
    if (!answer.is_object())
        return fail("the recall answer is not an object");
    std::vector<ZuZEditorEntry> entries;
    for (const auto& scroll : *KIV_TRY(json::array(answer, "scrolls")))
        entries.push_back(KIV_TRY(entryFromJSON(scroll)));
    return entries;
}

} // namespace

// Pages count from 1. Page 0 with limit 0 becomes page 1 with limit 1, and a limit above the
// protocol's maximum is cut to it.
BrowsePaging normalisedPaging(int64_t page, int64_t limit)
{
    return { std::max<int64_t>(page, 1), std::clamp<int64_t>(limit, 1, DiRArudirAzevizProtocol::kMaxPageSize) };
}

double clampedImportance(double importance)
{
    // Written as a negation so that NaN lands here too, since each comparison with NaN is false.
    // Thus -0.2 and NaN give 0, while 1.7 gives 1 below.
    if (!(importance > 0))
        return 0;
    return std::min(importance, 1.0);
}

DiRArudirAzeviz::DiRArudirAzeviz(InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_mainQueue(mainQueue)
    , m_work(mainQueue)
{
}

// The reply may be empty: the work still runs, and its result is then discarded. `work` runs off
// the main thread, so it must own what it uses, which is why the callers capture paths and bodies
// by value.
template <typename T, typename Work>
void DiRArudirAzeviz::run(Work work, Reply<T> reply)
{
    m_work.run(std::move(work), [reply = std::move(reply)](Expected<T> result) {
        if (reply)
            reply(std::move(result));
    });
}

void DiRArudirAzeviz::browse(int64_t page, int64_t limit, std::optional<std::string> category, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply)
{
    auto paging = normalisedPaging(page, limit);
    auto path = fmt::format("/v1/zuz/browse?page={}&limit={}&sort={}", paging.page, paging.limit, rawValue(sort));
    // An absent category and an empty one both mean no filter. The name is free text and needs
    // encoding, while the sort text comes from a fixed table.
    if (category && !category->empty())
        path += "&category=" + text::percentEncodedSegment(*category);
    browsePath(std::move(path), std::move(reply));
}

void DiRArudirAzeviz::browseNamingEntities(int64_t page, int64_t limit, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply)
{
    auto paging = normalisedPaging(page, limit);
    browsePath(fmt::format("/v1/zuz/browse?page={}&limit={}&sort={}&withEntities=true", paging.page, paging.limit, rawValue(sort)), std::move(reply));
}

void DiRArudirAzeviz::browsePath(std::string path, Reply<ZuZBrowseResult> reply)
{
    run<ZuZBrowseResult>(
        [this, path]() -> Expected<ZuZBrowseResult> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", path)));
            return browseResultFromJSON(body);
        },
        std::move(reply));
}

void DiRArudirAzeviz::search(std::string query, int64_t topK, Reply<std::vector<ZuZEditorEntry>> reply)
{
    auto trimmed = text::trimmedWhitespace(query);
    // A query of blanks alone makes no request. Its empty result goes through the main queue, the
    // same way a real answer comes back.
    if (trimmed.empty()) {
        m_mainQueue.post([reply = std::move(reply)] {
            if (reply)
                reply(std::vector<ZuZEditorEntry> {});
        });
        return;
    }
    auto path = fmt::format("/v1/zuz/recall?q={}&topK={}", text::percentEncodedSegment(trimmed), topK);
    run<std::vector<ZuZEditorEntry>>(
        [this, path]() -> Expected<std::vector<ZuZEditorEntry>> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", path)));
            return entriesOfRecall(body);
        },
        std::move(reply));
}

// Sends the text alone, so the request says nothing about the scroll's other fields.
void DiRArudirAzeviz::updateText(int64_t id, std::string text, Reply<void> reply)
{
    write("PUT", scrollPath(id), json::Value { { "text", std::move(text) } }, std::move(reply));
}

// The answer's body is checked for success and then dropped; the reply carries only success or the
// error.
void DiRArudirAzeviz::write(std::string method, std::string path, json::Value body, Reply<void> reply)
{
    run<void>(
        [this, method = std::move(method), path = std::move(path), body = std::move(body)]() -> Expected<void> {
            KIV_TRY(succeededBody(exchange(m_http, m_gateway, method, path, body)));
            return {};
        },
        std::move(reply));
}

void DiRArudirAzeviz::updateImportance(int64_t id, double importance, Reply<void> reply)
{
    write("PUT", scrollPath(id), json::Value { { "importance", clampedImportance(importance) } }, std::move(reply));
}

void DiRArudirAzeviz::pin(int64_t id, Reply<void> reply) { write("POST", scrollPath(id) + "/pin", nullptr, std::move(reply)); }

void DiRArudirAzeviz::unpin(int64_t id, Reply<void> reply) { write("DELETE", scrollPath(id) + "/pin", nullptr, std::move(reply)); }

// Differs from `unpin` only by the missing "/pin": the suffix decides whether a DELETE takes away
// the pin or the scroll itself.
void DiRArudirAzeviz::remove(int64_t id, Reply<void> reply) { write("DELETE", scrollPath(id), nullptr, std::move(reply)); }

void DiRArudirAzeviz::removeBatch(std::vector<int64_t> ids, Reply<void> reply)
{
    run<void>(
        [this, ids = std::move(ids)]() -> Expected<void> {
            // Deletes one by one and stops at the first failure, with nothing rolled back. If 5
            // fails in 4, 5, 6, then 4 is gone, 6 was not tried, and the reply is the error. An
            // empty list succeeds without a request.
            for (auto id : ids)
                KIV_TRY(succeededBody(exchange(m_http, m_gateway, "DELETE", scrollPath(id))));
            return {};
        },
        std::move(reply));
}

void DiRArudirAzeviz::stats(Reply<ZuZEditorStats> reply)
{
    run<ZuZEditorStats>(
        [this]() -> Expected<ZuZEditorStats> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", "/v1/memory/stats")));
            if (!body.is_object())
                return fail("the statistics answer is not an object");
            ZuZEditorStats stats;
            // A missing count reads as 0.
            stats.total = KIV_TRY(json::optionalInteger(body, "total_memories")).value_or(0);
            stats.entityCount = KIV_TRY(json::optionalInteger(body, "entity_count")).value_or(0);
            // More lenient than the browse answer's counts: a category whose count is not a whole
            // number is skipped rather than failing the reading. {"a": 3, "b": "x"} keeps only
            // "a".
            if (const auto* categories = json::find(body, "categories"); categories && categories->is_object())
                for (const auto& [name, count] : categories->items())
                    if (count.is_number_integer())
                        stats.categories[name] = count.get<int64_t>();
            return stats;
        },
        std::move(reply));
}

} // namespace kiv::memoryeditor
