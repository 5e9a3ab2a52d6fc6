// The launch's setup-model pin off Apple silicon, over persona files on disk.

#include "KivBase/Files.h"
#include "KivOnboarding/PersonaPin.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

namespace kiv::desktop {
namespace {

// Only id, kind and model vary. The avatarStyle key is there so the test can see whether a rewrite
// drops keys it does not use.
std::string persona(std::string_view id, std::string_view kind, std::string_view model)
{
    return nlohmann::json { { "id", id }, { "displayName", id }, { "description", "" }, { "voice", "" }, { "preferredModel", model },
        { "personaPrompt", "" }, { "createdAt", "2026-01-01T00:00:00Z" }, { "kind", kind }, { "avatarStyle", "orb" } }
        .dump();
}

TEST(SetupModelPinTest, OnlyForegroundPersonasNamingAnotherModelAreRewrittenAndKeepTheirOtherKeys)
{
    kiv::test::TempDir agents;
    const std::string pin = "kiv:setup-brain";
    ASSERT_TRUE(base::writeFileAtomically(agents.file("vello.json"), persona("vello", "foreground", "gemma4:26b")));
    // The upper-case extension must be matched too, and the result lists the persona's id "upper",
    // not the file name.
    ASSERT_TRUE(base::writeFileAtomically(agents.file("UPPER.JSON"), persona("upper", "foreground", "llama3")));
    ASSERT_TRUE(base::writeFileAtomically(agents.file("pinned.json"), persona("pinned", "foreground", pin)));
    ASSERT_TRUE(base::writeFileAtomically(agents.file("worker.json"), persona("worker", "background", "llama3")));
    ASSERT_TRUE(base::writeFileAtomically(agents.file("notes.txt"), persona("notes", "foreground", "llama3")));
    // Keeps the raw text, so the later comparison also catches a rewrite that changes only the
    // formatting.
    auto pinnedBefore = base::readFile(agents.file("pinned.json"));

    auto changed = onboarding::pinForegroundPersonasOnDisk(agents.path(), pin, "[Boot]");
    // Directory listings come in no fixed order, so the ids are sorted before being compared with
    // the alphabetical list.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string> { "upper", "vello" }));

    // A failed read becomes an empty object, whose missing keys then fail the two checks below
    // instead of stopping the test at the parse.
    auto vello = nlohmann::json::parse(base::readFile(agents.file("vello.json")).value_or("{}"));
    EXPECT_EQ(vello.value("preferredModel", ""), pin);
    EXPECT_EQ(vello.value("avatarStyle", ""), "orb") << "keys beyond the persona's stay";
    // The two fallbacks differ on purpose: if both reads failed, "" against "-" would still fail.
    EXPECT_EQ(base::readFile(agents.file("pinned.json")).value_or(""), pinnedBefore.value_or("-"));
    // A background persona keeps its own model, and so does the notes.txt one below, which is
    // foreground but lacks the JSON extension.
    EXPECT_EQ(nlohmann::json::parse(*base::readFile(agents.file("worker.json"))).value("preferredModel", ""), "llama3");
    EXPECT_EQ(nlohmann::json::parse(*base::readFile(agents.file("notes.txt"))).value("preferredModel", ""), "llama3");
    // A folder that does not exist gives an empty list, the same answer as having nothing to
    // change.
    EXPECT_TRUE(onboarding::pinForegroundPersonasOnDisk(agents.file("missing"), pin, "[Boot]").empty());
}

} // namespace
} // namespace kiv::desktop
