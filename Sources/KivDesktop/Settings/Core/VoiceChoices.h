#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// One entry of a voice picker: the stored id and the text shown.
struct VoiceChoice {
    std::string id;
    std::string label;

    bool operator==(const VoiceChoice&) const = default;
};

// The Piper voices installed in one folder, as `<Name>_piper.onnx` files:
// id the name in lower case, label the name with its first letter upper
// case, sorted by label ignoring case. The folder is listed again only when
// its modification time changes, so a redraw costs a stat. A missing or
// unreadable folder lists nothing. Main thread only.
class PiperVoiceCatalog {
public:
    static constexpr std::string_view kModelSuffix = "_piper.onnx";

    explicit PiperVoiceCatalog(std::string voicesDirectory);

    const std::string& directory() const { return m_directory; }
    const std::vector<VoiceChoice>& choices();

private:
    std::string m_directory;
    std::optional<std::filesystem::file_time_type> m_listedAt;
    std::vector<VoiceChoice> m_choices;
};

// A voice the system synthesiser offers, as it names itself.
struct SystemVoiceInfo {
    std::string identifier;
    std::string name;
    std::string language;
};

inline constexpr std::string_view kDefaultSystemVoiceLabel = "Default (en-US)";

// The system voice picker: "Default (en-US)" (the empty id) first, then the
// US English voices, the other English ones and the rest, each group by
// name, each entry "Name — language".
std::vector<VoiceChoice> systemVoiceChoices(std::vector<SystemVoiceInfo> voices);

// The ElevenLabs plan: "Tier: creator — 12,345 / 100,000 chars used (87,655
// left)", with nothing left once the count reaches the limit; grouped as
// `localeName` groups digits (the default locale when empty).
std::string planLine(std::string_view tier, std::int64_t characterCount, std::int64_t characterLimit, std::string_view localeName = {});

// "1.0s": the silence threshold as the section shows it.
std::string silenceText(double seconds);

} // namespace kiv::settings
