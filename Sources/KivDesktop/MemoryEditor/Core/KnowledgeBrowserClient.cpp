/*
 * Reads and changes memories over the gateway's HTTP routes. The public calls check their input on
 * the calling thread, then hand m_work a job that does the blocking exchange and a second function
 * that passes the outcome to the caller's reply. Reads turn JSON into nodes that carry the store
 * holding them and their id there; the delete calls later build their path from just those two
 * fields, so a node that lacks them is refused before anything is sent.
 */
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"

#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <optional>

namespace kiv::memoryeditor {

namespace {

bool blank(std::string_view query) { return text::trimmed(query, text::kSpacesAndTabs).empty(); }

// The browse route's largest page.
constexpr int64_t kBrowsePage = 500;

// Every resident scroll, page by page, newest first.
Expected<std::vector<ZuZNode>> everyScroll(http::HttpClient& http, const InAppGateway& gateway)
{
    std::vector<ZuZNode> nodes;
    for (int64_t page = 1;; ++page) {
        auto body = KIV_TRY(succeededBody(exchange(http, gateway, "GET", fmt::format("/v1/zuz/browse?page={}&limit={}&sort=newest", page, kBrowsePage))));
        auto result = KIV_TRY(browseResultFromJSON(body));
        for (const auto& entry : result.entries)
            nodes.push_back(libraryNode(entry));
        // Counts what was gathered over all pages, not just this one, so it can be compared with
        // the total the route reports.
        const auto read = static_cast<int64_t>(nodes.size());
        // Three ways to end: an empty page, as many nodes as the total, or pages that already span
        // the total. With a total of 1200, page 3 ends the loop since 3 * 500 covers 1200, even if
        // some page came back short and fewer nodes were read. The total is taken afresh from each
        // page, so the loop follows a library that changes meanwhile.
        if (result.entries.empty() || read >= result.total || page * kBrowsePage >= result.total)
            return nodes;
    }
}

} // namespace

ZuZNode libraryNode(const ZuZEditorEntry& entry)
{
    auto node = nodeFromEditor(entry);
    node.relevanceScore.reset();
    return node;
}

// One malformed hit fails the whole answer, so the caller gets the complete list or an error and
// no partial result. A hit without a score gets 0. No date is read from a hit; each node is given
// the caller's `now` instead.
Expected<std::vector<ZuZNode>> hitNodesFromJSON(const json::Value& answer, time::TimePoint now)
{
    if (!answer.is_object())
        return fail("the recall answer is not an object");
    std::vector<ZuZNode> nodes;
    for (const auto& scroll : *KIV_TRY(json::array(answer, "scrolls"))) {
        if (!scroll.is_object())
            return fail("a recall hit is not an object");
        auto id = KIV_TRY(json::integer(scroll, "id"));
        auto text = KIV_TRY(json::string(scroll, "text"));
        auto score = KIV_TRY(json::optionalNumber(scroll, "score"));
        ZuZNode node(uuidFromInt64(id), std::move(text), {}, std::nullopt, now, std::vector<std::string> {}, score.value_or(0));
        // holderPath needs both of these to address the scroll; without them a hit could be shown
        // but not forgotten.
        node.holder = ZuZNode::Holder::vectorIndex;
        node.memoryID = id;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

KnowledgeBrowserClient::KnowledgeBrowserClient(InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_work(mainQueue)
{
}

void KnowledgeBrowserClient::fetchAll(Reply<std::vector<ZuZNode>> reply)
{
    // The job uses m_http and m_gateway through `this`. m_work is declared after both, so it is
    // destroyed before them; keep that order of members.
    m_work.run([this] { return everyScroll(m_http, m_gateway); },
        [reply = std::move(reply)](Expected<std::vector<ZuZNode>> nodes) { reply(std::move(nodes)); });
}

void KnowledgeBrowserClient::search(std::string query, Reply<std::vector<ZuZNode>> reply)
{
    if (blank(query)) {
        fetchAll(std::move(reply));
        return;
    }
    m_work.run(
        [this, query = std::move(query)]() -> Expected<std::vector<ZuZNode>> {
            auto nodes = KIV_TRY(everyScroll(m_http, m_gateway));
            // The match is exact, byte for byte: case counts, and spaces around the query are part
            // of it. Filtering comes before the cut below, so the 200 kept are the newest matches,
            // not the matches among the newest 200.
            std::erase_if(nodes, [&](const ZuZNode& node) { return node.content.find(query) == std::string::npos; });
            if (nodes.size() > static_cast<std::size_t>(kStoreSearchLimit))
                nodes.erase(nodes.begin() + kStoreSearchLimit, nodes.end());
            return nodes;
        },
        [reply = std::move(reply)](Expected<std::vector<ZuZNode>> nodes) { reply(std::move(nodes)); });
}

void KnowledgeBrowserClient::hybridSearch(std::string query, int64_t limit, Reply<std::vector<ZuZNode>> reply)
{
    if (blank(query)) {
        fetchAll(std::move(reply));
        return;
    }
    // The query is free text, so it is encoded: a raw "&" or "#" in it would end the parameter
    // early.
    auto path = fmt::format("/v1/zuz/recall?q={}&topK={}", text::percentEncodedSegment(query), limit);
    m_work.run(
        [this, path = std::move(path)]() -> Expected<std::vector<ZuZNode>> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", path)));
            return hitNodesFromJSON(body, time::Clock::now());
        },
        [reply = std::move(reply)](Expected<std::vector<ZuZNode>> nodes) { reply(std::move(nodes)); });
}

namespace {

// A checked UUID and a number are safe in a path as they stand.
std::optional<std::string> holderPath(const ZuZNode& node)
{
    if (node.holder == ZuZNode::Holder::vectorIndex && node.memoryID)
        return fmt::format("/v1/zuz/{}", *node.memoryID);
    if (node.holder == ZuZNode::Holder::recordStore)
        return "/v1/memory/records/" + node.id.text();
    return std::nullopt;
}

constexpr std::string_view kNoHolder = "this memory names no store that holds it; search for it again and forget the result";

} // namespace

void KnowledgeBrowserClient::remove(const ZuZNode& node, Reply<void> reply)
{
    // The path is settled before any work is queued, so a node without a holder gets its error at
    // once, before this call returns, while other outcomes arrive later through m_work.
    auto path = holderPath(node);
    if (!path) {
        reply(fail(std::string(kNoHolder)));
        return;
    }
    deleteAt(std::move(*path), std::move(reply));
}

void KnowledgeBrowserClient::checkRemove(const ZuZNode& node, Reply<void> reply)
{
    // Past this guard the node is a scroll with an id, which is holderPath's first case, so the
    // path dereferenced below always has a value.
    if (node.holder != ZuZNode::Holder::vectorIndex || !node.memoryID) {
        reply(fail(node.holder == ZuZNode::Holder::recordStore ? std::string("a record of the record store is forgotten at once; it has no check")
                                                               : std::string(kNoHolder)));
        return;
    }
    deleteAt(*holderPath(node) + "?dryRun=true", std::move(reply));
}

void KnowledgeBrowserClient::deleteAt(std::string path, Reply<void> reply)
{
    m_work.run(
        [this, path = std::move(path)]() -> Expected<void> {
            // The answer's body is dropped; what matters is whether the status was a success, and
            // KIV_TRY passes a refusal on as the error.
            KIV_TRY(succeededBody(exchange(m_http, m_gateway, "DELETE", path)));
            return {};
        },
        [reply = std::move(reply)](Expected<void> done) { reply(std::move(done)); });
}

void KnowledgeBrowserClient::restore(const ZuZNode& node, Reply<void> reply)
{
    // The body is built here, on the calling thread, so the job owns what it sends and keeps no
    // reference to `node`.
    m_work.run(
        [this, body = restoreBody(node)]() -> Expected<void> {
            KIV_TRY(succeededBody(exchange(m_http, m_gateway, "POST", "/v1/memory/records/restore", body)));
            return {};
        },
        [reply = std::move(reply)](Expected<void> done) { reply(std::move(done)); });
}

} // namespace kiv::memoryeditor
