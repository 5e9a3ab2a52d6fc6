#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivHttp/HttpClient.h"
#include "KivMemoryEditorCore/EditorRecords.h"
#include "KivMemoryEditorCore/GatewayExchange.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The knowledge browser's reads and writes. Each answers once, on the main
// thread; failures of the stores arrive as errors.
class KnowledgeBrowserClientProtocol {
public:
    template <typename T>
    using Reply = std::function<void(Expected<T>)>;

    static constexpr int64_t kStoreSearchLimit = 200;

    virtual ~KnowledgeBrowserClientProtocol() = default;

    // Every scroll of the library, newest first.
    virtual void fetchAll(Reply<std::vector<ZuZNode>> reply) = 0;
    // The first 200 of them containing the query; a query blank but for
    // spaces and tabs is `fetchAll`.
    virtual void search(std::string query, Reply<std::vector<ZuZNode>> reply) = 0;
    // The vector memory's fused search, best first, each node holding its
    // memory's real id; a blank query is `fetchAll`.
    virtual void hybridSearch(std::string query, int64_t limit, Reply<std::vector<ZuZNode>> reply) = 0;
    // Forgets the node in the store that holds it; the store's 404 is an error.
    virtual void remove(const ZuZNode& node, Reply<void> reply) = 0;
    // Whether the library would forget the scroll now: it runs the same
    // delete under the file's write lock and rolls it back ("dryRun"), so a
    // held or damaged file, a full disk or an unknown scroll arrives as the
    // error the forget would meet, with nothing changed. A record of the
    // record store has no such check.
    virtual void checkRemove(const ZuZNode& node, Reply<void> reply) = 0;
    // Puts a forgotten record of the record store back with its own id and
    // creation time.
    virtual void restore(const ZuZNode& node, Reply<void> reply) = 0;
    // Blocks until every request started so far has had its answer.
    virtual void finishRequests() { }
};

// The client over the library the program writes ("/v1/zuz/browse",
// "/v1/zuz/recall", "/v1/zuz/<id>"), and "/v1/memory/records" for the
// records of the record store. Call on the main thread; requests run on
// threads of their own.
class KnowledgeBrowserClient final : public KnowledgeBrowserClientProtocol {
public:
    KnowledgeBrowserClient(InAppGateway gateway, MainQueue& mainQueue);

    void fetchAll(Reply<std::vector<ZuZNode>> reply) override;
    void search(std::string query, Reply<std::vector<ZuZNode>> reply) override;
    void hybridSearch(std::string query, int64_t limit, Reply<std::vector<ZuZNode>> reply) override;
    void remove(const ZuZNode& node, Reply<void> reply) override;
    void checkRemove(const ZuZNode& node, Reply<void> reply) override;
    void restore(const ZuZNode& node, Reply<void> reply) override;
    void finishRequests() override { m_work.finish(); }

private:
    void deleteAt(std::string path, Reply<void> reply);

    const InAppGateway m_gateway;
    http::HttpClient m_http;
    desktop::BackgroundWork m_work;
};

// The browser's node of one library scroll: its id kept, no score.
ZuZNode libraryNode(const ZuZEditorEntry& entry);
// The node of one recall hit: its memory's id kept, held by the vector index.
Expected<std::vector<ZuZNode>> hitNodesFromJSON(const json::Value& answer, time::TimePoint now);

} // namespace kiv::memoryeditor
