#pragma once

#include <string>
#include <string_view>

namespace kiv::conversation {

// What ends a reply that was cut (by Escape, a new message, or a model server
// that broke off), where the reply is kept and shown, so a later reader does
// not take the part for the whole.
inline constexpr std::string_view cutReplyMark = "\n\n[reply cut off]";

// What a kept reply said: the text before the cut mark. The mark, and what a
// client wrote after it, belong to the person reading the chat; the model's
// history and every memory pass read this instead.
std::string_view saidPart(std::string_view reply);

// The reply with the cut mark; an empty reply stays empty.
std::string markedAsCut(std::string_view reply);

} // namespace kiv::conversation
