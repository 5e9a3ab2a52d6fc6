/*
 * Sorts model names by case-sensitive prefix into cloud and local ones, and tells which cloud
 * names have a chat client.
 */
#include "KivBrain/Policy/ModelNames.h"

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

// DeepSeek's cloud names are spelled out further, so that "deepseek-r1:70b" matches none and stays
// local.
constexpr std::array<std::string_view, 10> kCloudPrefixes { "claude", "gpt", "o1", "o3", "o4", "gemini", "grok",
    "deepseek-v4", "deepseek-chat", "deepseek-reasoner" };

constexpr std::string_view kLocalGptPrefix = "gpt-oss";
constexpr std::string_view kAnthropicPrefix = "claude";

} // namespace

bool isCloudModelName(std::string_view name)
{
    // Must come before the prefix test, since "gpt-oss:20b" also starts with "gpt".
    if (name.starts_with(kLocalGptPrefix))
        return false;
    return std::ranges::any_of(kCloudPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool hasCloudChatClient(std::string_view name)
{
    return name.starts_with(kAnthropicPrefix);
}

} // namespace kiv::brain
