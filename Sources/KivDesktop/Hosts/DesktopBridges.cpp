#include "KivBrain/Brain.h"

#include "KivDesktop/Hosts/DesktopBridges.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

namespace kiv::desktop {

brain::MeshGatewayResponseChunk brainNotReadyChunk(const std::string& requestID)
{
    brain::MeshGatewayResponseChunk chunk;
    chunk.requestID = requestID;
    chunk.statusCode = 503;
    chunk.headers = std::map<std::string, std::string> { { "Content-Type", "application/json" } };
    chunk.bodyChunk = R"({"error":"brain_not_ready"})";
    chunk.eof = true;
    return chunk;
}

brain::MeshGatewayBridge::Handler meshGatewayHandler(QPointer<BrainHost> brainHost, MainQueue& mainQueue)
{
    return [brainHost, &mainQueue](const brain::MeshGatewayEnvelope& envelope, const std::string& nodeID,
               const brain::MeshGatewayBridge::ChunkSink& sink) {
        auto brain = mainQueue.runAndWait([brainHost]() -> std::shared_ptr<brain::Brain> { return brainHost ? brainHost->brain() : nullptr; });
        if (!brain) {
            sink(brainNotReadyChunk(envelope.requestID));
            return;
        }
        auto answer = brain->gateway().dispatchUnaryOverMesh(envelope.request, nodeID);
        brain::MeshGatewayResponseChunk chunk;
        chunk.requestID = envelope.requestID;
        chunk.statusCode = answer.statusCode;
        chunk.headers = std::move(answer.headers);
        chunk.bodyChunk = std::move(answer.body);
        chunk.eof = true;
        sink(chunk);
    };
}

bool deleteFirstDraftFor(ModuleDrafts& drafts, const std::string& appID)
{
    for (const auto& draft : drafts.drafts()) {
        if (draft.targetAppId == appID) {
            drafts.remove(draft.id);
            return true;
        }
    }
    return false;
}

void fillDockHooks(appcontrol::DockNavigationBridge& dock, const AppHostAccess& appHost, ModuleDrafts* drafts)
{
    if (appHost.activate)
        dock.setActiveAppID = [activate = appHost.activate](const std::string& appID) { activate(appID); };
    if (drafts)
        dock.deleteDraftByTargetAppID = [drafts](const std::string& appID) { return deleteFirstDraftFor(*drafts, appID); };
}

} // namespace kiv::desktop
