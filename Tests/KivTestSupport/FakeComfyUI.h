#pragma once

#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// One picture the stand-in received on /upload/image, taken apart.
struct ComfyUpload {
    std::string boundary;
    std::string fileName;
    std::string contentType;
    std::string picture;
    std::string overwrite;
    std::string body;
};

// A stand-in ComfyUI server on 127.0.0.1 speaking the routes the clients
// use: /system_stats, /object_info/<class>, /upload/image (multipart),
// /prompt, /history/<id> and /view. By default every route answers as a
// server with all models would: an upload is stored under the name sent, a
// queued graph finishes at its first history look-up with one file per
// SaveImage node, and /view serves `picture()` for those files. Every
// request is recorded.
class FakeComfyUI {
public:
    // Builds the outputs of a finished run from its queued graph.
    using OutputsMaker = std::function<nlohmann::json(const nlohmann::json& graph)>;

    FakeComfyUI();
    FakeComfyUI(const FakeComfyUI&) = delete;
    FakeComfyUI& operator=(const FakeComfyUI&) = delete;

    std::string baseUrl() const { return m_server.baseUrl(); }
    TestHttpServer& server() { return m_server; }

    // What /view serves for the files of finished runs; a 64×32 PNG first.
    void setPicture(std::string bytes);
    std::string picture() const;
    // /view for one file name, over the default.
    void serveFile(std::string filename, ScriptedReply reply);
    // The UNET loader's model list the /object_info/UNETLoader answer names.
    void setUNETModels(std::vector<std::string> names);
    void answerObjectInfo(std::string nodeClass, ScriptedReply reply);
    void answerSystemStats(ScriptedReply reply);
    void answerUpload(ScriptedReply reply);
    // The name uploads are stored under instead of the one sent.
    void storeUploadsAs(std::string name);
    void answerPrompt(ScriptedReply reply);
    // Graphs `refused` picks are answered as a server out of memory answers
    // them (HTTP 500), the others as usual; each is recorded either way.
    void refuseGraphs(std::function<bool(const nlohmann::json& graph)> refused);
    // History look-ups that answer {} before a run shows its outputs; a
    // negative count never finishes.
    void finishAfterLookups(int lookups);
    void setOutputs(OutputsMaker outputs);

    std::vector<ReceivedRequest> requests() const { return m_server.requests(); }
    // Requests of `method` whose target starts with `pathPrefix`.
    std::size_t count(std::string_view method, std::string_view pathPrefix) const;
    // The "prompt" member of every /prompt request, in order.
    std::vector<nlohmann::json> queuedGraphs() const;
    std::vector<ComfyUpload> uploads() const;

    // One "images" entry per SaveImage node of the graph, named after its prefix.
    static nlohmann::json savedImageOutputs(const nlohmann::json& graph);

private:
    struct State;

    ScriptedReply queue(const ReceivedRequest& request);
    ScriptedReply upload(const ReceivedRequest& request);
    ScriptedReply view(const ReceivedRequest& request);

    // Before the server, so the server's thread has stopped before it goes.
    std::shared_ptr<State> m_state;
    TestHttpServer m_server;
};

} // namespace kiv::test
