#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"

#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::memoryeditor {

namespace {

bool blank(std::string_view query) { return text::trimmed(query, text::kSpacesAndTabs).empty(); }

std::string recordsPath(std::string_view query)
{
    auto path = fmt::format("/v1/memory/records?limit={}", KnowledgeBrowserClientProtocol::kStoreSearchLimit);
    if (!query.empty())
        path += "&q=" + text::percentEncodedSegment(query);
    return path;
}

} // namespace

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

void KnowledgeBrowserClient::records(std::string path, Reply<std::vector<ZuZNode>> reply)
{
    m_work.run(
        [this, path = std::move(path)]() -> Expected<std::vector<ZuZNode>> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", path)));
            return recordNodesFromJSON(body);
        },
        [reply = std::move(reply)](Expected<std::vector<ZuZNode>> nodes) { reply(std::move(nodes)); });
}

void KnowledgeBrowserClient::fetchAll(Reply<std::vector<ZuZNode>> reply) { records(recordsPath({}), std::move(reply)); }

void KnowledgeBrowserClient::search(std::string query, Reply<std::vector<ZuZNode>> reply)
{
    records(recordsPath(blank(query) ? std::string_view {} : std::string_view(query)), std::move(reply));
}

void KnowledgeBrowserClient::hybridSearch(std::string query, int64_t limit, Reply<std::vector<ZuZNode>> reply)
{
    if (blank(query)) {
        fetchAll(std::move(reply));
        return;
    }
    auto path = fmt::format("/v1/zuz/recall?q={}&topK={}", text::percentEncodedSegment(query), limit);
    m_work.run(
        [this, path = std::move(path)]() -> Expected<std::vector<ZuZNode>> {
            auto body = KIV_TRY(succeededBody(exchange(m_http, m_gateway, "GET", path)));
            return hitNodesFromJSON(body, time::Clock::now());
        },
        [reply = std::move(reply)](Expected<std::vector<ZuZNode>> nodes) { reply(std::move(nodes)); });
}

void KnowledgeBrowserClient::remove(const Uuid& id, Reply<void> reply)
{
    // A checked UUID is safe in a path as it stands.
    auto path = "/v1/memory/records/" + id.text();
    m_work.run(
        [this, path = std::move(path)]() -> Expected<void> {
            KIV_TRY(succeededBody(exchange(m_http, m_gateway, "DELETE", path)));
            return {};
        },
        [reply = std::move(reply)](Expected<void> done) { reply(std::move(done)); });
}

void KnowledgeBrowserClient::restore(const ZuZNode& node, Reply<void> reply)
{
    m_work.run(
        [this, body = restoreBody(node)]() -> Expected<void> {
            KIV_TRY(succeededBody(exchange(m_http, m_gateway, "POST", "/v1/memory/records/restore", body)));
            return {};
        },
        [reply = std::move(reply)](Expected<void> done) { reply(std::move(done)); });
}

} // namespace kiv::memoryeditor
