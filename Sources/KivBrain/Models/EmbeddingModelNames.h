#pragma once

#include <string_view>

namespace kiv::brain {

// Whether an installed model only embeds text and cannot chat.
bool isEmbeddingModelName(std::string_view model);

} // namespace kiv::brain
