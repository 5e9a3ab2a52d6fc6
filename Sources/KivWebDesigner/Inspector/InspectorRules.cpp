/*
 * Small stateless helpers turn what a user types, picks or drops into labels, parsed values or
 * refusals. An optional comes back empty when the input stands for nothing; Expected is used where
 * a refusal carries a message or drawing random bytes may fail. The two art-app lookups read one
 * shared constant table, so a label and its app ID cannot disagree. The domain functions form a
 * sequence: normalizedCustomDomain strips the text, then isDomainName judges the result.
 * checkSiteIcon asks the file system, and generateSitePassword draws random bytes.
 */
#include "KivWebDesigner/Inspector/InspectorRules.h"

#include "KivBase/Random.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include "KivWebDesigner/WebDesignerStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <type_traits>
#include <variant>

namespace kiv::webdesigner::inspector {

namespace {

struct ArtApp {
    std::string_view mediaType;
    std::string_view label;
    std::string_view appID;
};

constexpr std::array<ArtApp, 4> kArtApps { {
    { "model/kiv-halftone", "Edit in Divezode", "ai.qavo.apps.halftone" },
    { "model/kiv-trace", "Edit in 3D Trace", "ai.qavo.apps.zevud3e" },
    { "model/kiv-spawner", "Edit in Spawner", "ai.qavo.apps.spawner" },
    { "model/kiv-intersector", "Edit in Intersector", "ai.qavo.apps.intersector" },
} };

// Matches the whole media type, case included, and answers null when no row fits. The pointer
// leads into the constant table, so it and its views stay valid for the program's life.
const ArtApp* artApp(std::string_view mediaType)
{
    auto found = std::ranges::find(kArtApps, mediaType, &ArtApp::mediaType);
    return found == kArtApps.end() ? nullptr : &*found;
}

// The part after the last dot of the last path component.
std::string_view extensionOf(std::string_view path)
{
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path.
    // Cutting the folders off first stops a dotted folder from counting: "a.css/readme" has no
    // extension.
    auto name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
}

} // namespace

CreationKind creationKind(std::string_view mediaType)
{
    // Tested first, so an audio type that also contains "model" or "usd" stays audio.
    if (mediaType.starts_with("audio/"))
        return { "music.note", "audio" };
    if (mediaType.contains("model") || mediaType.contains("usd"))
        return { "cube", "3D" };
    return { "photo", "image" };
}

std::optional<std::string_view> nativeEditorLabel(std::string_view mediaType)
{
    if (const auto* app = artApp(mediaType))
        return app->label;
    return std::nullopt;
}

std::optional<std::string_view> nativeEditorAppID(std::string_view mediaType)
{
    if (const auto* app = artApp(mediaType))
        return app->appID;
    return std::nullopt;
}

std::string creationDragText(std::string_view creationID)
{
    return std::string(kCreationDragPrefix) + std::string(creationID);
}

std::string creationAddStatus(const CreationDropOutcome& outcome)
{
    using Outcome = CreationDropOutcome;
    // The alternatives are told apart at compile time. The final else takes whatever is not named
    // above it, so a new alternative in the variant would compile and show the index.html message
    // until it gets a branch of its own.
    return std::visit(
        [](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, Outcome::AddedToShowroom>)
                return "Added \"" + value.title + "\" to showroom";
            else if constexpr (std::is_same_v<Case, Outcome::EmbeddedInPage>)
                return "Inserted \"" + value.title + "\" into " + value.into;
            else if constexpr (std::is_same_v<Case, Outcome::Unsupported>)
                return "Drop failed: " + value.reason;
            else if constexpr (std::is_same_v<Case, Outcome::NoProject>)
                return "Drop failed: project not found";
            else if constexpr (std::is_same_v<Case, Outcome::NoCreation>)
                return "Drop failed: creation no longer in store";
            else
                return "Drop failed: no index.html to embed into";
        },
        outcome.value);
}

std::optional<std::uint32_t> swatchRGB(std::string_view text)
{
    auto hex = std::string(text::trimmed(text, text::kSpacesAndTabs));
    if (!hex.starts_with('#'))
        return std::nullopt;
    hex.erase(0, 1);
    // Short form doubles each digit: "#fa0" becomes "ffaa00", giving 0xFFAA00.
    if (hex.size() == 3)
        hex = { hex[0], hex[0], hex[1], hex[1], hex[2], hex[2] };
    // This check is what keeps stoul from throwing or accepting a sign or prefix: six hex digits
    // reach at most 0xFFFFFF, which fits 32 bits. The unsigned char parameter matters because
    // isxdigit is undefined for negative values.
    if (hex.size() != 6 || !std::ranges::all_of(hex, [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
}

bool manifestHasHalftoneCards(std::string_view manifest)
{
    // With exceptions switched off, malformed JSON yields a discarded value, which is not an array
    // and so ends in false below.
    auto cards = nlohmann::json::parse(manifest, nullptr, false);
    if (!cards.is_array())
        return false;
    // A missing or non-string field reads as empty text, which matches neither test below, so one
    // odd card does not spoil the search.
    auto field = [](const nlohmann::json& card, const char* key) {
        auto found = card.find(key);
        return found != card.end() && found->is_string() ? text::asciiLowercased(found->get<std::string>()) : std::string();
    };
    return std::ranges::any_of(cards, [&](const nlohmann::json& card) {
        return card.is_object() && (field(card, "kind") == "halftone" || field(card, "badge").starts_with("halftone"));
    });
}

std::string dockRangeSummary(double minSize, double maxSize)
{
    // A minimum of zero would divide by zero; the ratio then falls back to 1.0.
    const double ratio = minSize > 0 ? maxSize / minSize : 1.0;
    return fmt::format("{} \u2192 {} px \u00b7 {:.1f}\u00d7", static_cast<long long>(std::round(minSize)), static_cast<long long>(std::round(maxSize)), ratio);
}

double dockMaxLowerBound(double minSize)
{
    // A minimum of 10 gives 24, 100 gives 100, and 400 gives 360.
    return std::min(360.0, std::max(24.0, minSize));
}

std::string_view templateSymbol(std::string_view source)
{
    if (source == "builtin")
        return "doc.text.fill";
    if (source == "url")
        return "globe";
    if (source == "import")
        return "tray.and.arrow.down";
    return "doc";
}

std::string templateBadge(std::string_view source, bool isBuiltin)
{
    // Goes by the flag, whereas templateSymbol goes by the source text.
    return isBuiltin ? std::string("Built-in") : std::string(source);
}

std::vector<WebProjectFile> stylesheets(std::vector<WebProjectFile> files)
{
    std::erase_if(files, [](const WebProjectFile& file) { return file.isDirectory || text::asciiLowercased(extensionOf(file.path)) != "css"; });
    std::ranges::stable_sort(files, {}, &WebProjectFile::path);
    return files;
}

Expected<std::string> newStylesheetPath(std::string_view typed)
{
    auto path = text::trimmedWhitespace(typed);
    if (path.empty())
        return fail("A stylesheet needs a name, such as css/about.css.");
    // The suffix is added before the checks, so the path and length tests see the final name:
    // "css/about" is judged as "css/about.css", while "About.CSS" stays as typed.
    if (!text::asciiLowercased(path).ends_with(".css"))
        path += ".css";
    // A path that sanitizing would alter is refused, not silently changed, so the file created has
    // the name that was typed.
    if (WebDesignerStore::sanitizedPath(path) != path || path.contains("//"))
        return fail("A stylesheet's path stays inside the project: no \"..\", no leading slash.");
    // Counts bytes, so non-ASCII letters use up the limit faster.
    if (path.size() > kMaxStylesheetPathBytes)
        return fail("That path is too long; keep it under 256 bytes.");
    return path;
}

std::string newStylesheetContent(std::string_view path)
{
    return "/* " + std::string(path) + " */\n";
}

std::optional<std::string> normalizedCustomDomain(std::string_view typed)
{
    auto domain = text::trimmedWhitespace(typed);
    for (std::string_view scheme : { std::string_view("https://"), std::string_view("http://") }) {
        for (auto at = domain.find(scheme); at != std::string::npos; at = domain.find(scheme))
            domain.erase(at, scheme.size());
    }
    auto bare = std::string(text::trimmed(domain, "/"));
    if (bare.empty())
        return std::nullopt;
    return bare;
}

bool isDomainName(std::string_view host)
{
    if (host.find('.') == std::string_view::npos || host.starts_with('.') || host.ends_with('.'))
        return false;
    // Inner slashes survive normalization, so "a.com/shop" is refused here. The comparison with a
    // space also covers control characters; bytes from 0x80 up pass, so UTF-8 names are accepted.
    return std::ranges::none_of(host, [](unsigned char c) { return c == '/' || c == ':' || c == '\\' || c <= ' ' || c == 0x7f; });
}

Expected<std::string> generateSitePassword()
{
    // Bytes at or above the largest multiple of the alphabet's size are
    // drawn again, so no character comes up more often than another.
    constexpr auto size = static_cast<unsigned>(kSitePasswordAlphabet.size());
    // With 31 characters the limit is 8 * 31 = 248, so bytes 248 to 255 are dropped. Byte 40 gives
    // index 9, the letter "k".
    constexpr unsigned limit = 256 / size * size;
    std::string password;
    while (password.size() < kSitePasswordLength) {
        // Twice the needed bytes are requested, so one round normally suffices; the loop draws
        // again if too many were dropped. A failed draw returns its error, never a partial
        // password.
        auto bytes = KIV_TRY(base::randomBytes(2 * kSitePasswordLength));
        for (unsigned char byte : bytes) {
            if (byte < limit && password.size() < kSitePasswordLength)
                password.push_back(kSitePasswordAlphabet[byte % size]);
        }
    }
    return password;
}

// Judges by name, file type and size; the contents are not read.
Expected<void> checkSiteIcon(const std::string& path)
{
    const std::filesystem::path file(path);
    auto extension = text::asciiLowercased(file.extension().string());
    if (extension.starts_with('.'))
        extension.erase(0, 1);
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(file, error);
    // The size is asked for only once the path is known to be a regular file. A failure here sets
    // error, which the test below turns into the same refusal.
    const auto bytes = regular ? std::filesystem::file_size(file, error) : 0;
    if (!regular || error || bytes > kMaxSiteIconBytes || std::ranges::find(kSiteIconExtensions, extension) == kSiteIconExtensions.end())
        return fail(std::string(kNotAnImageFile));
    return {};
}

} // namespace kiv::webdesigner::inspector
