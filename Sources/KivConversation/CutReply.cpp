/*
 * Marks a reply as cut by appending a fixed text, and recovers the part before it.
 */
#include "KivConversation/CutReply.h"

namespace kiv::conversation {

std::string_view saidPart(std::string_view reply)
{
    // Without a mark, find gives npos and substr returns the whole reply. The view points into the
    // caller's text and must not outlive it.
    return reply.substr(0, reply.find(cutReplyMark));
}

std::string markedAsCut(std::string_view reply)
{
    if (reply.empty())
        return {};
    return std::string(reply) + std::string(cutReplyMark);
}

} // namespace kiv::conversation
