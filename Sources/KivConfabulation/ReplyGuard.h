#pragma once

#include "KivConfabulation/HallucinationFilter.h"

#include <string>
#include <string_view>

namespace kiv::confabulation {

// What the chat turn applies to reply text of the cloud road before it is
// sent on: the hallucination filter's `clean`. `filter` takes a whole reply;
// a `Stream` per turn takes the reply piece by piece.
struct ReplyGuard {
    static std::string filter(std::string_view reply) { return hallucinationfilter::clean(reply); }

    using Stream = HallucinationStreamFilter;
};

} // namespace kiv::confabulation
