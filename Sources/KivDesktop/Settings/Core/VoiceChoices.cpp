/*
 * Builds the entries of the voice pickers and the text beside them. Piper voices come from a
 * folder scan that is cached against the folder's modification time; system voices are passed in
 * by the caller, ranked by language and labelled. In both lists the id is what gets stored and the
 * label is what gets shown.
 */
#include "KivSettingsCore/VoiceChoices.h"

#include "KivText/Text.h"
#include "KivUsage/ProviderBalancesService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kiv::settings {

namespace {

constexpr std::string_view kDash = " \u2014 ";

std::string withoutSuffixes(std::string name)
{
    // Removes every occurrence, not just the last: "amy_piper.onnx_piper.onnx" becomes "amy".
    for (auto at = name.find(PiperVoiceCatalog::kModelSuffix); at != std::string::npos; at = name.find(PiperVoiceCatalog::kModelSuffix))
        name.erase(at, PiperVoiceCatalog::kModelSuffix.size());
    return name;
}

std::string capitalised(const std::string& name)
{
    // Takes a whole code point, since upper-casing the first byte alone would break a multi-byte
    // UTF-8 letter.
    auto first = text::firstCodePoints(name, 1);
    return text::uppercased(first) + name.substr(first.size());
}

std::vector<VoiceChoice> listed(const std::string& directory)
{
    // Each label is folded once, not at every comparison.
    std::vector<std::pair<std::string, VoiceChoice>> keyed;
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    // The error-code forms keep a failed read from throwing; the loop then ends and the voices
    // found so far are kept.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        auto file = entries->path().filename().string();
        if (!file.ends_with(PiperVoiceCatalog::kModelSuffix))
            continue;
        auto name = capitalised(withoutSuffixes(file));
        // A file named just "_piper.onnx" leaves no name and is skipped. "amy_piper.onnx" gives
        // the id "amy" and the label "Amy".
        if (!name.empty())
            keyed.push_back({ text::caseFolded(name), { text::lowercased(name), name } });
    }
    // Directory order is unspecified, so labels that fold alike are ordered by their exact text to
    // keep the list steady.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.label < b.second.label;
    });
    std::vector<VoiceChoice> choices;
    choices.reserve(keyed.size());
    for (auto& [folded, choice] : keyed)
        choices.push_back(std::move(choice));
    return choices;
}

// 0 for US English, 1 for the other English voices, 2 for the rest.
int languageRank(const std::string& language)
{
    // Lower-cased first, so "en-US" ranks 0, "en-GB" 1 and "de-DE" 2.
    auto lower = text::lowercased(language);
    if (lower == "en-us")
        return 0;
    return lower.starts_with("en") ? 1 : 2;
}

} // namespace

PiperVoiceCatalog::PiperVoiceCatalog(std::string voicesDirectory)
    : m_directory(std::move(voicesDirectory))
{
}

const std::vector<VoiceChoice>& PiperVoiceCatalog::choices()
{
    std::error_code error;
    auto modified = std::filesystem::last_write_time(m_directory, error);
    // Forgetting the time along with the voices makes the folder be listed afresh once it can be
    // read again.
    if (error) {
        m_listedAt.reset();
        m_choices.clear();
        return m_choices;
    }
    // An empty optional differs from any time, so the first call lists. The time was read before
    // the listing, so a later change to the folder still shows as a new time. The returned
    // reference sees the list replaced by later calls.
    if (m_listedAt != modified) {
        m_choices = listed(m_directory);
        m_listedAt = modified;
    }
    return m_choices;
}

std::vector<VoiceChoice> systemVoiceChoices(std::vector<SystemVoiceInfo> voices)
{
    std::stable_sort(voices.begin(), voices.end(), [](const SystemVoiceInfo& a, const SystemVoiceInfo& b) {
        auto rankA = languageRank(a.language);
        auto rankB = languageRank(b.language);
        return rankA != rankB ? rankA < rankB : a.name < b.name;
    });
    // The default goes in after the sort, so it stays on top whatever the voices are.
    std::vector<VoiceChoice> choices { { "", std::string(kDefaultSystemVoiceLabel) } };
    for (auto& voice : voices)
        choices.push_back({ std::move(voice.identifier), voice.name + std::string(kDash) + voice.language });
    return choices;
}

std::string planLine(std::string_view tier, std::int64_t characterCount, std::int64_t characterLimit, std::string_view localeName)
{
    // Goes negative past the limit, so it is shown as 0: 12,000 of 10,000 reads "0 left".
    auto left = characterLimit - characterCount;
    return "Tier: " + std::string(tier) + std::string(kDash) + usage::formatThousands(characterCount, localeName) + " / "
        + usage::formatThousands(characterLimit, localeName) + " chars used (" + usage::formatThousands(left < 1 ? 0 : left, localeName)
        + " left)";
}

std::string silenceText(double seconds)
{
    char buffer[32];
    // NaN and infinity read "0.0s".
    std::snprintf(buffer, sizeof buffer, "%.1fs", std::isfinite(seconds) ? seconds : 0.0);
    return buffer;
}

} // namespace kiv::settings
