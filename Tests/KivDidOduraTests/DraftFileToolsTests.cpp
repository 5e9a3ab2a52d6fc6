// The draft and file tools over a real draft store: creating, listing and
// selecting drafts, and reading, writing and deleting files of the active
// draft inside its folder only.

#include "ForgeToolsFixture.h"

#include "KivText/Text.h"

#include <filesystem>

namespace kiv::didodura::test {
namespace {

namespace fs = std::filesystem;

// The tests call the draft and file tools against a draft store on disk and compare whole answer
// texts, since those texts are what the caller reads. The file tools take no draft id: they work
// on the store's active draft, so a test first creates a draft, which also makes it active.
// Effects are checked in three places, namely the store's active id, the notifications in m_posted
// and the files under the draft's folder. The read, write and delete tools share this refusal,
// while the list tool words its own.
constexpr std::string_view kNoActiveDraft = "No active draft. Call forge_draft_select first.";

TEST_F(ForgeToolsTest, CreatingADraftAnnouncesItNotesItAndMakesItActive)
{
    // A name of whitespace alone counts as empty, and a number is refused, not turned into text.
    EXPECT_EQ(call("forge_draft_create", { { "name", " \n " } }), "forge_draft_create requires a non-empty `name`.");
    EXPECT_EQ(call("forge_draft_create", { { "name", 7 } }), "forge_draft_create requires a non-empty `name`.");

    // The name is trimmed at both ends. An empty targetAppId counts as not given, so the id is
    // derived from the name: "Weather Orb" gives "kiv.draft.weather_orb".
    auto created = callJSON("forge_draft_create", { { "name", "  Weather Orb\n" }, { "targetAppId", "" } });
    auto id = Uuid::parse(created["id"].get<std::string>()).value();
    auto root = draftRoot(id);
    EXPECT_EQ(created["name"], "Weather Orb");
    EXPECT_EQ(created["targetAppId"], "kiv.draft.weather_orb");
    EXPECT_EQ(created["rootPath"], root);
    EXPECT_EQ(created["sourcesPath"], root + "/Sources");
    auto note = created["note"].get<std::string>();
    EXPECT_NE(note.find("extern \"C\" KIV_MODULE_EXPORT int32_t kiv_module_main()"), std::string::npos) << note;
    // The six keys are id, name, targetAppId, rootPath, sourcesPath and note.
    EXPECT_EQ(created.size(), 6u);
    EXPECT_EQ(store().activeDraftId(), id);
    // There is exactly one notification, so the two refused calls above posted nothing.
    ASSERT_EQ(m_posted.size(), 1u);
    EXPECT_EQ(m_posted[0].name, "kiv.forge.started");
    EXPECT_EQ(m_posted[0].userInfo, (Json { { "intent", "Weather Orb" }, { "draftId", id.text() } }));
    auto trace = base::readFile(m_trace.path()).value_or("");
    EXPECT_NE(trace.find("] [STORM-DIAG] forge_draft_create posted kiv.forge.started intent=Weather Orb draftId=" + id.text() + "\n"), std::string::npos) << trace;

    auto given = callJSON("forge_draft_create", { { "name", "Orb Two" }, { "targetAppId", "kiv.draft.custom" } });
    EXPECT_EQ(given["targetAppId"], "kiv.draft.custom");
    auto listed = callJSON("forge_draft_list");
    // Creating the second draft moved the active selection from the first draft to it.
    EXPECT_EQ(listed["activeDraftId"], given["id"]);
    ASSERT_EQ(listed["drafts"].size(), 2u);
    // Picks the first draft by its id, so the test does not depend on the order of the list.
    auto weather = listed["drafts"][0]["id"] == id.text() ? listed["drafts"][0] : listed["drafts"][1];
    EXPECT_EQ(weather, (Json { { "id", id.text() }, { "name", "Weather Orb" }, { "targetAppId", "kiv.draft.weather_orb" },
                                       { "createdAt", "2026-05-05T03:26:03Z" }, { "updatedAt", "2026-05-05T03:26:03Z" } }));
}

TEST_F(ForgeToolsTest, SelectingTakesAUuidOfAKnownDraftAndAnEmptyIdClears)
{
    auto id = Uuid::parse(callJSON("forge_draft_create", { { "name", "Weather Orb" } })["id"].get<std::string>()).value();
    // The id is taken in lowercase too, and the answer repeats it in the form it was given.
    auto lower = text::lowercased(id.text());
    // A well-formed id that no draft has, to tell "no draft with id" apart from "not a valid
    // UUID".
    auto unknown = Uuid::random().text();
    struct Case {
        Json arguments;
        std::string answer;
        bool activeAfter;
        bool failed;
    };
    // A missing id and an empty one both clear the selection, while a refused id keeps it. In the
    // last case 65 characters are echoed as the first 64 and an ellipsis, so a long argument
    // cannot swell the answer.
    const std::vector<Case> cases {
        { Json::object(), "Active draft cleared.", false, false },
        { { { "id", "" } }, "Active draft cleared.", false, false },
        { { { "id", lower } }, "Active draft set to '" + lower + "'.", true, false },
        { { { "id", "not-a-uuid" } }, "forge_draft_select: 'not-a-uuid' is not a valid UUID. Call forge_draft_list to see available ids.", true, true },
        { { { "id", unknown } }, "forge_draft_select: no draft with id '" + unknown + "'. Call forge_draft_list to see available drafts.", true, true },
        { { { "id", std::string(65, 'f') } }, "forge_draft_select: '" + std::string(64, 'f') + "…' is not a valid UUID. Call forge_draft_list to see available ids.", true,
            true },
    };
    for (const auto& [arguments, answer, activeAfter, failed] : cases) {
        // Each case starts with the draft selected. Otherwise a clearing case could pass because
        // nothing was active to begin with.
        store().setActiveDraftId(id);
        EXPECT_EQ(call("forge_draft_select", arguments), answer) << arguments.dump();
        EXPECT_EQ(m_failed, failed) << arguments.dump();
        EXPECT_EQ(store().activeDraftId().has_value(), activeAfter) << arguments.dump();
    }
}

TEST_F(ForgeToolsTest, WithoutAnActiveDraftTheFileToolsSaySoBeforeLookingAtThePath)
{
    for (const char* tool : { "forge_file_read", "forge_file_write", "forge_file_delete" }) {
        // The path here would be refused as well, and the second call has no path at all. Getting
        // the same answer for both shows that the active draft is checked before the arguments.
        EXPECT_EQ(call(tool, { { "path", "../../etc/hosts" }, { "content", "x" } }), kNoActiveDraft) << tool;
        EXPECT_TRUE(m_failed) << tool;
        EXPECT_EQ(call(tool), kNoActiveDraft) << tool;
        EXPECT_TRUE(m_failed) << tool;
    }
    EXPECT_EQ(call("forge_file_list"),
        "No active draft. Call forge_draft_select with a draft id from forge_draft_list, or have the user click 'New draft' in Vaz Evuvi.");
    EXPECT_TRUE(m_failed);
}

TEST_F(ForgeToolsTest, FileToolsWriteReadAndDeleteInsideTheActiveDraftOnly)
{
    auto id = Uuid::parse(callJSON("forge_draft_create", { { "name", "Weather Orb" } })["id"].get<std::string>()).value();
    auto root = draftRoot(id);
    // Drops the notification posted by creating the draft, so the count below is that of the write
    // alone.
    m_posted.clear();
    EXPECT_EQ(callJSON("forge_file_list"), (Json { { "files", { "README.md", "Sources/ModuleEntry.cpp" } } }));

    // 118 letters, "é" and a newline make 120 characters but 121 bytes in UTF-8, so the 120 in the
    // answer shows that characters are counted.
    std::string content(118, 'x');
    content += "é\n";
    EXPECT_EQ(call("forge_file_write", { { "path", "Sources/App.cpp" }, { "content", content } }), "Wrote 'Sources/App.cpp' (120 chars).");
    ASSERT_EQ(m_posted.size(), 1u);
    EXPECT_EQ(m_posted[0].userInfo, (Json { { "path", "Sources/App.cpp" }, { "content", content } }));
    // The leading slash is dropped, so this reads the file just written as "Sources/App.cpp".
    EXPECT_EQ(call("forge_file_read", { { "path", "/Sources/App.cpp" } }), content);
    // Empty content is a valid write, unlike missing content, and the missing parent folders a, b
    // and c are made on the way.
    EXPECT_EQ(call("forge_file_write", { { "path", "a/b/c/empty.txt" }, { "content", "" } }), "Wrote 'a/b/c/empty.txt' (0 chars).");
    EXPECT_TRUE(fs::is_regular_file(root + "/a/b/c/empty.txt"));
    // A path written as if absolute lands in the draft, and the answer says where.
    EXPECT_EQ(call("forge_file_write", { { "path", "/nonexistent/x.mp4" }, { "content", "x" } }),
        "Wrote 'nonexistent/x.mp4' (1 chars). Every path is taken inside the active draft, so '/nonexistent/x.mp4' was written as "
        "'nonexistent/x.mp4' there.");
    EXPECT_TRUE(fs::is_regular_file(root + "/nonexistent/x.mp4"));
    EXPECT_FALSE(fs::exists("/nonexistent/x.mp4"));

    const std::string escape = "forge_file_write: refused — path '../../etc/hosts' escapes the active draft sandbox or write failed.";
    // A path that is missing, not a string or 1025 bytes long gets one and the same answer.
    // Content is limited to 1048576 bytes, and the case here is one byte over. "/" shrinks to the
    // draft folder itself, which is no file to write.
    const std::vector<std::pair<Json, std::string>> writes {
        { { { "content", "x" } }, "forge_file_write requires a non-empty `path`." },
        { { { "path", 5 }, { "content", "x" } }, "forge_file_write requires a non-empty `path`." },
        { { { "path", std::string(1025, 'p') }, { "content", "x" } }, "forge_file_write requires a non-empty `path`." },
        { { { "path", "Sources/App.cpp" } }, "forge_file_write requires a `content` string." },
        { { { "path", "Sources/App.cpp" }, { "content", 12 } }, "forge_file_write requires a `content` string." },
        { { { "path", "Sources/App.cpp" }, { "content", std::string(1024 * 1024 + 1, 'x') } }, "forge_file_write: refused — content exceeds 1048576 bytes." },
        { { { "path", "../../etc/hosts" }, { "content", "x" } }, escape },
        { { { "path", "/" }, { "content", "x" } }, "forge_file_write: refused — path '/' escapes the active draft sandbox or write failed." },
    };
    m_posted.clear();
    for (const auto& [arguments, answer] : writes) {
        // The label is cut to 80 characters because one of the cases carries more than a megabyte
        // of content.
        EXPECT_EQ(call("forge_file_write", arguments), answer) << arguments.dump().substr(0, 80);
        EXPECT_TRUE(m_failed) << arguments.dump().substr(0, 80);
    }
    // A refused write announces nothing, so listeners hear only of content that reached the disk.
    EXPECT_TRUE(m_posted.empty());
    // Several refused writes named this very file, and its earlier content is still whole.
    EXPECT_EQ(call("forge_file_read", { { "path", "Sources/App.cpp" } }), content);
    EXPECT_FALSE(m_failed);

    // The last two cases need the files planted below. bad.bin exists but is not valid UTF-8 and
    // is reported as not found, while a file that is too big gets an answer with both sizes.
    const std::vector<std::pair<Json, std::string>> reads {
        { Json::object(), "forge_file_read requires a non-empty `path`." },
        { { { "path", 3 } }, "forge_file_read requires a non-empty `path`." },
        { { { "path", "../../etc/hosts" } }, "forge_file_read: file '../../etc/hosts' not found in active draft (or path escapes the sandbox)." },
        { { { "path", "Sources/Missing.cpp" } }, "forge_file_read: file 'Sources/Missing.cpp' not found in active draft (or path escapes the sandbox)." },
        { { { "path", "bad.bin" } }, "forge_file_read: file 'bad.bin' not found in active draft (or path escapes the sandbox)." },
        { { { "path", "big.txt" } }, "forge_file_read: file 'big.txt' holds 1048577 bytes, more than the 1048576 bytes forge_file_read reads." },
    };
    // Planted straight on disk, not through the write tool, which would refuse big.txt for its
    // size. The bytes ff and fe never occur in UTF-8.
    ASSERT_TRUE(base::writeFileAtomically(root + "/bad.bin", "\xff\xfe"));
    ASSERT_TRUE(base::writeFileAtomically(root + "/big.txt", std::string(1024 * 1024 + 1, 'b')));
    for (const auto& [arguments, answer] : reads) {
        EXPECT_EQ(call("forge_file_read", arguments), answer) << arguments.dump();
        EXPECT_TRUE(m_failed) << arguments.dump();
    }

    // The sibling's path begins with the same characters as the draft's root, so a check that
    // compared bare string prefixes would take it for a path inside the draft.
    fs::create_directories(root + "-sibling");
    // "." and "/" name the draft folder itself and the other three lead out of it. "Sources/../.."
    // starts inside, which is why a path has to be resolved before it is judged.
    for (const std::string& path : std::vector<std::string> { ".", "/", "..", "Sources/../..", "../" + id.text() + "-sibling" }) {
        EXPECT_EQ(call("forge_file_delete", { { "path", path } }),
            "forge_file_delete: refused — path '" + path + "' escapes the active draft sandbox or delete failed.");
    }
    EXPECT_EQ(call("forge_file_delete"), "forge_file_delete requires a non-empty `path`.");
    EXPECT_TRUE(fs::is_regular_file(root + "/Sources/App.cpp"));
    EXPECT_TRUE(fs::is_directory(root + "-sibling"));
    // A folder is deleted together with the files in it, but the draft's own folder stays.
    EXPECT_EQ(call("forge_file_delete", { { "path", "Sources" } }), "Deleted 'Sources'.");
    EXPECT_FALSE(m_failed);
    EXPECT_FALSE(fs::exists(root + "/Sources"));
    EXPECT_TRUE(fs::is_directory(root));

    // With its folder gone the draft is still active, and the list comes back empty instead of as
    // an error.
    fs::remove_all(root);
    EXPECT_EQ(callJSON("forge_file_list"), (Json { { "files", Json::array() } }));
}

} // namespace
} // namespace kiv::didodura::test
