#pragma once

#include "KivBase/HookSlot.h"

namespace kiv::brain {

using base::HookSlot;

} // namespace kiv::brain
