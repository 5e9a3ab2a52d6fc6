#pragma once

#include "KivBase/MainQueue.h"
#include "KivDesktop/Core/BackgroundWork.h"
#include "KivHttp/HttpClient.h"
#include "KivMemoryEditorCore/GatewayExchange.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"

namespace kiv::memoryeditor {

// The memory editor's client over the gateway's library routes: browse and
// recall read the index's resident scrolls as the user, the writes go to
// "/v1/zuz/<id>", and the counts come from "/v1/memory/stats". Each request
// runs on a thread of its own; its answer comes back on the main queue, and
// is dropped once the client has gone. Call on the main thread.
class DiRArudirAzeviz final : public DiRArudirAzevizProtocol {
public:
    DiRArudirAzeviz(InAppGateway gateway, MainQueue& mainQueue);

    void browse(int64_t page, int64_t limit, std::optional<std::string> category, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) override;
    void browseNamingEntities(int64_t page, int64_t limit, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) override;
    void search(std::string query, int64_t topK, Reply<std::vector<ZuZEditorEntry>> reply) override;
    void updateText(int64_t id, std::string text, Reply<void> reply) override;
    void updateImportance(int64_t id, double importance, Reply<void> reply) override;
    void pin(int64_t id, Reply<void> reply) override;
    void unpin(int64_t id, Reply<void> reply) override;
    void remove(int64_t id, Reply<void> reply) override;
    void removeBatch(std::vector<int64_t> ids, Reply<void> reply) override;
    void stats(Reply<ZuZEditorStats> reply) override;

private:
    template <typename T, typename Work>
    void run(Work work, Reply<T> reply);
    void write(std::string method, std::string path, json::Value body, Reply<void> reply);
    void browsePath(std::string path, Reply<ZuZBrowseResult> reply);

    const InAppGateway m_gateway;
    MainQueue& m_mainQueue;
    http::HttpClient m_http;
    desktop::BackgroundWork m_work;
};

} // namespace kiv::memoryeditor
