#include "KivAgents/AgentVoiceChoices.h"

#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>

namespace kiv::agents {

namespace {

std::string voiceLabel(const std::string& name)
{
    auto lower = text::lowercased(name);
    if (lower == "yarrick")
        return "Yarrick";
    if (lower == "tulla")
        return "Tulla";
    auto first = text::firstCodePoints(name, 1);
    return text::uppercased(first) + name.substr(first.size());
}

} // namespace

std::vector<VoiceOption> piperVoiceOptions(const std::string& voicesDirectory)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(voicesDirectory, error);
    if (!error) {
        for (const auto& entry : entries) {
            auto file = entry.path().filename().string();
            if (file.size() > kModelFileSuffix.size() && file.ends_with(kModelFileSuffix))
                names.push_back(file.substr(0, file.size() - kModelFileSuffix.size()));
        }
    }
    if (names.empty())
        return { { "yarrick", "Yarrick" } };
    std::sort(names.begin(), names.end());
    std::vector<VoiceOption> options;
    for (const auto& name : names)
        options.push_back({ name, voiceLabel(name) });
    return options;
}

std::string piperVoiceSelection(const std::optional<std::string>& appWide, const AgentConfig& agent)
{
    if (appWide)
        return *appWide;
    return agent.piperVoiceID.empty() ? agent.id : agent.piperVoiceID;
}

std::vector<SystemVoice> orderedSystemVoices(std::vector<SystemVoice> voices)
{
    std::stable_sort(voices.begin(), voices.end(), [](const SystemVoice& a, const SystemVoice& b) {
        bool englishA = a.language.starts_with("en");
        bool englishB = b.language.starts_with("en");
        if (englishA != englishB)
            return englishA;
        return a.name < b.name;
    });
    return voices;
}

} // namespace kiv::agents
