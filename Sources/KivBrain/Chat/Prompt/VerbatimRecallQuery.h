#pragma once

#include <string_view>

namespace kiv::brain::chat {

// Whether the message asks for a named text (a poem, a speech, lyrics...) to
// be reproduced word for word. Substring tests only; texts longer than 600
// characters are never such a request.
bool isVerbatimRecallQuery(std::string_view text);

} // namespace kiv::brain::chat
