#pragma once

#include <string>
#include <string_view>

namespace kiv::brain {

// Whether a model name belongs to a cloud provider, by a case-sensitive
// prefix test; "gpt-oss" models run locally. The agents and the chat
// pipeline both decide by it.
bool isCloudModelName(std::string_view name);

// Whether this build has a chat client for the model's provider: only
// Anthropic's Messages API, so only Claude names.
bool hasCloudChatClient(std::string_view name);

// What a turn or an agent's model choice says of a cloud model without a client.
inline std::string cloudModelWithoutClient(std::string_view model)
{
    return std::string(model)
        + " cannot answer here: this build's cloud chat has a client only for Anthropic's Claude models, so nothing was sent. "
          "Pick a Claude model (its key goes in Models \u2192 Cloud API Keys) or a local model in the model menu.";
}

} // namespace kiv::brain
