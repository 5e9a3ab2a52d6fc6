#pragma once

#include "KivChat/ChatTurnServices.h"

namespace kiv::brain {
class Brain;
}

namespace kiv::chat {

// The chat session's services as the running brain offers them: the shared
// conversation file and its turn bus, the memory router, the continuity
// stream, the phone-mirror flag and distillation. Services the brain does
// not run stay empty. The brain must outlive every session using them.
ChatTurnServices chatTurnServices(brain::Brain& brain);

} // namespace kiv::chat
