#pragma once

#include "KivImageLibrary/CreationItem.h"

namespace kiv::imagegen {

using imagelibrary::CreationItem;

} // namespace kiv::imagegen
