#pragma once

#include "KivModXPC/FramedFile.h"

#include <kiv_module.h>

namespace kiv::modhost {

// The connection the host callbacks write to; they answer "no connection"
// while none is set. The caller keeps `connection` alive until it clears it.
void setHostConnection(modxpc::FramedFile* connection);

} // namespace kiv::modhost
