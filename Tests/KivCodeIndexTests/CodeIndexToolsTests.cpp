// The code index tools as a model calls them: definitions, argument reading,
// clamps, the roots a refresh may walk, and its file limit.

#include "KivCodeIndex/CodeIndexTools.h"
#include "CodeIndexTestSupport.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kiv::codeindex {
namespace {

namespace fs = std::filesystem;
using test::write;


// Each test has a home folder of its own and keeps its index in a second folder, so a walk over
// home doesn't meet the database file. The declaration order below matters: members are built from
// top to bottom, the store needs the data folder, and the tools need both the store and home.
class CodeIndexToolsTest : public ::testing::Test {
protected:
    // The lambda holds its own copy of the list, because it is asked for the sandbox paths long
    // after this parameter is gone. The tools built here share the fixture's store, so a test can
    // replace them halfway and still see the rows written before.
    CodeIndexTools toolsWith(std::vector<std::string> sandboxes = {})
    {
        return CodeIndexTools(store, { .homeDirectory = home.path(), .sandboxPaths = [sandboxes] { return sandboxes; } });
    }

    // Runs a tool that is expected to answer and returns its JSON. The streamed text.error() is
    // evaluated only when the expectation fails, which is the one case where an error is there to
    // read. The false passed to parse turns off exceptions, so malformed text shows up as a value
    // that is no object.
    nlohmann::json call(std::string_view tool, nlohmann::json::object_t args = {})
    {
        auto text = tools.execute(tool, args);
        EXPECT_TRUE(text.has_value()) << text.error().message;
        auto parsed = nlohmann::json::parse(text.value_or(""), nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << text.value_or("");
        return parsed;
    }

    // What a refused call says.
    std::string refusal(std::string_view tool, nlohmann::json::object_t args = {})
    {
        // The mirror of call(): *answer is read only when the expectation fails, that is when
        // there is a value. An unexpected success returns an empty message, so the caller's
        // comparison fails too instead of reading an error that isn't there.
        auto answer = tools.execute(tool, args);
        EXPECT_FALSE(answer.has_value()) << *answer;
        return answer ? std::string() : answer.error().message;
    }

    kiv::test::TempDir home;
    kiv::test::TempDir data;
    // Shared with the tools, so tests can put rows in without any file on disk and can count what
    // a refresh stored.
    std::shared_ptr<CodeIndexStore> store = std::make_shared<CodeIndexStore>(data.file("index.sqlite"));
    CodeIndexTools tools = toolsWith();
};

// An index file that cannot be opened is no empty index: every tool tells
// the model the file, its cause and what to do.
TEST_F(CodeIndexToolsTest, AnIndexThatCannotBeOpenedIsAnErrorNamingItsFileAndCauseOnEveryTool)
{
    // A directory now sits where the database file belongs. The store object was already made by
    // the fixture, so the test relies on the file being opened at use and not at construction.
    fs::create_directories(data.file("index.sqlite"));
    for (auto tool : { "code_index_refresh", "code_index_tree", "code_index_search" }) {
        SCOPED_TRACE(tool);
        // One set of arguments serves all three tools. The filename gives the search a term, so it
        // isn't refused for lacking one. The refresh gets no root_path and the default project
        // folder is absent, so the index error has to come before the missing-folder refusal.
        auto said = refusal(tool, { { "path", home.path() }, { "filename", "main" } });
        EXPECT_NE(said.find("index.sqlite cannot be read: it is a directory, not a database file"), std::string::npos) << said;
        EXPECT_NE(said.find("move the directory"), std::string::npos) << said;
    }
}

TEST_F(CodeIndexToolsTest, TheThreeToolsAreDefinedInOrderWithNoRequiredParameter)
{
    EXPECT_EQ(CodeIndexTools::toolNames(), (std::vector<std::string> { "code_index_refresh", "code_index_tree", "code_index_search" }));
    for (const auto& name : CodeIndexTools::toolNames()) {
        auto definition = CodeIndexTools::definition(name);
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ((*definition)["name"], name);
        EXPECT_EQ((*definition)["parameters"]["type"], "object");
        // Nothing is marked as required, even for the search, which needs one of two terms. That
        // rule can't be read from this list and is enforced when the tool runs, as the next test
        // shows.
        EXPECT_EQ((*definition)["parameters"]["required"], nlohmann::json::array());
    }
    // Names are matched exactly, so a different case is an unknown tool.
    EXPECT_EQ(CodeIndexTools::definition("Code_Index_Tree"), std::nullopt);
    EXPECT_EQ(CodeIndexTools::definition("code_search"), std::nullopt);
    EXPECT_NE(CodeIndexTools::definition("code_index_search")->at("description").get<std::string>().find("Swift (.swift) files only"), std::string::npos);
    // The default told to the model is the one the tree applies: LimitsAreClampedToTheirRanges
    // gets 500 rows when no limit is given. Change both together.
    EXPECT_EQ(CodeIndexTools::definition("code_index_tree")->at("parameters")["properties"]["limit"],
        (nlohmann::json { { "type", "integer" }, { "description", "Max rows to return. Defaults to 500." } }));
}

TEST_F(CodeIndexToolsTest, AnUnknownToolAndASearchWithoutATermAreRefusedInAPlainSentence)
{
    EXPECT_EQ(refusal("x"), "Unknown code-index tool: x");
    const std::string neither = "code_index_search: provide either 'symbol' or 'filename'.";
    EXPECT_EQ(refusal("code_index_search"), neither);
    // An empty string and a value of the wrong type both count as not given, so neither term is
    // left.
    EXPECT_EQ(refusal("code_index_search", { { "symbol", "" }, { "filename", 3 } }), neither);
}

TEST_F(CodeIndexToolsTest, ARefreshIndexesATildeRootAndTheToolsReadIt)
{
    write(home.file("src/demo/Sources/Parser.swift"), "import Foundation\n\nstruct Parser {\n}\n");
    write(home.file("src/demo/web/app.TS"), "export {}\n");
    // The tilde and the trailing slash must both be gone from the stored root, or later lookups by
    // absolute path would not match the rows.
    auto refreshed = call("code_index_refresh", { { "root_path", "~/src/demo/" } });
    EXPECT_EQ(refreshed["root"], home.file("src/demo"));
    EXPECT_EQ(refreshed["scanned"], 2);
    EXPECT_EQ(refreshed["updated"], 2);
    EXPECT_EQ(refreshed["totalSymbols"], 1);
    EXPECT_FALSE(refreshed.contains("truncated"));
    EXPECT_FALSE(refreshed.contains("rootPath"));
    EXPECT_TRUE(refreshed["elapsedSeconds"].is_number_float());

    // With both terms given, symbol wins and filename is ignored. The name is matched without
    // regard to case, so "parser" finds Parser.
    auto symbol = call("code_index_search", { { "symbol", "parser" }, { "filename", "app" } });
    EXPECT_EQ(symbol, (nlohmann::json { { "mode", "symbol" }, { "query", "parser" }, { "kind", "" }, { "count", 1 },
                          { "results", { { { "file_path", home.file("src/demo/Sources/Parser.swift") }, { "kind", "struct" }, { "name", "Parser" }, { "line", 3 } } } } }));
    // The kind, unlike the name, is compared as written: "STRUCT" finds nothing where "struct"
    // would.
    EXPECT_EQ(call("code_index_search", { { "symbol", "Parser" }, { "kind", "STRUCT" } })["count"], 0);

    // An empty symbol falls through to the filename search. The slash in the term shows that it is
    // matched against the path, not just the last component.
    auto byName = call("code_index_search", { { "symbol", "" }, { "filename", "web/" } });
    EXPECT_EQ(byName["mode"], "filename");
    ASSERT_EQ(byName["count"], 1);
    // "export {}" and its newline make 10 bytes. The single newline gives 2 lines, since the empty
    // rest after it counts as one. The extension is stored in lower case although the file is
    // named app.TS.
    EXPECT_EQ(byName["results"][0], (nlohmann::json { { "path", home.file("src/demo/web/app.TS") }, { "ext", "ts" }, { "size", 10 }, { "lines", 2 },
                                        { "parent", home.file("src/demo/web") } }));

    // A trailing slash on the folder, an upper-case extension and a limit sent as a string are all
    // accepted. The answer repeats the folder as given but the extension in lower case.
    auto tree = call("code_index_tree", { { "under_dir", home.file("src/demo/web/") }, { "ext", "TS" }, { "limit", "9" } });
    EXPECT_EQ(tree["underDir"], home.file("src/demo/web/"));
    EXPECT_EQ(tree["ext"], "ts");
    EXPECT_EQ(tree["count"], 1);
}

TEST_F(CodeIndexToolsTest, WithoutARootTheDefaultProjectUnderHomeIsRefreshed)
{
    write(home.file("Documents/Kiv/kiv/Kiv.swift"), "final class Kiv {}\n");
    // An empty root_path means the same as none. The second round still scans 1, because a file
    // that hasn't changed is counted as well.
    for (nlohmann::json::object_t args : { nlohmann::json::object_t {}, nlohmann::json::object_t { { "root_path", "" } } }) {
        auto refreshed = call("code_index_refresh", args);
        EXPECT_EQ(refreshed["root"], home.file("Documents/Kiv/kiv"));
        EXPECT_EQ(refreshed["scanned"], 1);
    }
}

// A root that is not there is no project with nothing in it: the refusal names it.
TEST_F(CodeIndexToolsTest, ARootThatIsNotThereIsRefusedNamingIt)
{
    write(home.file("notes.txt"), "x\n");
    for (const std::string& root : { home.file("Documents/Kiv/kiv"), home.file("notes.txt") }) {
        nlohmann::json::object_t args;
        // The default folder is tested by leaving the argument out, the text file by naming it. A
        // path that exists but is no folder gets the same refusal as one that is missing.
        if (root != home.file("Documents/Kiv/kiv"))
            args["root_path"] = root;
        EXPECT_EQ(refusal("code_index_refresh", args), "code_index_refresh: there is no folder at " + root
                + ". Name the project folder to scan in root_path (an absolute path to a folder that is there).") << root;
    }
    EXPECT_EQ(store->counts().files, 0);
}

TEST_F(CodeIndexToolsTest, RootsOutsideTheHomeFolderAndTheSandboxPathsAreRefused)
{
    kiv::test::TempDir sandbox;
    kiv::test::TempDir elsewhere;
    write(sandbox.file("p/a.md"), "x\n");
    // The link lies inside home but leads out of it, so a root must be judged by where it really
    // points.
    fs::create_directory_symlink(elsewhere.path(), home.file("escape"));
    // A sandbox path may end in a slash. Listing "/" must not open the whole disk: "/" itself and
    // the unrelated folder are still refused below.
    tools = toolsWith({ sandbox.path() + "/", "/" });
    const std::string refused = "code_index_refresh: root must be inside your home folder or a sandbox path.";
    // The last root is home's path with an "x" added. It begins with the same characters yet is a
    // different folder, so the check has to stop at a path separator.
    for (const std::string& root : { std::string("/"), elsewhere.path(), home.file("escape"), home.file("../"), std::string("relative/path"),
             home.path() + "x" })
        EXPECT_EQ(refusal("code_index_refresh", { { "root_path", root } }), refused) << root;
    EXPECT_EQ(call("code_index_refresh", { { "root_path", sandbox.file("p") } })["scanned"], 1);
    EXPECT_EQ(call("code_index_refresh", { { "root_path", "~" } })["root"], home.path());
    // Only the sandbox file is stored. Home holds nothing but the link, which the walk doesn't
    // follow, and refreshing home leaves the sandbox's row in place.
    EXPECT_EQ(store->counts().files, 1);
}

TEST_F(CodeIndexToolsTest, LimitsAreClampedToTheirRanges)
{
    std::vector<CodeIndexSymbol> symbols;
    // One symbol more than the search's upper limit of 1000. With the 5000 files below, Big.swift
    // also makes 5001, one more than the tree may list.
    for (int index = 0; index < 1001; ++index)
        symbols.push_back({ "/p/Big.swift", "func", "f" + std::to_string(index), index + 1 });
    store->upsertFile({ "/p/Big.swift", "swift", 1, 1, 1, "/p" }, symbols);
    for (int index = 0; index < 5000; ++index)
        store->upsertFile({ "/p/f" + std::to_string(index) + ".md", "md", 1, 1, 1, "/p" }, {});
    EXPECT_EQ(call("code_index_tree", { { "limit", 100000 } })["count"], 5000);
    EXPECT_EQ(call("code_index_tree", { { "limit", 0 } })["count"], 1);
    EXPECT_EQ(call("code_index_tree", { { "limit", 7.0 } })["count"], 7);
    EXPECT_EQ(call("code_index_tree", { { "limit", 7.5 } })["count"], 500);
    EXPECT_EQ(call("code_index_tree")["count"], 500);
    EXPECT_EQ(call("code_index_search", { { "symbol", "f" }, { "limit", 100000 } })["count"], 1000);
    EXPECT_EQ(call("code_index_search", { { "symbol", "f" }, { "limit", -4 } })["count"], 1);
    EXPECT_EQ(call("code_index_search", { { "symbol", "f" } })["count"], 100);

    // A list cut at its limit says so; one that holds every row does not.
    auto cut = call("code_index_tree", { { "limit", 7 } });
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(cut["truncation"], "[truncated: the first 7 files shown, the rest left out]");
    EXPECT_EQ(call("code_index_search", { { "filename", "f1" }, { "limit", 3 } })["truncation"], "[truncated: the first 3 results shown, the rest left out]");
    EXPECT_EQ(call("code_index_tree", { { "limit", 100000 } })["truncated"], true) << "5001 files, at most 5000 listed";
    EXPECT_FALSE(call("code_index_search", { { "filename", "Big" }, { "limit", 3 } }).contains("truncated"));
}

TEST_F(CodeIndexToolsTest, AnEmptyIndexListsNoFiles)
{
    // An index that opens but holds nothing is a normal answer with all its keys, unlike one that
    // cannot be opened.
    EXPECT_EQ(call("code_index_tree"), (nlohmann::json { { "underDir", "" }, { "ext", "" }, { "count", 0 }, { "files", nlohmann::json::array() } }));
}

TEST_F(CodeIndexToolsTest, ATreeOfSixtyThousandFilesStopsAtFiftyThousand)
{
    const std::string root = home.file("huge");
    // 600 folders of 100 empty files make 60,000, which is 10,000 above the limit.
    for (int folder = 0; folder < 600; ++folder) {
        const std::string directory = root + "/d" + std::to_string(folder);
        fs::create_directories(directory);
        for (int index = 0; index < 100; ++index)
            ::close(::open((directory + "/f" + std::to_string(index) + ".md").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    // Only the file limit may stop this walk: over sixty thousand files a
    // loaded machine can reach the walk's time limit first.
    auto indexer = CodeIndexer::Options::standard();
    indexer.maxDuration = std::chrono::minutes(30);
    // The fixture's tools use the standard options, so this test builds its own. It can't go
    // through call() either, which runs the fixture's tools.
    CodeIndexTools patient(store, { .homeDirectory = home.path(), .sandboxPaths = [] { return std::vector<std::string> {}; }, .indexer = indexer });
    auto refreshed = nlohmann::json::parse(patient.execute("code_index_refresh", { { "root_path", root } }).value_or(""), nullptr, false);
    ASSERT_TRUE(refreshed.is_object());
    EXPECT_EQ(refreshed["truncated"], true);
    EXPECT_EQ(refreshed["scanned"], 50'000);
    // What was read before the stop is kept: the stored total equals the scanned count.
    EXPECT_EQ(refreshed["totalFiles"], 50'000);
}

} // namespace
} // namespace kiv::codeindex
