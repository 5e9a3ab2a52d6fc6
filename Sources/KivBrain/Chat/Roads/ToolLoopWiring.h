#pragma once

#include "KivBrain/Chat/Roads/CloudRoad.h"
#include "KivBrain/Chat/Roads/LocalRoad.h"

namespace kiv::brain::chat {

// The cloud road's tool loop: every request message becomes its content
// blocks, attachments included, and the loop runs with the dispatcher of the
// host that made the offer.
CloudToolLoop standardCloudToolLoop();

// The local road's tool loop over the road's model client.
LocalToolLoop standardLocalToolLoop();

} // namespace kiv::brain::chat
