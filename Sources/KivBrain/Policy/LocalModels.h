#pragma once

#include "KivBrain/Models/EmbeddingModelNames.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The bundled small model that answers while the set-up runs.
inline constexpr std::string_view setupModelID = "kiv:setup-brain";

// The first installed entry of the fast voice list, else the first installed
// chat model.
std::optional<std::string> fastIOSVoiceModel(const std::vector<std::string>& installed);

struct LocalModelChoice {
    std::string model;
    bool wasFallback { false };

    bool operator==(const LocalModelChoice&) const = default;
};

// The wanted model when it is installed, else a stand-in: the local model
// the person made active when it is installed, then the local fallback
// list, then the installed chat models; nothing without a chat model.
std::optional<LocalModelChoice> resolveLocalModel(std::string_view desired, const std::vector<std::string>& installed, std::string_view active = {});

} // namespace kiv::brain
