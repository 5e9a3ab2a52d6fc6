#include "KivConversation/CutReply.h"

namespace kiv::conversation {

std::string_view saidPart(std::string_view reply)
{
    return reply.substr(0, reply.find(cutReplyMark));
}

} // namespace kiv::conversation
