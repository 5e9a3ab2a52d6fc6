// The draft store over a real drafts folder: creating drafts from names and
// canvas pages, the path rule, file edits, icons, renames and deletes.

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, so it starts with an empty drafts folder under its own temporary
// home. The tests act through the store and then look at the folder itself, which catches a store
// whose records and files disagree.
class DraftStoreTest : public ::testing::Test {
protected:
    // The order of these members counts: the root is built from the home's path, and the store
    // from the root and the home. Members are initialised in the order they are declared, so
    // moving the store up would hand it strings that do not exist yet.
    kiv::test::TempDir m_home;
    std::string m_root { m_home.path() + "/Kiv/module-drafts" };
    time::TimePoint m_now { time::parseIso8601("2026-05-05T03:26:03Z").value() };
    // The clock reads m_now through this at each call, so advance() also moves time for a store
    // that is already open.
    ModuleDraftStore m_store { { m_root, m_home.path() + "/published-modules", [this] { return m_now; }, {} } };

    ModuleDraft create(std::string_view name) { return m_store.create(name).value(); }
    std::string folder(const ModuleDraft& draft) const { return m_root + "/" + draft.id.text(); }
    // Reads the file afresh from disk at each call. A missing file comes back as an empty string,
    // so a check that some text is absent passes on it too and needs a check for present text
    // beside it.
    std::string entry(const ModuleDraft& draft) const { return base::readFile(folder(draft) + "/Sources/ModuleEntry.cpp").value_or(""); }
    // Time stands still unless a test calls this. Without it two changes carry the same time, and
    // neither the order of drafts nor a new updatedAt could be told apart.
    void advance() { m_now += std::chrono::seconds(1); }
};

TEST_F(DraftStoreTest, CreatingANamedDraftWritesItsFilesAndMakesItActive)
{
    int changes = 0;
    auto watching = m_store.observe([&changes] { ++changes; });
    auto draft = create("Weather Orb");
    // The id takes the name in lower case with the space as an underscore, while the class name
    // further down drops the space: "Weather Orb" gives weather_orb and WeatherOrbApp.
    EXPECT_EQ(draft.targetAppId, "kiv.draft.weather_orb");
    EXPECT_EQ(draft.icon, "shippingbox");
    EXPECT_EQ(draft.priceCents, 0);
    EXPECT_EQ(m_store.activeDraftId(), draft.id);
    EXPECT_FALSE(m_store.pendingIconPickForDraftId());
    // More than zero is enough here: how many times one create notifies is left open.
    EXPECT_GT(changes, 0);
    ASSERT_EQ(m_store.drafts().size(), 1u);
    EXPECT_EQ(m_store.drafts()[0], draft);
    // The list is sorted and leaves out the draft's own manifest.json, although that file lies in
    // the same folder.
    EXPECT_EQ(m_store.listFiles(draft.id), (std::vector<std::string> { "README.md", "Sources/ModuleEntry.cpp" }));
    EXPECT_NE(entry(draft).find("class WeatherOrbApp final"), std::string::npos);

    // An empty target app id counts as none; a given one is kept as it is.
    EXPECT_EQ(m_store.create("X", std::string()).value().targetAppId, "kiv.draft.x");
    EXPECT_EQ(m_store.create("X", std::string(" my.id ")).value().targetAppId, " my.id ");

    // A second store over the same folder reads the same records.
    ModuleDraftStore reopened({ m_root, "", [this] { return m_now; }, {} });
    // Weather Orb and the two drafts named X make three, so a repeated name gives a new draft and
    // does not replace the first.
    EXPECT_EQ(reopened.drafts().size(), 3u);
}

TEST_F(DraftStoreTest, AWritesLeftoverTemporaryIsNeverListedAndGoesWhenTheStoreOpens)
{
    auto draft = create("Weather Orb");
    // What a write killed between writing and renaming leaves behind.
    const std::string leftover = folder(draft) + "/manifest.json.tmp-Ab3dE9";
    ASSERT_TRUE(base::writeFileAtomically(leftover, R"({"half":)"));
    ASSERT_TRUE(base::writeFileAtomically(folder(draft) + "/Sources/Helper.cpp.tmp-Zz9yX1", "int"));
    // The store was already open when the leftovers appeared, so the listing itself has to pass
    // over them; nothing has cleaned up yet.
    EXPECT_EQ(m_store.listFiles(draft.id), (std::vector<std::string> { "README.md", "Sources/ModuleEntry.cpp" }));

    ModuleDraftStore reopened({ m_root, "", [this] { return m_now; }, {} });
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(reopened.listFiles(draft.id), (std::vector<std::string> { "README.md", "Sources/ModuleEntry.cpp" }));
    // A file that only looks alike is the user's own.
    ASSERT_TRUE(base::writeFileAtomically(folder(draft) + "/notes.tmp-list.md", "keep"));
    // One more opening gives the cleanup its chance at the lookalike. The name does contain
    // ".tmp-", but "list.md" follows it where the real leftovers end in six letters and digits.
    ModuleDraftStore again({ m_root, "", [this] { return m_now; }, {} });
    EXPECT_TRUE(fs::exists(folder(draft) + "/notes.tmp-list.md"));
}

TEST_F(DraftStoreTest, CanvasPagesAreInlinedUpToFiftyThousandCharactersThenKeptAsAResource)
{
    // "é" as e plus a combining accent: two code points, one character.
    std::string fifty;
    // Each round adds three bytes, so the page has 150,000 bytes and 100,000 code points but
    // 50,000 characters. A limit that counted bytes or code points would already refuse to inline
    // it.
    for (int i = 0; i < 50'000; ++i)
        fifty += "e\xcc\x81";
    auto inlined = m_store.create("Page", std::nullopt, fifty).value();
    EXPECT_EQ(inlined.icon, "doc.richtext");
    EXPECT_EQ(m_store.pendingIconPickForDraftId(), inlined.id);
    // The page stands unescaped in a raw string literal with the delimiter kiv0, so the whole text
    // can be searched for as it is.
    EXPECT_NE(entry(inlined).find("CanvasHTML = R\"kiv0(" + fifty + ")kiv0\""), std::string::npos);
    EXPECT_FALSE(fs::exists(folder(inlined) + "/Resources"));

    // One character more, 50,001, tips the page over the limit. It is then stored whole, not cut,
    // and the entry finds it through the module's resource folder.
    auto kept = m_store.create("Page", std::nullopt, fifty + "x").value();
    EXPECT_EQ(kept.icon, "doc.richtext");
    EXPECT_EQ(m_store.pendingIconPickForDraftId(), kept.id);
    EXPECT_EQ(base::readFile(folder(kept) + "/Resources/canvas-source.html").value(), fifty + "x");
    EXPECT_NE(entry(kept).find("kiv::module::resourceDir()"), std::string::npos);
    EXPECT_NE(base::readFile(folder(kept) + "/README.md").value().find("canvas snapshot"), std::string::npos);

    // An empty page gives a plain draft, but still asks for an icon.
    auto plain = m_store.create("Empty", std::nullopt, "").value();
    EXPECT_EQ(plain.icon, "shippingbox");
    EXPECT_EQ(m_store.pendingIconPickForDraftId(), plain.id);
}

TEST_F(DraftStoreTest, InputsOverTheirBoundsWriteNothing)
{
    std::string longName(201, 'a');
    auto refused = m_store.create(longName);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("200"), std::string::npos);
    // Exactly 200 characters still pass, which fixes the bound between 200 and 201.
    EXPECT_TRUE(m_store.create(std::string(200, 'a')));
    auto huge = m_store.create("Big", std::nullopt, std::string(5 * 1024 * 1024 + 1, 'x'));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "canvas HTML exceeds 5 MiB");
    // The draft with the 200 character name is the one record here; neither refused call left one
    // behind.
    EXPECT_EQ(m_store.drafts().size(), 1u);

    auto draft = m_store.drafts()[0];
    // The copies are made behind the store's back, so the limit holds only if the store looks at
    // what is in the folder and does not just count its own writes.
    for (int i = 0; i < 996; ++i)
        ASSERT_TRUE(fs::copy_file(folder(draft) + "/README.md", folder(draft) + "/Sources/f" + std::to_string(i)));
    // manifest.json, README.md, ModuleEntry.cpp and 996 more make 999: one
    // new file fits, the next is one too many.
    EXPECT_TRUE(m_store.writeFile(draft.id, "Sources/New.cpp", "x"));
    EXPECT_FALSE(m_store.writeFile(draft.id, "Sources/Newer.cpp", "x"));
    // The folder is full at 1,000 files, but overwriting f0 adds none, so it still goes through.
    EXPECT_TRUE(m_store.writeFile(draft.id, "Sources/f0", "changed"));
}

TEST_F(DraftStoreTest, ThePathRuleKeepsCallersInsideTheDraftFolder)
{
    auto draft = create("Paths");
    // The temporary folder may itself be reached through a symbolic link. The store answers with
    // resolved paths, so the expected ones are resolved as well.
    auto resolvedFolder = fs::canonical(folder(draft)).string();
    // A leading slash means the draft folder, not the root of the file system, and the file need
    // not exist yet.
    EXPECT_EQ(m_store.urlForRelative("/Sources/A.cpp", draft.id), resolvedFolder + "/Sources/A.cpp");
    EXPECT_EQ(m_store.urlForRelative("Sources/../manifest.json", draft.id), resolvedFolder + "/manifest.json");
    fs::create_directories(m_home.path() + "/outside");
    fs::create_directory_symlink(m_home.path() + "/outside", folder(draft) + "/Sources/escape");
    fs::create_directory_symlink(folder(draft) + "/Sources", folder(draft) + "/inner");
    // A link that stays inside the draft is followed, and the answer names the real place,
    // Sources, not inner.
    EXPECT_EQ(m_store.urlForRelative("inner/A.cpp", draft.id), resolvedFolder + "/Sources/A.cpp");
    // These fall into three groups: paths that leave the folder, by dots or through the link;
    // paths that come out as the draft folder itself, such as "Sources/.."; and paths that are
    // blank, also after the leading slash is taken off.
    for (const char* refused : { "../x", ".", "Sources/..", "  ", "", "/\t\n", "Sources/../../x", "Sources/escape/f.txt", "Sources/escape" })
        EXPECT_FALSE(m_store.urlForRelative(refused, draft.id)) << refused;
    EXPECT_FALSE(m_store.urlForRelative("Sources/A.cpp", Uuid::random()));
    EXPECT_FALSE(m_store.writeFile(draft.id, "Sources/escape/f.txt", "x"));
    EXPECT_FALSE(fs::exists(m_home.path() + "/outside/f.txt"));
}

TEST_F(DraftStoreTest, FileEditsTouchTheDraftAndMoveItToTheFront)
{
    auto older = create("Older");
    advance();
    auto newer = create("Newer");
    ASSERT_EQ(m_store.drafts()[0].id, newer.id);
    advance();
    // The folder Sources/New does not exist before this, so the write has to create it.
    EXPECT_TRUE(m_store.writeFile(older.id, "Sources/New/Deep.cpp", "int deep;"));
    EXPECT_EQ(m_store.drafts()[0].id, older.id);
    EXPECT_EQ(m_store.drafts()[0].updatedAt, m_now);
    EXPECT_EQ(m_store.readFile(older.id, "Sources/New/Deep.cpp"), "int deep;");
    EXPECT_FALSE(m_store.readFile(older.id, "Sources/New"));
    EXPECT_FALSE(m_store.readFile(older.id, "Sources/Missing.cpp"));
    // These two bytes are not valid UTF-8. Writing and listing such a file work, but reading it as
    // text gives nothing.
    ASSERT_TRUE(m_store.writeFile(older.id, "Resources/bin", "\xff\xfe"));
    EXPECT_FALSE(m_store.readFile(older.id, "Resources/bin"));

    // Just the manifest.json at the top is hidden; one of the same name deeper down is an ordinary
    // file. It sorts last below because capitals come before small letters.
    ASSERT_TRUE(m_store.writeFile(older.id, "Sources/manifest.json", "{}"));
    EXPECT_EQ(m_store.listFiles(older.id),
        (std::vector<std::string> { "README.md", "Resources/bin", "Sources/ModuleEntry.cpp", "Sources/New/Deep.cpp", "Sources/manifest.json" }));
    // Deleting a folder takes everything below it, and the second call fails because nothing is
    // left there.
    EXPECT_TRUE(m_store.deleteFile(older.id, "Sources"));
    EXPECT_FALSE(m_store.deleteFile(older.id, "Sources"));
    EXPECT_EQ(m_store.listFiles(older.id), (std::vector<std::string> { "README.md", "Resources/bin" }));
    EXPECT_TRUE(m_store.listFiles(Uuid::random()).empty());
    EXPECT_FALSE(m_store.writeFile(Uuid::random(), "Sources/A.cpp", "x"));
}

TEST_F(DraftStoreTest, SetIconRewritesTheIconLineAndBlanksChangeNothing)
{
    auto draft = create("Icons");
    auto before = entry(draft);
    advance();
    m_store.setIcon(draft.id, "  \n");
    // The clock has moved since the draft was created, so comparing the whole record would also
    // show a changed updatedAt.
    EXPECT_EQ(m_store.drafts()[0], draft);
    EXPECT_EQ(entry(draft), before);

    m_store.setIcon(draft.id, " star.fill\n");
    EXPECT_EQ(m_store.drafts()[0].icon, "star.fill");
    EXPECT_EQ(m_store.drafts()[0].updatedAt, m_now);
    auto after = entry(draft);
    EXPECT_NE(after.find("\n    std::string icon() const override { return \"star.fill\"; }\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("shippingbox"), std::string::npos);
    auto lineCount = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // An equal number of lines shows that the icon line was replaced where it stood and that none
    // was added or lost.
    EXPECT_EQ(lineCount(after), lineCount(before));

    // A symbol name cannot break out of its string literal.
    m_store.setIcon(draft.id, "x\"; } int y; //");
    EXPECT_NE(entry(draft).find("return \"x\\\"; } int y; //\"; }"), std::string::npos);

    // Only the first icon declaration changes, with its own indentation.
    ASSERT_TRUE(m_store.writeFile(draft.id, "Sources/ModuleEntry.cpp",
        "\tstd::string icon() const override { return \"a\"; } // tail\n  std::string icon() const override { return \"b\"; }"));
    m_store.setIcon(draft.id, "c");
    // The whole line is written anew, so the trailing comment goes while the leading tab stays.
    EXPECT_EQ(entry(draft), "\tstd::string icon() const override { return \"c\"; }\n  std::string icon() const override { return \"b\"; }");
}

TEST_F(DraftStoreTest, RenameDeleteAndUnreadableRecords)
{
    auto kept = create("Kept");
    auto gone = create("Gone");
    auto entryBefore = entry(kept);
    advance();
    m_store.rename(kept.id, "  Renamed  ");
    EXPECT_EQ(m_store.drafts()[0].name, "  Renamed  ");
    // A rename changes the record and leaves the source alone, so the class name still comes from
    // the name given at creation. The blanks around the new name are kept.
    EXPECT_EQ(entry(kept), entryBefore);

    m_store.setActiveDraftId(kept.id);
    EXPECT_TRUE(m_store.deleteDraft(gone.id));
    EXPECT_EQ(m_store.activeDraftId(), kept.id);
    EXPECT_FALSE(fs::exists(folder(gone)));
    EXPECT_TRUE(m_store.deleteDraft(kept.id));
    EXPECT_FALSE(m_store.activeDraftId());
    EXPECT_TRUE(m_store.drafts().empty());

    // The first record is complete but for icon and price, which have defaults. The others lack a
    // name, give a time as a string, or are no JSON at all, and each of these keeps the draft out
    // of the list.
    const std::pair<const char*, bool> records[] = {
        { R"({"id":"%s","name":"N","targetAppId":"t","createdAt":1,"updatedAt":2})", true },
        { R"({"id":"%s","targetAppId":"t","createdAt":1,"updatedAt":2})", false },
        { R"({"id":"%s","name":"N","targetAppId":"t","createdAt":"1","updatedAt":2})", false },
        { "not json", false },
    };
    for (const auto& [pattern, listed] : records) {
        auto id = Uuid::random();
        auto text = std::string(pattern);
        if (auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, text::asciiLowercased(id.text()));
        ASSERT_TRUE(base::createDirectories(m_root + "/" + id.text()));
        ASSERT_TRUE(base::writeFileAtomically(m_root + "/" + id.text() + "/manifest.json", text));
        // The record was written past the store, which learns of it by reading the folder again.
        m_store.reload();
        // The search goes by id because the folders of earlier rounds are still there, so neither
        // position nor size of the list would tell.
        auto found = std::find_if(m_store.drafts().begin(), m_store.drafts().end(), [&id](const auto& d) { return d.id == id; });
        EXPECT_EQ(found != m_store.drafts().end(), listed) << text;
        if (found != m_store.drafts().end()) {
            EXPECT_EQ(found->icon, "shippingbox");
            EXPECT_EQ(found->priceCents, 0);
        }
    }
}

} // namespace
} // namespace kiv::didodura
