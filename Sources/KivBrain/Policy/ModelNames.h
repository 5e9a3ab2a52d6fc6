#pragma once

#include <string_view>

namespace kiv::brain {

// Whether a model name belongs to a cloud provider, by a case-sensitive
// prefix test; "gpt-oss" models run locally. The agents and the chat
// pipeline both decide by it.
bool isCloudModelName(std::string_view name);

// Whether this build has a chat client for the model's provider: only
// Anthropic's Messages API, so only Claude names.
bool hasCloudChatClient(std::string_view name);

} // namespace kiv::brain
