/*
 * Checks the catalogue of creative providers and the classifier that turns a chat message into a
 * media capability. The registry tests fix its rows, their order and the suggestion for each
 * capability, and look up installed apps in a temporary folder passed in place of the real one.
 * The JSON test sends every row through text and back, so a field missing from either direction
 * breaks equality once a row uses it.
 */
#include "KivBrain/Creative/CreativeProvider.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kiv::brain;
using Capability = CreativeCapability;

// A request needs both a making verb and a media noun: "picture of a cat" lacks the verb and
// "generate something nice" the noun. Where two nouns fit, image goes before video, so "make a
// video of this image" gives imageGeneration.
TEST(CreativeIntentClassifier, ClassifiesMediaRequestsAndStopsAtSoftwareRequests)
{
    // Software nouns cancel a request as whole words: "tool" does, "tooling" and "sites" don't.
    // Verbs also match inside longer words, so "surrender the photo" counts through its "render".
    // A message can be cancelled without a software noun too, as "make me a picture that makes me
    // smile" shows.
    const std::pair<const char*, std::optional<Capability>> cases[] = {
        { "generate a picture of a cat", Capability::imageGeneration },
        { "GENERATE A PICTURE OF A CAT", Capability::imageGeneration },
        { "picture of a cat", std::nullopt },
        { "generate something nice", std::nullopt },
        { "compose a song about rain", Capability::musicGeneration },
        { "write me a melody", Capability::musicGeneration },
        { "animate a short clip of waves", Capability::videoGeneration },
        { "make a video of this image", Capability::imageGeneration },
        { "make a website with a photo gallery", std::nullopt },
        { "make an app that plays music", std::nullopt },
        { "make a tool that makes images", std::nullopt },
        { "make me a picture that makes me smile", std::nullopt },
        { "render a picture for my sites", Capability::imageGeneration },
        { "generate images for my tooling docs", Capability::imageGeneration },
        { "make a plug-in that draws", std::nullopt },
        { "generate an image for my add-on store", std::nullopt },
        { "Génère une IMAGE, make a photo", Capability::imageGeneration },
        { "surrender the photo", Capability::imageGeneration },
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(CreativeIntentClassifier::capability(message), expected) << message;
}

TEST(CreativeProviderRegistry, SuggestionsPreferInstallableRows)
{
    // Adding a row changes this count and may change the suggestions and the music order below.
    EXPECT_EQ(CreativeProviderRegistry::all().size(), 7u);
    const std::pair<Capability, std::optional<std::string>> cases[] = {
        { Capability::imageGeneration, "diffusionbee" },
        { Capability::musicGeneration, "pinokio" },
        { Capability::videoGeneration, "drawing-things-video" },
        { Capability::speechSynthesis, std::nullopt },
    };
    for (const auto& [capability, expected] : cases) {
        const auto suggestion = CreativeProviderRegistry::bestSuggestion(capability);
        // Compares ids alone and turns a missing suggestion into nullopt, so one check serves both
        // outcomes.
        EXPECT_EQ(suggestion ? std::optional(suggestion->id) : std::nullopt, expected) << rawValue(capability);
    }
    EXPECT_TRUE(CreativeProviderRegistry::providers(Capability::speechSynthesis).empty());
    std::vector<std::string> music;
    for (const auto& provider : CreativeProviderRegistry::providers(Capability::musicGeneration))
        music.push_back(provider.id);
    EXPECT_EQ(music, (std::vector<std::string> { "pinokio", "musicgen", "stable-audio" }));
}

TEST(CreativeProviderRegistry, InstalledAppsAreFoundByBundleName)
{
    const kiv::test::TempDir applications;
    EXPECT_FALSE(CreativeProviderRegistry::firstInstalled(Capability::imageGeneration, applications.path()));
    ASSERT_EQ(mkdir(applications.file("Draw Things.app").c_str(), 0755), 0);
    // Contains "musicgen" but isn't an app bundle, so the music lookup at the end must still find
    // nothing.
    ASSERT_EQ(mkdir(applications.file("_musicgen_stub").c_str(), 0755), 0);
    // One bundle belongs to two rows. The capability asked for decides which id comes back.
    EXPECT_EQ(CreativeProviderRegistry::firstInstalled(Capability::imageGeneration, applications.path())->id, "drawingthings");
    EXPECT_EQ(CreativeProviderRegistry::firstInstalled(Capability::videoGeneration, applications.path())->id, "drawing-things-video");
    EXPECT_FALSE(CreativeProviderRegistry::firstInstalled(Capability::musicGeneration, applications.path()));
}

TEST(CreativeProvider, JsonRoundTripAndInstallMethodShape)
{
    for (const auto& provider : CreativeProviderRegistry::all()) {
        const auto json = toJson(provider);
        // Goes through dumped text, not straight from the json object, so a loss in the written
        // form would show as well.
        const auto decoded = creativeProviderFromJson(nlohmann::json::parse(json.dump()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(*decoded, provider);
    }
    // Relies on the registry's order: the row at index 1 must be the one installed from the Mac
    // App Store.
    EXPECT_EQ(toJson(CreativeProviderRegistry::all()[1].installMethod).dump(),
        R"({"macAppStore":{"itunesURL":"macappstore://apps.apple.com/app/id6444050820"}})");
    EXPECT_EQ(toJson(CreativeInstallMethod { CreativeInstallMethod::HomebrewCask { "x" } }).dump(), R"({"homebrewCask":{"name":"x"}})");

    for (const char* bad : { "{}", R"({"comingSoon":{"reason":"a"},"homebrewCask":{"name":"b"}})" }) {
        const auto decoded = creativeInstallMethodFromJson(nlohmann::json::parse(bad));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, "Invalid number of keys found, expected one.");
    }
    // The right key isn't enough; comingSoon must also carry its reason.
    EXPECT_FALSE(creativeInstallMethodFromJson(nlohmann::json::parse(R"({"comingSoon":{}})")).has_value());
    // A capitalised raw value is refused, not folded to lower case.
    EXPECT_FALSE(creativeCapabilityFromRawValue("Image"));
    EXPECT_EQ(creativeCapabilityFromRawValue("video"), Capability::videoGeneration);
}
