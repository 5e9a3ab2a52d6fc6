#pragma once

#include "KivBase/ToolDefinition.h"

namespace kiv::appleapps {

using base::toolDefinition;
using base::ToolParameter;

} // namespace kiv::appleapps
