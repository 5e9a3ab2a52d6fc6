/*
 * Keeps a fixed catalogue of apps that can create media, answers which are installed or worth
 * suggesting for a capability, and converts its rows to and from JSON. The registry's queries
 * filter the one shared catalogue and hand out copies, so its order decides which app wins.
 * Reading JSON checks the fields and returns an error in words instead of a partly filled
 * provider. Writers and readers name the same keys separately, so a renamed key must change in
 * both.
 */
#include "KivBrain/Creative/CreativeProvider.h"

#include "KivBase/Files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

using nlohmann::ordered_json;

struct CapabilityName {
    CreativeCapability capability;
    std::string_view rawValue;
};
// Serves both directions of the conversion. A new capability needs a row here before rawValue is
// called with it, because that lookup expects to find one.
constexpr std::array<CapabilityName, 4> kCapabilityNames { {
    { CreativeCapability::imageGeneration, "image" },
    { CreativeCapability::musicGeneration, "music" },
    { CreativeCapability::videoGeneration, "video" },
    { CreativeCapability::speechSynthesis, "speech" },
} };

// Rows are filled by position, so the order of values must follow the struct's fields. Row order
// matters within a capability: firstInstalled and bestSuggestion take the earliest fit.
// "drawingthings" and "drawing-things-video" name the same app, so installing it makes both count
// as installed.
std::vector<CreativeProvider> makeCatalogue()
{
    using Method = CreativeInstallMethod;
    return {
        { "diffusionbee", "DiffusionBee", CreativeCapability::imageGeneration,
            Method { Method::DmgDownload {
                "https://github.com/divamgupta/diffusionbee-stable-diffusion-ui/releases/download/2.5.4/DiffusionBee-2.5.4_arm64.dmg",
                "DiffusionBee" } },
            "photo.on.rectangle.angled", "Stable Diffusion on Mac. No setup. Free.", 1200, "DiffusionBee" },
        { "drawingthings", "Draw Things", CreativeCapability::imageGeneration,
            Method { Method::MacAppStore { "macappstore://apps.apple.com/app/id6444050820" } }, "pencil.tip.crop.circle",
            "Free SD + Flux client. App Store install.", 600, "Draw Things" },
        { "mochi", "Mochi Diffusion", CreativeCapability::imageGeneration,
            Method { Method::MacAppStore { "macappstore://apps.apple.com/app/id1620708527" } }, "wand.and.stars",
            "Apple-Silicon-native Core ML diffusion.", 100, "Mochi Diffusion" },
        { "pinokio", "Pinokio", CreativeCapability::musicGeneration,
            Method { Method::DmgDownload {
                "https://github.com/pinokiocomputer/pinokio/releases/download/7.2.6/Pinokio-7.2.6-arm64.dmg", "Pinokio" } },
            "music.note", "1-click installer for MusicGen, AudioCraft, Stable Audio.", 135, "Pinokio" },
        { "musicgen", "MusicGen", CreativeCapability::musicGeneration,
            Method { Method::ComingSoon { "Install Pinokio first, then MusicGen from its catalog." } }, "music.note",
            "Meta's open-source music generator.", 5000, "_musicgen_stub" },
        { "stable-audio", "Stable Audio", CreativeCapability::musicGeneration,
            Method { Method::ComingSoon { "Install Pinokio first, then Stable Audio from its catalog." } }, "waveform",
            "Stability AI's audio diffusion model.", 4000, "_stableaudio_stub" },
        { "drawing-things-video", "Draw Things (Video)", CreativeCapability::videoGeneration,
            Method { Method::ComingSoon { "Video features land in Draw Things 1.0 — track upstream." } }, "film",
            "AnimateDiff + SVD via Draw Things.", 1500, "Draw Things" },
    };
}

// An absent key and a value of another type give the same error; an empty string is accepted. The
// owner is put in front so the message tells which object was being read.
Expected<std::string> requiredString(const nlohmann::json& object, std::string_view key, std::string_view owner)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return fail(fmt::format("{}: \"{}\" must be a string", owner, key));
    return found->get<std::string>();
}

// std::visit needs an overload for each kind of install method, so a new kind must be added here
// as well as to the reader below.
struct InstallMethodWriter {
    ordered_json operator()(const CreativeInstallMethod::DmgDownload& method) const
    {
        // The nested braces build an object with a single key, the method's name, whose value is
        // an object of its fields; creativeInstallMethodFromJson expects exactly this shape.
        return { { "dmgDownload", { { "url", method.url }, { "mountedAppName", method.mountedAppName } } } };
    }
    ordered_json operator()(const CreativeInstallMethod::MacAppStore& method) const
    {
        return { { "macAppStore", { { "itunesURL", method.itunesURL } } } };
    }
    ordered_json operator()(const CreativeInstallMethod::HomebrewCask& method) const
    {
        return { { "homebrewCask", { { "name", method.name } } } };
    }
    ordered_json operator()(const CreativeInstallMethod::ComingSoon& method) const
    {
        return { { "comingSoon", { { "reason", method.reason } } } };
    }
};

} // namespace

std::string_view rawValue(CreativeCapability capability)
{
    const auto row = std::find_if(kCapabilityNames.begin(), kCapabilityNames.end(),
        [&](const CapabilityName& name) { return name.capability == capability; });
    return row->rawValue;
}

// The match is exact, so "image" is found while "Image" gives nothing.
std::optional<CreativeCapability> creativeCapabilityFromRawValue(std::string_view value)
{
    const auto row = std::find_if(kCapabilityNames.begin(), kCapabilityNames.end(),
        [&](const CapabilityName& name) { return name.rawValue == value; });
    if (row == kCapabilityNames.end())
        return std::nullopt;
    return row->capability;
}

bool CreativeProvider::isInstalled(std::string_view applicationsFolder) const
{
    // For the folder "/Applications" and the app name "Draw Things" this looks for
    // "/Applications/Draw Things.app".
    return base::fileExists(fmt::format("{}/{}.app", applicationsFolder, installedAppName));
}

ordered_json toJson(const CreativeInstallMethod& method)
{
    return std::visit(InstallMethodWriter {}, method.value);
}

Expected<CreativeInstallMethod> creativeInstallMethodFromJson(const nlohmann::json& object)
{
    constexpr std::string_view owner = "CreativeInstallMethod";
    if (!object.is_object())
        return fail("CreativeInstallMethod: expected a JSON object");
    // With exactly one key, begin() below is the entry itself; an empty object is turned away here
    // too.
    if (object.size() != 1)
        return fail("Invalid number of keys found, expected one.");
    const auto entry = object.begin();
    const std::string& name = entry.key();
    const nlohmann::json& values = entry.value();
    // Checked before the name, so an unknown method holding a plain string is reported for its
    // value and not for its name. Extra keys inside the object are ignored.
    if (!values.is_object())
        return fail(fmt::format("CreativeInstallMethod: \"{}\" must hold an object", name));
    using Method = CreativeInstallMethod;
    if (name == "dmgDownload") {
        std::string url = KIV_TRY(requiredString(values, "url", owner));
        std::string mountedAppName = KIV_TRY(requiredString(values, "mountedAppName", owner));
        return Method { Method::DmgDownload { std::move(url), std::move(mountedAppName) } };
    }
    if (name == "macAppStore") {
        std::string itunesURL = KIV_TRY(requiredString(values, "itunesURL", owner));
        return Method { Method::MacAppStore { std::move(itunesURL) } };
    }
    if (name == "homebrewCask") {
        std::string cask = KIV_TRY(requiredString(values, "name", owner));
        return Method { Method::HomebrewCask { std::move(cask) } };
    }
    if (name == "comingSoon") {
        std::string reason = KIV_TRY(requiredString(values, "reason", owner));
        return Method { Method::ComingSoon { std::move(reason) } };
    }
    return fail(fmt::format("CreativeInstallMethod: unknown install method \"{}\"", name));
}

ordered_json toJson(const CreativeProvider& provider)
{
    // ordered_json keeps insertion order, so these assignments set the order of the keys in the
    // output.
    ordered_json object = ordered_json::object();
    object["id"] = provider.id;
    object["displayName"] = provider.displayName;
    object["capability"] = rawValue(provider.capability);
    object["installMethod"] = toJson(provider.installMethod);
    object["iconName"] = provider.iconName;
    object["tagline"] = provider.tagline;
    object["approximateSizeMB"] = provider.approximateSizeMB;
    object["installedAppName"] = provider.installedAppName;
    return object;
}

// Capability, presence of the install method, and size are checked before the other fields, so
// with several faults one of these is reported first. Unknown keys are ignored.
Expected<CreativeProvider> creativeProviderFromJson(const nlohmann::json& object)
{
    constexpr std::string_view owner = "CreativeProvider";
    if (!object.is_object())
        return fail("CreativeProvider: expected a JSON object");
    const std::string capabilityText = KIV_TRY(requiredString(object, "capability", owner));
    const auto capability = creativeCapabilityFromRawValue(capabilityText);
    if (!capability)
        return fail(fmt::format("CreativeProvider: unknown capability \"{}\"", capabilityText));
    const auto method = object.find("installMethod");
    if (method == object.end())
        return fail("CreativeProvider: \"installMethod\" is missing");
    const auto size = object.find("approximateSizeMB");
    // A number written as 1200.0 is a floating-point value in JSON terms here and is refused; 1200
    // is accepted.
    if (size == object.end() || !size->is_number_integer())
        return fail("CreativeProvider: \"approximateSizeMB\" must be an integer");
    CreativeProvider provider {};
    provider.id = KIV_TRY(requiredString(object, "id", owner));
    provider.displayName = KIV_TRY(requiredString(object, "displayName", owner));
    provider.capability = *capability;
    // An install method that is present but not an object is caught inside this call, with that
    // function's own message.
    provider.installMethod = KIV_TRY(creativeInstallMethodFromJson(*method));
    provider.iconName = KIV_TRY(requiredString(object, "iconName", owner));
    provider.tagline = KIV_TRY(requiredString(object, "tagline", owner));
    provider.approximateSizeMB = size->get<int>();
    provider.installedAppName = KIV_TRY(requiredString(object, "installedAppName", owner));
    return provider;
}

const std::vector<CreativeProvider>& CreativeProviderRegistry::all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ makes this first build happen once even when threads race to it.
    static const std::vector<CreativeProvider> catalogue = makeCatalogue();
    return catalogue;
}

// Keeps catalogue order and gives an empty list for a capability without rows, as for
// speechSynthesis.
std::vector<CreativeProvider> CreativeProviderRegistry::providers(CreativeCapability capability)
{
    std::vector<CreativeProvider> rows;
    std::copy_if(all().begin(), all().end(), std::back_inserter(rows),
        [&](const CreativeProvider& provider) { return provider.capability == capability; });
    return rows;
}

std::optional<CreativeProvider> CreativeProviderRegistry::firstInstalled(CreativeCapability capability, std::string_view applicationsFolder)
{
    for (auto& provider : providers(capability)) {
        // The rows are copies owned by this loop, so moving one out leaves the catalogue
        // untouched.
        if (provider.isInstalled(applicationsFolder))
            return std::move(provider);
    }
    return std::nullopt;
}

// Does not look at what is installed; callers wanting that ask firstInstalled.
std::optional<CreativeProvider> CreativeProviderRegistry::bestSuggestion(CreativeCapability capability)
{
    auto rows = providers(capability);
    if (rows.empty())
        return std::nullopt;
    const auto installable = std::find_if(rows.begin(), rows.end(), [](const CreativeProvider& provider) { return !provider.installMethod.isComingSoon(); });
    // Falls back to the first row when all are still to come. Music skips nothing and gives
    // "pinokio"; video has one row, marked as coming soon, and that row is returned, so a caller
    // must still check the install method.
    return installable != rows.end() ? std::move(*installable) : std::move(rows.front());
}

} // namespace kiv::brain
