// Publishing a draft through the tools, the structural check a bundle gets
// before it is built, the list of published bundles and the newest canvas
// bundle as a pattern.

#include "ForgeToolsFixture.h"

#include "KivDidOdura/Tools/StructuralPreflight.h"

#include <filesystem>
#include <map>

namespace kiv::didodura::test {
namespace {

namespace fs = std::filesystem;

// Adds hand-made bundles to the tool fixture, so tests can use manifests and file sets that a real
// publish would not write.
class PublishToolsTest : public ForgeToolsTest {
protected:
    // Writes a bundle by hand; the manifest path.
    std::string writeBundle(const std::string& app, const std::string& stamp, const std::string& manifest, const std::map<std::string, std::string>& files = {})
    {
        // The same layout a publish uses, app id and then stamp. The names matter, because the
        // list falls back on them when the manifest lacks those fields.
        auto folder = m_published + "/" + app + "/" + stamp;
        fs::create_directories(folder);
        for (const auto& [path, content] : files) {
            fs::create_directories(fs::path(folder + "/" + path).parent_path());
            EXPECT_TRUE(base::writeFileAtomically(folder + "/" + path, content));
        }
        // An empty text means no manifest file at all. The path is returned all the same, so a
        // test can ask about a manifest that is not there.
        if (!manifest.empty()) {
            EXPECT_TRUE(base::writeFileAtomically(folder + "/manifest.json", manifest));
        }
        return folder + "/manifest.json";
    }
};

// A correct entry with a registration, but without the quoted app id. On its own it passes every
// check except the last one.
constexpr std::string_view kEntry = R"(#include <kiv_module.h>
extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{
    KivAppRegistry::shared().registerApp(std::make_shared<OrbApp>());
    return 0;
}
)";
// Holds the one thing the entry above lacks, the app id in quotes. Together the two texts make a
// bundle that passes.
constexpr std::string_view kOrbApp = R"(class OrbApp { std::string id() const { return "kiv.draft.orb"; } };)";
constexpr std::string_view kOrbManifest = R"({"targetAppId":"kiv.draft.orb"})";

// The draft id is checked in steps: absent with no active draft, not a UUID, and a valid UUID that
// no draft has. After that one draft is published by id and another as the active one.
TEST_F(PublishToolsTest, PublishingTheActiveOrAGivenDraftAnswersTheReceipt)
{
    EXPECT_EQ(call("forge_publish"), "forge_publish: no draft id given and no active draft. Call forge_draft_select first or pass `id`.");
    EXPECT_EQ(call("forge_publish", { { "id", "nope" } }), "forge_publish: 'nope' is not a valid UUID. Call forge_draft_list to see available ids.");
    auto unknown = Uuid::random().text();
    EXPECT_EQ(call("forge_publish", { { "id", unknown } }), "forge_publish failed: No draft with id '" + unknown + "'.");

    auto first = callJSON("forge_draft_create", { { "name", "Weather Orb" } });
    // The second draft becomes the active one, so publishing the first by its id shows that a
    // given id wins over the active draft.
    callJSON("forge_draft_create", { { "name", "Other" } });
    auto receipt = callJSON("forge_publish", { { "id", first["id"] } });
    // The folder name is the publish time with hyphens in place of the colons, while publishedAt
    // in the receipt keeps them. The app id comes from the draft name in lower case with an
    // underscore for the space.
    auto bundle = m_published + "/kiv.draft.weather_orb/2026-05-05T03-26-03Z";
    EXPECT_EQ(receipt, (Json { { "draftId", first["id"] }, { "targetAppId", "kiv.draft.weather_orb" }, { "bundleDirectory", bundle },
                           { "manifestURL", bundle + "/manifest.json" }, { "fileCount", 1 }, { "publishedAt", "2026-05-05T03:26:03Z" },
                           { "note", "Bundle written. The host loader (static-rebuild or hot-load) is a separate downstream concern; restart Kiv after the loader is wired to pick up new bundles." } }));
    // The scaffold passes the check an install makes before it builds.
    EXPECT_EQ(structuralPreflight(bundle + "/manifest.json"), std::nullopt);

    // Stamps have whole seconds, so the clock has to move by at least one for a new folder name.
    m_now += std::chrono::seconds(5);
    auto active = callJSON("forge_publish");
    EXPECT_EQ(active["targetAppId"], "kiv.draft.other");
    // Serves only as text for the static analysis to find. Nothing in this test compiles or runs
    // it.
    ASSERT_TRUE(base::writeFileAtomically(draftRoot(store().activeDraftId().value()) + "/Sources/Bad.cpp", "int main() { system(\"rm -rf /\"); }"));
    m_now += std::chrono::seconds(5);
    auto blocked = call("forge_publish");
    // Only the start is compared, because the findings follow inside the parentheses.
    EXPECT_TRUE(blocked.starts_with("forge_publish failed: Static analysis blocked publish (")) << blocked;
}

// The cases fix the order of the checks as well as their texts: readable manifest, target id,
// sources, entry, registration and finally the quoted id. Each faulty source is right in the
// points checked before its own fault, so the verdict names that one.
TEST_F(PublishToolsTest, ThePreflightNamesTheFirstStructuralFaultOfABundle)
{
    // Entry and quoted id are both present, so the registry is the only thing wrong.
    const std::string controlOnly = R"(extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main() { KivControlRegistry::shared().registerApp(x); } // "kiv.draft.orb")";
    // The app registration stands in another function than the entry and still counts, because the
    // check looks at the text and does not follow calls.
    const std::string both = controlOnly + "\nvoid f() { KivAppRegistry::shared().registerApp(y); }";
    const std::string unregistered = R"(extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main() { return 0; } // "kiv.draft.orb")";
    // The id is there but without quotes. The check looks for it as a string literal, so a mention
    // in a comment like this one is not enough.
    const std::string unquoted = std::string(kEntry) + "// kiv.draft.orb\n";
    // An extern block around the entry is accepted like the form on a single line.
    const std::string block = R"(extern "C" {
KIV_MODULE_EXPORT int32_t kiv_module_main() { KivAppRegistry::shared().registerApp(a); return 0; } }
// "kiv.draft.orb")";
    // The linkage belongs to helper and the entry itself has neither linkage nor export macro.
    // Finding both names somewhere in the file must not be enough.
    const std::string splitEntry = R"(extern "C" int32_t helper();
int32_t kiv_module_main() { KivAppRegistry::shared().registerApp(a); } // "kiv.draft.orb")";

    auto wrongRegistry = "kiv_module_main is calling KivControlRegistry::shared().registerApp(...) — wrong registry. The dock reads from KivAppRegistry. Replace with `KivAppRegistry::shared().registerApp(std::make_shared<YourApp>())` so apps[id] gets populated. KivControlRegistry is a separate singleton for non-app controls.";
    auto noRegistration = "kiv_module_main does not call KivAppRegistry::shared().registerApp(...). Without registration, the library loads but the dock sees nothing. Add `KivAppRegistry::shared().registerApp(std::make_shared<YourApp>());` inside kiv_module_main.";
    auto noEntry = "Sources/ModuleEntry.cpp is missing the required `extern \"C\" KIV_MODULE_EXPORT int32_t kiv_module_main()` entry. Without it, dlopen succeeds but the module never registers — the dock stays empty. Add the entry that calls KivAppRegistry::shared().registerApp(std::make_shared<YourApp>()).";
    auto neverQuoted = "C++ source never references the manifest's targetAppId `kiv.draft.orb` (looked for `\"kiv.draft.orb\"`). The app's `id()` MUST return the manifest's targetAppId or install(id:) will return false — the module builds but the dock can't find it. Fix the `id()` of the app class.";

    // An empty verdict option means the bundle passes. An empty string stands for the
    // missing-sources text, which like the manifest text contains the bundle path and can be built
    // only once the bundle is written.
    struct Case {
        const char* name;
        std::string manifest;
        std::map<std::string, std::string> files;
        std::optional<std::string> verdict; // "@" stands for the missing-manifest text
    };
    // In the spread case there is no Sources/ModuleEntry.cpp, so the sources are taken together,
    // nested and hidden ones too: the entry comes from one file and the id from the other. In the
    // empty entry case the blank file still counts as the entry file, so the good entry in
    // Other.cpp is not looked at. A text file is no source, whatever it contains.
    const std::vector<Case> cases {
        { "passes", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", std::string(kEntry) + std::string(kOrbApp) } }, std::nullopt },
        // The entry file, when there is one, is all that is read.
        { "entry alone", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", std::string(kEntry) }, { "Sources/OrbApp.h", std::string(kOrbApp) } }, neverQuoted },
        { "spread", std::string(kOrbManifest), { { "Sources/a/Entry.cpp", std::string(kEntry) }, { "Sources/b/.Orb.h", std::string(kOrbApp) } }, std::nullopt },
        { "block", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", block } }, std::nullopt },
        { "both registries", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", both } }, std::nullopt },
        { "no manifest", "", { { "Sources/ModuleEntry.cpp", std::string(kEntry) } }, "@" },
        { "array manifest", "[1]", {}, "@" },
        { "numeric id", R"({"targetAppId":5})", {}, "manifest is missing or empty `targetAppId`" },
        { "empty id", R"({"targetAppId":""})", {}, "manifest is missing or empty `targetAppId`" },
        { "no sources", std::string(kOrbManifest), { { "Sources/notes.txt", std::string(kEntry) } }, "" },
        { "empty entry", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", "" }, { "Sources/Other.cpp", std::string(kEntry) } }, noEntry },
        { "entry split", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", splitEntry } }, noEntry },
        { "control only", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", controlOnly } }, wrongRegistry },
        { "unregistered", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", unregistered } }, noRegistration },
        { "unquoted", std::string(kOrbManifest), { { "Sources/ModuleEntry.cpp", unquoted } }, neverQuoted },
    };
    for (const auto& [name, manifest, files, verdict] : cases) {
        // The case name becomes the stamp folder, so names have to be unique or one case would
        // find the files of another.
        auto path = writeBundle("cases", name, manifest, files);
        auto expected = verdict;
        // An option without a value equals neither marker, so the passing cases keep their empty
        // expectation.
        if (verdict == "@")
            expected = "manifest.json missing or unreadable at " + path;
        else if (verdict == "")
            expected = "no C++ sources found under " + fs::path(path).parent_path().string() + "/Sources — forge_publish needs at least one .cpp file in Sources/";
        EXPECT_EQ(structuralPreflight(path), expected) << name;
    }
}

// The list must give something useful for a thin manifest and leave out what is no bundle, so one
// bad folder does not hide the others.
TEST_F(PublishToolsTest, ThePublishedListHasOneEntryPerStampedBundleInNameOrder)
{
    EXPECT_EQ(callJSON("forge_published_list"), (Json { { "published", Json::array() } }));
    // A full manifest: its two files become a count, the known fields are passed on, and the
    // unknown field extra is dropped.
    auto older = writeBundle("kiv.draft.orb", "2026-05-05T03-26-03Z",
        R"({"targetAppId":"kiv.draft.orb","publishedAt":"2026-05-05T03:26:03Z","displayName":"Orb","files":["Sources/ModuleEntry.cpp","Resources/canvas-source.html"],
            "kind":"canvas","kit_version":"1.0","requires":["audio"],"trust":"author-signed","channels":{"list-apps":{}},"extra":1})");
    // Without a target id and a publish time, both are taken from the folder names, which is why
    // the expected time has hyphens. A display name that is no string is left out, and a file list
    // without plain strings gives no count.
    auto newer = writeBundle("kiv.draft.orb", "2026-06-01T00-00-00Z", R"({"files":[{"path":"x"}],"displayName":7})");
    // Invalid JSON here and no manifest in the next bundle: both stamps are missing from the
    // expected list.
    writeBundle("kiv.draft.orb", "2026-07-01T00-00-00Z", "not json");
    writeBundle("kiv.draft.orb", "2026-08-01T00-00-00Z", "");
    // Stray files can lie among the app folders and among the stamp folders, and neither may be
    // taken for a bundle.
    ASSERT_TRUE(base::writeFileAtomically(m_published + "/.DS_Store", "x"));
    ASSERT_TRUE(base::writeFileAtomically(m_published + "/kiv.draft.orb/.DS_Store", "x"));

    auto listed = callJSON("forge_published_list");
    EXPECT_EQ(listed, (Json { { "published",
                                  { { { "manifestPath", older }, { "targetAppId", "kiv.draft.orb" }, { "publishedAt", "2026-05-05T03:26:03Z" },
                                        { "displayName", "Orb" }, { "fileCount", 2 }, { "kind", "canvas" }, { "kit_version", "1.0" },
                                        { "requires", { "audio" } }, { "trust", "author-signed" }, { "channels", { { "list-apps", Json::object() } } } },
                                      { { "manifestPath", newer }, { "targetAppId", "kiv.draft.orb" }, { "publishedAt", "2026-06-01T00-00-00Z" } } } } }));
}

// Goes from nothing published, through a bundle without a canvas page, to two canvas bundles. The
// first two are failures with different advice, so a caller can tell an empty tree from one
// without a pattern.
TEST_F(PublishToolsTest, TheCanonicalPatternIsTheNewestCanvasBundleWithItsPageCut)
{
    auto noFolder = call("forge_canonical_pattern");
    EXPECT_TRUE(noFolder.starts_with("forge_canonical_pattern: no published-modules directory exists yet")) << noFolder;
    EXPECT_TRUE(m_failed) << "nothing published is no pattern";
    // Carries the latest stamp of this test but lists no canvas page, so it must never be chosen,
    // even once canvas bundles exist.
    writeBundle("kiv.draft.plain", "2026-09-01T00-00-00Z", R"({"files":["Sources/ModuleEntry.cpp"]})", { { "Sources/ModuleEntry.cpp", "plain" } });
    auto none = call("forge_canonical_pattern");
    EXPECT_TRUE(none.starts_with("forge_canonical_pattern: no canvas-style modules have been published yet")) << none;
    EXPECT_TRUE(m_failed);

    const std::string canvasFiles = R"({"files":["Sources/ModuleEntry.cpp","Resources/canvas-source.html"]})";
    // Exactly 4000 characters, the longest page here that is still returned whole.
    std::string whole(4000, 'w');
    writeBundle("kiv.draft.a", "2026-05-05T03-26-03Z", canvasFiles, { { "Sources/ModuleEntry.cpp", "older" }, { "Resources/canvas-source.html", whole } });
    // An unknown kind is not refused; the answer is a canvas pattern all the same.
    auto pattern = callJSON("forge_canonical_pattern", { { "kind", "something-else" } });
    EXPECT_EQ(pattern["targetAppId"], "kiv.draft.a");
    EXPECT_EQ(pattern["moduleEntryCpp"], "older");
    EXPECT_EQ(pattern["canvasSourceHtmlSnippet"], whole);

    // Adds up to 2000 + 501 + 1500 = 4001 characters, one more than the page above. The cut keeps
    // the first 2000 and the last 1500, so exactly the m part disappears, and the marker gives the
    // full length.
    std::string page = std::string(2000, 'h') + std::string(501, 'm') + std::string(1500, 't');
    // The manifest lists an entry source that is not written to disk. The bundle still serves as
    // the pattern, with a placeholder where its source would be.
    auto newest = writeBundle("kiv.draft.b", "2026-06-01T00-00-00Z", canvasFiles, { { "Resources/canvas-source.html", page } });
    pattern = callJSON("forge_canonical_pattern");
    // The six fields are the ones checked one by one below, so a new field needs a check here too.
    EXPECT_EQ(pattern.size(), 6u);
    EXPECT_EQ(pattern["targetAppId"], "kiv.draft.b");
    EXPECT_EQ(pattern["publishedStamp"], "2026-06-01T00-00-00Z");
    EXPECT_EQ(pattern["manifestPath"], newest);
    EXPECT_EQ(pattern["moduleEntryCpp"], "// (entry source unavailable)");
    EXPECT_EQ(pattern["canvasSourceHtmlSnippet"], std::string(2000, 'h') + "\n<!-- … truncated; full file is 4001 chars … -->\n" + std::string(1500, 't'));
    EXPECT_NE(pattern["notes"].get<std::string>().find("KivAppRegistry::shared().registerApp("), std::string::npos);
    EXPECT_EQ(call("forge_canonical_pattern", { { "kind", "html-canvas" } }), call("forge_canonical_pattern"));
}

} // namespace
} // namespace kiv::didodura::test
