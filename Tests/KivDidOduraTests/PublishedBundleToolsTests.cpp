// The published bundle tools over real folders: listing, reading with the
// head-and-tail cut, the path confinement (climbs, links, folders), and the
// patch with its backups, re-signed manifest and hot swap.

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivDidOdura/Tools/PublishedBundleTools.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

// Sets up one signed bundle in a temporary home, with a real keychain and signer. The members
// depend on each other in the order they are declared: identity on keychain, signer on identity,
// tools on signer. C++ constructs them in that order, so moving one can leave a reference to
// something not yet built.
class PublishedBundleToolsTest : public ::testing::Test {
protected:
    kiv::test::TempDir m_home;
    std::string m_published { m_home.path() + "/published-modules" };
    std::string m_bundle { m_published + "/kiv.draft.orb/2026-01-01T00-00-00Z" };
    std::string m_manifest { m_bundle + "/manifest.json" };
    keychain::FileKeychain m_keychain { m_home.path() };
    PublishingIdentity m_identity { m_keychain };
    ManifestSigner m_signer { m_identity };
    // Starts on a whole second, so the milliseconds in a backup name tell how often the clock has
    // been read.
    time::TimePoint m_now { time::parseIso8601("2026-12-15T14:05:09Z").value() };
    std::vector<std::pair<std::string, nlohmann::json>> m_posted;
    std::vector<Subscription> m_tokens;
    // Empty by default, which the tools see as no live module taking the change. The tools reach
    // it through the fixture, so a test can set it after they are built.
    std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)> m_hotSwap;
    PublishedBundleTools m_tools { PublishedBundleTools::Dependencies {
        .publishedModulesDirectory = m_published,
        .storeQuarantine = m_home.path() + "/virurodo-quarantine",
        .signer = m_signer,
        .center = notify::NotificationCenter::defaultCenter(),
        .hotSwap = [this](const std::string& appId, const std::string& file,
                       const std::string& content) { return m_hotSwap ? m_hotSwap(appId, file, content) : std::nullopt; },
        .now =
            [this] {
                // Each reading is one millisecond later than the last, so backups get different
                // names that sort by age. The first reading ends in .001.
                m_now += std::chrono::milliseconds(1);
                return m_now;
            },
        .log = [](const std::string&) { },
    } };

    // The steps have an order: the files are written first, then the digests are taken over them,
    // then the manifest with those digests is signed. A file written later would no longer match
    // the manifest.
    void SetUp() override
    {
        // The tools post to the process-wide default center, so the fixture listens there and
        // records name and content in the order of arrival. The tokens are kept as a member for
        // the length of the test.
        for (const char* name : { PublishedBundleTools::kFileWrote, PublishedBundleTools::kModReload }) {
            m_tokens.push_back(notify::NotificationCenter::defaultCenter().addObserver(
                name, [this](const notify::Notification& posted) { m_posted.emplace_back(posted.name, posted.userInfo); }));
        }
        // The text is 17 + 16 = 33 bytes long and contains 41 twice, which the patch tests use for
        // an ambiguous match.
        write("Sources/ModuleEntry.cpp", "int answer = 41;\nint other = 41;\n");
        write("Resources/page.html", "<p>Hello</p>");
        write(".hidden", "x");
        nlohmann::json manifest { { "targetAppId", "kiv.draft.orb" }, { "trust", "author-signed" } };
        manifest[std::string(kFileDigestsField)] = computeFileDigests(m_bundle).value();
        ASSERT_TRUE(base::writeFileAtomically(m_manifest, kiv::json::dump(m_signer.sign(manifest).value(), kiv::json::Layout::pretty)));
    }

    // Writes into the fixture's bundle unless another folder is given. It returns void because the
    // ASSERT macros need that. A failed one marks the test as failed but leaves only this helper.
    void write(const std::string& relative, const std::string& text, const std::string& bundle = {})
    {
        auto path = (bundle.empty() ? m_bundle : bundle) + "/" + relative;
        ASSERT_TRUE(base::createDirectories(base::parentDirectory(path)));
        ASSERT_TRUE(base::writeFileAtomically(path, text));
    }

    // The sentence of a refused call; a call that worked shows as one that was not refused.
    static std::string refusal(const Expected<std::string>& answer) { return answer ? "(not refused) " + *answer : answer.error().message; }
    // Gives the text whichever way the call went, so that a refusal shows up in the message when
    // it is parsed as JSON.
    static std::string said(const Expected<std::string>& answer) { return answer ? *answer : answer.error().message; }
    static nlohmann::json parsed(const Expected<std::string>& answer) { return parsed(said(answer)); }
    // Reports text that is not JSON and goes on with a null value, since a function that returns
    // something cannot use the ASSERT macros.
    static nlohmann::json parsed(const std::string& text)
    {
        auto value = kiv::json::parse(text);
        EXPECT_TRUE(value) << text;
        return value ? *value : nlohmann::json {};
    }

    Expected<std::string> patch(const std::string& oldString, const std::string& newString, const std::string& relPath = "Sources/ModuleEntry.cpp")
    {
        return m_tools.publishedPatch(nlohmann::json { { "manifest_path", m_manifest }, { "rel_path", relPath }, { "old_string", oldString }, { "new_string", newString } });
    }
};

// The hidden file from SetUp and the link added here must both be missing from the answer, while
// the manifest itself is listed.
TEST_F(PublishedBundleToolsTest, FilesListsRegularVisibleFilesSortedWithoutLinks)
{
    fs::create_symlink("/etc/hostname", m_bundle + "/Resources/outside");
    auto answer = parsed(m_tools.publishedFiles(nlohmann::json { { "manifest_path", m_manifest } }));
    EXPECT_EQ(answer["bundle_dir"], m_bundle);
    std::vector<std::string> paths;
    for (const auto& file : answer["files"])
        paths.push_back(file["rel_path"]);
    // The order goes by byte value, so capital letters come before the small m of manifest.json.
    EXPECT_EQ(paths, (std::vector<std::string> { "Resources/page.html", "Sources/ModuleEntry.cpp", "manifest.json" }));
    EXPECT_EQ(answer["files"][0]["size_bytes"], 12);
}

// Listing, reading and patching share one rule about where a bundle may lie. It has to hold for
// the resolved location, since two of the three paths begin with the published folder as text and
// still lead out of it.
TEST_F(PublishedBundleToolsTest, ABundleOutsideThePublishedTreeIsRefusedByAllThree)
{
    auto elsewhere = m_home.path() + "/elsewhere/b";
    write("manifest.json", "{}", elsewhere);
    // A link inside the tree that leads out of it counts as outside.
    fs::create_directories(m_published + "/kiv.link");
    fs::create_directory_symlink(elsewhere, m_published + "/kiv.link/s");
    for (const auto& path : { elsewhere + "/manifest.json", m_published + "/../elsewhere/b/manifest.json", m_published + "/kiv.link/s/manifest.json" }) {
        // One set of arguments serves all three tools. The edit itself would be valid, as the
        // brace occurs once in the file, so the refusal can only come from the location.
        auto arguments = nlohmann::json { { "manifest_path", path }, { "rel_path", "manifest.json" }, { "old_string", "{" }, { "new_string", "[" } };
        EXPECT_EQ(refusal(m_tools.publishedFiles(arguments)),
            "forge_published_files: manifest_path '" + path
                + "' is not inside the published-modules root or does not resolve to a bundle. Call forge_published_list to discover valid "
                  "manifest paths.");
        EXPECT_EQ(refusal(m_tools.publishedRead(arguments)), "forge_published_read: manifest_path '" + path + "' is not inside the published-modules root.");
        EXPECT_EQ(refusal(m_tools.publishedPatch(arguments)), "forge_published_patch: manifest_path '" + path + "' is not inside the published-modules root.");
    }
    // The refused patch must not have touched the file, neither by its plain path nor through the
    // link.
    EXPECT_EQ(base::readFile(elsewhere + "/manifest.json").value(), "{}");
}

// The limit is 65,536 bytes. A file of exactly that size comes back whole; one byte more and only
// the first and last 32,768 bytes are kept.
TEST_F(PublishedBundleToolsTest, ReadGivesSmallFilesWholeAndLargeOnesHeadAndTail)
{
    write("Resources/exact.txt", std::string(65'536, 'a'));
    write("Resources/large.txt", std::string(32'768, 'h') + "m" + std::string(32'768, 't'));
    // The spaces around the path are trimmed for the lookup, but the answer repeats the path as it
    // was given.
    auto exact = parsed(m_tools.publishedRead(nlohmann::json { { "manifest_path", m_manifest }, { "rel_path", " Resources/exact.txt " } }));
    EXPECT_EQ(exact["truncated"], false);
    EXPECT_EQ(exact["content"].get<std::string>().size(), 65'536u);
    EXPECT_EQ(exact["rel_path"], " Resources/exact.txt ");
    auto large = parsed(m_tools.publishedRead(nlohmann::json { { "manifest_path", m_manifest }, { "rel_path", "Resources/large.txt" } }));
    EXPECT_EQ(large["truncated"], true);
    // The size is that of the file on disk, not of the shortened content, so a caller can see how
    // much there is.
    EXPECT_EQ(large["size_bytes"], 65'537);
    // 65,537 minus twice 32,768 leaves one byte, the m in the middle, and the marker says so.
    EXPECT_EQ(large["content"], std::string(32'768, 'h') + "\n\n…[1 bytes elided to fit context]…\n\n" + std::string(32'768, 't'));
}

// There are two kinds of refusal. A path that is absolute, blank or climbs out is rejected as a
// path, while links and folders get the same answer as a missing file, which does not reveal what
// a link points to.
TEST_F(PublishedBundleToolsTest, ReadRefusesClimbsLinksFoldersAndBinaries)
{
    fs::create_symlink("/etc/hostname", m_bundle + "/Resources/link.txt");
    // Here the link is a folder on the way and not the last part, so every step of the path has to
    // be checked and not just the file itself.
    fs::create_directory_symlink("/etc", m_bundle + "/Resources/etc");
    // The length is given because the bytes contain a zero, where a plain C string would end. The
    // byte ff cannot occur in UTF-8.
    write("Resources/blob.bin", std::string("\xff\xfe\x00", 3));
    struct Case {
        std::string relPath;
        std::string answer;
    };
    // The climbing path goes one folder down and three up, so it ends two levels above the bundle.
    // The single dot stays inside but names the bundle folder, which cannot be read as a file.
    for (const auto& [relPath, answer] : std::vector<Case> {
             { "/etc/hostname", "forge_published_read: rel_path '/etc/hostname' escapes the bundle root or is invalid." },
             { "   ", "forge_published_read: rel_path '   ' escapes the bundle root or is invalid." },
             { "Sources/../../../x", "forge_published_read: rel_path 'Sources/../../../x' escapes the bundle root or is invalid." },
             { ".", "forge_published_read: couldn't read '.' (file may not exist)." },
             { "Resources/link.txt", "forge_published_read: couldn't read 'Resources/link.txt' (file may not exist)." },
             { "Resources/etc/hostname", "forge_published_read: couldn't read 'Resources/etc/hostname' (file may not exist)." },
             { "Resources/missing", "forge_published_read: couldn't read 'Resources/missing' (file may not exist)." },
             { "Resources/blob.bin", "forge_published_read: 'Resources/blob.bin' is not UTF-8 text. Binary files aren't readable through this tool." },
         }) {
        EXPECT_EQ(refusal(m_tools.publishedRead(nlohmann::json { { "manifest_path", m_manifest }, { "rel_path", relPath } })), answer);
    }
}

// Each refusal must come before anything is written. The file, the backup folder and the
// notifications are therefore checked once at the end for all of them.
TEST_F(PublishedBundleToolsTest, PatchRefusesAmbiguousMissingAndOversizedEditsChangingNothing)
{
    auto before = base::readFile(m_bundle + "/Sources/ModuleEntry.cpp").value();
    // Both lines of the file contain 41, so the tool cannot know which is meant and changes
    // neither.
    EXPECT_EQ(refusal(patch("41", "42")),
        "forge_published_patch: `old_string` matches multiple locations in 'Sources/ModuleEntry.cpp' — include more surrounding context so "
        "the match is unique.");
    EXPECT_EQ(refusal(patch("43", "42")),
        "forge_published_patch: `old_string` not found in 'Sources/ModuleEntry.cpp'. Use forge_published_read first to copy an exact "
        "substring including surrounding context.");
    EXPECT_EQ(refusal(patch("", "42")), "forge_published_patch: `old_string` cannot be empty — that would prepend to the file rather than patching it.");
    // This old string is ambiguous too, so the answer shows that equal strings are caught before
    // the file is searched. The same goes for the size limit below.
    EXPECT_EQ(refusal(patch("41", "41")), "forge_published_patch: `old_string` and `new_string` are identical — nothing to patch.");
    // One byte over the limit, which applies to each of the two strings on its own.
    EXPECT_EQ(refusal(patch("41", std::string(PublishedBundleTools::kMaxPatchArgumentBytes + 1, 'x'))),
        "forge_published_patch: `old_string` and `new_string` are limited to 1 MiB each — patch a smaller piece at a time.");
    // A quarantined bundle lies outside the published tree too, but gets its own answer, which
    // says that ownership is the problem and not the path. The edit would otherwise match exactly
    // once.
    auto quarantined = m_home.path() + "/virurodo-quarantine/orb";
    write("manifest.json", "{}", quarantined);
    write("Sources/a.cpp", "int a;", quarantined);
    EXPECT_EQ(refusal(m_tools.publishedPatch(nlohmann::json { { "manifest_path", quarantined + "/manifest.json" }, { "rel_path", "Sources/a.cpp" },
                  { "old_string", "a" }, { "new_string", "b" } })),
        "forge_published_patch: refused — only bundles you published can be patched.");
    EXPECT_EQ(base::readFile(m_bundle + "/Sources/ModuleEntry.cpp").value(), before);
    EXPECT_FALSE(fs::exists(m_bundle + "/.forge-backups"));
    EXPECT_TRUE(m_posted.empty());
}

// Two patches in a row: the first finds no live module and asks for a reload, the second is taken
// by the hot swap and needs none. The file on disk changes in both cases.
TEST_F(PublishedBundleToolsTest, APatchBacksUpReSignsAndTellsWhetherTheLiveModuleTookIt)
{
    auto answer = parsed(patch("int answer = 41;", "int answer = 42;"));
    EXPECT_EQ(answer["live_mod_updated"], false);
    EXPECT_EQ(answer["requiresReload"], true);
    EXPECT_EQ(answer["bytes_before"], 33);
    EXPECT_EQ(answer["bytes_after"], 33);
    // The backup folder repeats the file's path inside the bundle, with the file name as a folder
    // that collects its copies. The stamp is the first clock reading, with hyphens for the colons.
    EXPECT_EQ(answer["backup"], m_bundle + "/.forge-backups/Sources/ModuleEntry.cpp/2026-12-15T14-05-09.001Z.bak");
    EXPECT_EQ(base::readFile(answer["backup"]).value(), "int answer = 41;\nint other = 41;\n");
    EXPECT_EQ(base::readFile(m_bundle + "/Sources/ModuleEntry.cpp").value(), "int answer = 42;\nint other = 41;\n");
    // The notice carries the new string alone and not the whole file. It is also the only one
    // posted, so no reload is announced while no module took the change.
    EXPECT_EQ(m_posted, (std::vector<std::pair<std::string, nlohmann::json>> { { "kiv.forge.fileWrote", { { "path", "Sources/ModuleEntry.cpp" }, { "content", "int answer = 42;" } } } }));
    // The manifest still verifies, over the new digests.
    auto manifest = kiv::json::parse(base::readFile(m_manifest).value()).value();
    // The signature covers the digests, so a patch that left the manifest as it was, or changed
    // the digests without signing again, would fail here or in the next check.
    EXPECT_TRUE(ManifestSigner::verify(manifest));
    EXPECT_EQ(manifest[std::string(kFileDigestsField)], computeFileDigests(m_bundle).value()) << "digests taken again";

    std::vector<std::string> swapped;
    m_hotSwap = [&](const std::string& appId, const std::string& file, const std::string& content) -> std::optional<std::string> {
        swapped = { appId, file, content };
        // Returning the app id is how the loader says that a live module took the content.
        return appId;
    };
    // An empty new string is allowed and deletes the match. Here that is the whole file, so the
    // hot swap has to receive an empty content and still count as done.
    auto live = parsed(patch("<p>Hello</p>", "", "Resources/page.html"));
    EXPECT_EQ(live["live_mod_updated"], true);
    EXPECT_EQ(live["requiresReload"], false);
    EXPECT_EQ(swapped, (std::vector<std::string> { "kiv.draft.orb", "Resources/page.html", "" }));
    // The reload notice follows once the swap has worked, and it names the app so that the right
    // window can react.
    EXPECT_EQ(m_posted.back(), std::make_pair(std::string("kiv.mod.reload"), nlohmann::json { { "appId", "kiv.draft.orb" } }));
}

// Each file keeps at most 50 backups. The patch that would make it 51 removes the oldest one.
TEST_F(PublishedBundleToolsTest, The51stPatchOfAFileLeavesTheNewest50Backups)
{
    for (int round = 0; round < 51; ++round) {
        // Alternates between two values, so each round has a real change to make. The word answer
        // in the old string keeps the match unique, since the other line holds 41 as well.
        auto answer = said(patch(round % 2 == 0 ? "answer = 41" : "answer = 40", round % 2 == 0 ? "answer = 40" : "answer = 41"));
        // A refused patch would not parse as JSON or would lack a backup, so the loop stops at the
        // first round that goes wrong.
        ASSERT_TRUE(parsed(answer).contains("backup")) << answer;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_bundle + "/.forge-backups/Sources/ModuleEntry.cpp"))
        names.push_back(entry.path().filename());
    // A directory iterator gives no fixed order. The stamps have a constant width, so sorting them
    // by name sorts them by time.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 50u);
    EXPECT_EQ(names.front(), "2026-12-15T14-05-09.002Z.bak") << "the oldest is gone";
    // Rounds 1 to 51 wrote .001 to .051, so one clock reading names each backup, and .002 to .051
    // are the 50 that remain.
    EXPECT_EQ(names.back(), "2026-12-15T14-05-09.051Z.bak");
}

} // namespace
} // namespace kiv::didodura
