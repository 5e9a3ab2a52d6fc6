#pragma once

#include "KivBase/BackgroundWork.h"

namespace kiv::desktop {

using base::BackgroundWork;

} // namespace kiv::desktop
