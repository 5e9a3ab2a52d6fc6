#pragma once

#include "KivBase/Error.h"
#include "KivBrain/Models/AsyncStream.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"
#include "KivHttp/HttpClient.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The environment variable that carries the Messages API key.
inline constexpr std::string_view cloudAPIKeyVariableName = "ANTHROPIC_API_KEY";

struct AnthropicClientOptions {
    // The provider's Messages endpoint; must be https.
    std::string endpoint { "https://api.anthropic.com/v1/messages" };
    // PEM file of certificates to trust instead of the system's; empty for the system's.
    std::string caFile {};
    // Where the key it sends was set, as a refusal's fix names it.
    std::string keyPlace { "Models \u2192 Cloud API Keys" };
};

// Streams one request to the cloud Messages API and turns the server-sent
// events of the reply into events. Immutable: one client serves any number
// of concurrent calls, each on a thread of its own. It neither logs, prices
// nor records anything, and never looks up its key.
class AnthropicClient {
public:
    static constexpr int kMaxTokens = 1024;
    static constexpr std::string_view kAnthropicVersion = "2023-06-01";

    // Fails when the endpoint is not an https URL.
    static Expected<std::unique_ptr<AnthropicClient>> create(
        std::string apiKey, std::shared_ptr<const http::HttpClient> session, AnthropicClientOptions options = {});

    // Plain request. The stream ends with an error for a body that cannot be
    // encoded or a transport failure; a refused request is one error event
    // followed by a normal end, and so is a reply whose body ends before its
    // "message_stop" (with tools too): that reply was cut.
    AsyncStream<AnthropicStreamEvent> stream(
        std::string model, std::optional<std::string> system, std::vector<AnthropicMessage> messages) const;

    // Request with tools; an empty tool list sends neither tools nor a tool choice.
    AsyncStream<AnthropicToolStreamEvent> streamWithTools(std::string model, std::optional<std::string> system,
        std::vector<AnthropicBlockMessage> messages, std::vector<AnthropicTool> tools, AnthropicToolChoice toolChoice) const;

    const std::string& apiKey() const { return m_apiKey; }
    const std::string& endpoint() const { return m_options.endpoint; }
    int maxTokens() const { return kMaxTokens; }
    std::string_view anthropicVersion() const { return kAnthropicVersion; }

private:
    AnthropicClient(std::string apiKey, std::shared_ptr<const http::HttpClient> session, AnthropicClientOptions options);

    const std::string m_apiKey;
    const std::shared_ptr<const http::HttpClient> m_session;
    const AnthropicClientOptions m_options;
};

} // namespace kiv::brain
