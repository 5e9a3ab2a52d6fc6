#pragma once

#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat::attachmentblockbuilder {

// The Messages API blocks of one request message. A message made of blocks
// keeps its convertible blocks and nothing else. A text message sends its
// images and documents as real blocks, first, followed by one text block
// (always present) with text and code files inline and every other
// attachment as a note saying what was attached and what the model cannot
// see. Never fails: an attachment that cannot be read is left out.
std::vector<AnthropicContentBlock> build(const ChatStreamRequestBody::Message& message);

// The code-fence language of a file, from its extension; empty when unknown.
std::string guessLang(std::string_view filename);

} // namespace kiv::brain::chat::attachmentblockbuilder
