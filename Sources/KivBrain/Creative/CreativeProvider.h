#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::brain {

// The kinds of creative work the assistant can offer an app for.
enum class CreativeCapability {
    imageGeneration,
    musicGeneration,
    videoGeneration,
    speechSynthesis,
};

// "image", "music", "video", "speech".
std::string_view rawValue(CreativeCapability capability);
std::optional<CreativeCapability> creativeCapabilityFromRawValue(std::string_view rawValue);

struct CreativeInstallMethod {
    // Download a disk image, mount it and copy `mountedAppName`.app out of it.
    struct DmgDownload {
        std::string url;
        std::string mountedAppName;
        bool operator==(const DmgDownload&) const = default;
    };
    // Open the app's page in the Mac App Store.
    struct MacAppStore {
        std::string itunesURL;
        bool operator==(const MacAppStore&) const = default;
    };
    struct HomebrewCask {
        std::string name;
        bool operator==(const HomebrewCask&) const = default;
    };
    // Not installable yet; the reason is shown to the user.
    struct ComingSoon {
        std::string reason;
        bool operator==(const ComingSoon&) const = default;
    };

    std::variant<DmgDownload, MacAppStore, HomebrewCask, ComingSoon> value;

    bool isComingSoon() const { return std::holds_alternative<ComingSoon>(value); }
    bool operator==(const CreativeInstallMethod&) const = default;
};

// The system-wide folder where installed apps are looked for.
inline constexpr std::string_view kApplicationsFolder = "/Applications";

struct CreativeProvider {
    std::string id;
    std::string displayName;
    CreativeCapability capability;
    CreativeInstallMethod installMethod;
    std::string iconName;
    std::string tagline;
    int approximateSizeMB;
    // The application bundle's name in /Applications, without ".app".
    std::string installedAppName;

    // Whether <applicationsFolder>/<installedAppName>.app exists; looks at
    // the file system on every call.
    bool isInstalled(std::string_view applicationsFolder = kApplicationsFolder) const;

    bool operator==(const CreativeProvider&) const = default;
};

nlohmann::ordered_json toJson(const CreativeInstallMethod& method);
Expected<CreativeInstallMethod> creativeInstallMethodFromJson(const nlohmann::json& json);
nlohmann::ordered_json toJson(const CreativeProvider& provider);
Expected<CreativeProvider> creativeProviderFromJson(const nlohmann::json& json);

// The fixed catalogue of creative apps.
class CreativeProviderRegistry {
public:
    static const std::vector<CreativeProvider>& all();
    static std::vector<CreativeProvider> providers(CreativeCapability capability);
    static std::optional<CreativeProvider> firstInstalled(
        CreativeCapability capability, std::string_view applicationsFolder = kApplicationsFolder);
    // The first row that can be installed now, else the first row.
    static std::optional<CreativeProvider> bestSuggestion(CreativeCapability capability);
};

// Decides from the words of a chat message which creative work it asks for.
class CreativeIntentClassifier {
public:
    static std::optional<CreativeCapability> capability(std::string_view userMessage);
};

} // namespace kiv::brain
