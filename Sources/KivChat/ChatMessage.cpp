/*
 * Translates chat roles and statuses to and from their text names, using the enum value as the
 * index into a name table.
 */
#include "KivChat/ChatMessage.h"

#include <array>

namespace kiv::chat {
namespace {

// The order must match the enumerators in ChatMessage: Role::tool has the value 2 and so reads the
// third name.
constexpr std::array<std::string_view, 3> kRoleNames { "user", "assistant", "tool" };
constexpr std::array<std::string_view, 5> kStatusNames { "idle", "thinking", "streaming", "error", "failed" };

// The match is exact, so "User" finds nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<std::string_view, N>& names, std::string_view raw)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == raw)
            return static_cast<Enum>(i);
    return std::nullopt;
}

} // namespace

std::string_view rawValue(ChatMessage::Role role) { return kRoleNames[static_cast<std::size_t>(role)]; }
std::string_view rawValue(ChatMessage::Status status) { return kStatusNames[static_cast<std::size_t>(status)]; }
std::optional<ChatMessage::Role> chatRole(std::string_view raw) { return fromRaw<ChatMessage::Role>(kRoleNames, raw); }
std::optional<ChatMessage::Status> chatStatus(std::string_view raw) { return fromRaw<ChatMessage::Status>(kStatusNames, raw); }

} // namespace kiv::chat
