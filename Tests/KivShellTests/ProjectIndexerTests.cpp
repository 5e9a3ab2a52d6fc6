// The project index over real folders: which files it reads, the symbols and
// imports its patterns find, the answers of the code tools, and its bounds
// in files and in time.

#include "KivShell/CodeToolCalls.h"
#include "KivShell/ProjectIndexer.h"
#include "KivTestSupport/TempDir.h"
#include "CodingAgents/GitRepo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv::shell {
namespace {

// Collects the indexer's log lines, which tests read as a record of scans. The mutex makes the
// struct impossible to copy or move, so the address held by the callback stays valid.
struct LoggedIndexer {
    std::mutex lock;
    std::vector<std::string> lines;
    // Declared last because the callback uses the two members above: they exist before the indexer
    // and are destroyed after it. The line is copied, since a view does not own its text.
    ProjectIndexer indexer { [this](ProjectIndexer::LogLevel, std::string_view line) {
        std::lock_guard guard(lock);
        lines.emplace_back(line);
    } };
    // Returns a copy made under the lock, so a line that arrives later cannot disturb the caller's
    // comparison.
    std::vector<std::string> logged()
    {
        std::lock_guard guard(lock);
        return lines;
    }
};

struct SourceTree {
    kiv::test::TempDir dir;
    std::string file(const std::string& relative) const { return dir.file(relative); }
    // Creates the parent folders first, as opening a stream does not. Binary mode keeps sizes and
    // CR LF pairs exactly as written, and the temporary stream closes with the statement, so the
    // text is on disk before a scan.
    void write(const std::string& relative, const std::string& text) const
    {
        auto path = std::filesystem::path(file(relative));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The index knows files by their full path, so both the file and the folder are given in full.
std::string contextOf(ProjectIndexer& indexer, const SourceTree& tree, const std::string& relative)
{
    return indexer.codeContext(tree.file(relative), tree.dir.path());
}

TEST(ProjectIndexerTest, OnlyKnownLanguagesOfAllowedSizesOutsideSkippedFoldersAreIndexed)
{
    SourceTree tree;
    // The upper-case extension still counts as Swift, so extensions are compared without regard to
    // case. Folder names are not: further down, "build" is skipped while "Build" is kept.
    tree.write("App.SWIFT", "func shout() {}\n");
    tree.write("x.h", "struct point {\n");
    tree.write("Makefile", "all:\n");
    tree.write("README.md", "# read me\n");
    // The code takes 17 bytes with its line break, and the padding brings the file to exactly
    // 500000, the largest size accepted. The next file has 16 bytes of code and ends one byte
    // above.
    tree.write("limit.js", "const limit = 1;\n" + std::string(500000 - 17, ' '));
    tree.write("over.js", "const over = 1;\n" + std::string(500001 - 16, ' '));
    tree.write("empty.js", "");
    tree.write("build/inBuild.js", "const inBuild = 1;\n");
    tree.write("src/node_modules/dep.js", "const dep = 1;\n");
    tree.write(".x/hidden.js", "const hidden = 1;\n");
    tree.write("Build/kept.js", "const kept = 1;\n");
    LoggedIndexer logged;

    EXPECT_TRUE(contextOf(logged.indexer, tree, "App.SWIFT").starts_with("File: " + tree.file("App.SWIFT") + "\nLanguage: swift,"));
    EXPECT_TRUE(contextOf(logged.indexer, tree, "x.h").starts_with("File: " + tree.file("x.h") + "\nLanguage: c,"));
    EXPECT_NE(contextOf(logged.indexer, tree, "limit.js").find("Size: 500000 bytes"), std::string::npos);
    EXPECT_TRUE(contextOf(logged.indexer, tree, "Build/kept.js").starts_with("File: "));
    for (auto missing : { "Makefile", "README.md", "over.js", "empty.js", "build/inBuild.js", "src/node_modules/dep.js", ".x/hidden.js" })
        EXPECT_EQ(contextOf(logged.indexer, tree, missing), "Error: file not found in index: " + tree.file(missing)
            + ". Give its full path inside the directory; code_search finds indexed files by their symbols.") << missing;
    // The four files are App.SWIFT, x.h, limit.js and Build/kept.js, with one symbol each. Eleven
    // lookups left a single log line, so the folder was scanned once and the index reused.
    EXPECT_EQ(logged.logged(), (std::vector<std::string> { "ProjectIndexer: indexed 4 files, 4 unique symbols in " + tree.dir.path() }));
}

TEST(ProjectIndexerTest, ThePatternsFindSymbolsAndImportsLineByLine)
{
    SourceTree tree;
    tree.write("Cache.swift", "import Foundation\n\n    public actor Cache {\n");
    tree.write("point.c", "struct point make_point(int x) {\n");
    tree.write("calc.py", "from os import path\nimport sys\nx == 1\n");
    tree.write("load.js", "const a = require('lodash')\r\nfunction later() {}\n");
    LoggedIndexer logged;

    // Three line breaks make 4 lines, because the empty piece after the last break counts. An
    // actor is reported under the kind "class".
    EXPECT_EQ(contextOf(logged.indexer, tree, "Cache.swift"),
        "File: " + tree.file("Cache.swift") + "\nLanguage: swift, Lines: 4, Size: 44 bytes\n\n"
        "Imports:\n  - Foundation\n\nSymbols (1):\n  class Cache (line 3)\n\n");
    // The lower-case query finds "Cache", and the quoted source line has lost its four leading
    // spaces.
    EXPECT_EQ(logged.indexer.searchSymbols("cache", std::nullopt, std::nullopt, tree.dir.path()),
        "Found 1 symbols (showing 1):\n\nclass Cache \u2014 " + tree.file("Cache.swift") + ":3\n  public actor Cache {");
    // One line may yield several symbols: the return type is listed as a struct next to the
    // function.
    EXPECT_NE(contextOf(logged.indexer, tree, "point.c").find("Symbols (2):\n  function make_point (line 1)\n  struct point (line 1)\n\n"),
        std::string::npos);
    // The import is the module after "from", so os is listed and path is not.
    EXPECT_NE(contextOf(logged.indexer, tree, "calc.py").find("Imports:\n  - os\n  - sys\n\nSymbols (1):\n  variable x (line 3)"),
        std::string::npos);
    // CR LF is two breaks, so the function stands on line 3 of 4.
    EXPECT_NE(contextOf(logged.indexer, tree, "load.js").find("Lines: 4,"), std::string::npos);
    // The first line counts twice, as an import through require and as the variable it declares.
    EXPECT_NE(contextOf(logged.indexer, tree, "load.js").find("Imports:\n  - lodash\n\nSymbols (2):\n  variable a (line 1)\n  function later (line 3)"),
        std::string::npos);
}

TEST(ProjectIndexerTest, ASearchMatchesLowerCasedNamesAndFiltersByKnownKindsAndLanguages)
{
    SourceTree tree;
    tree.write("a.ts", "function parse() {}\nclass Parser {}\n");
    // The tsx extension belongs to TypeScript too, so the language filter below finds three names:
    // two from a.ts and this one. Without the filter, parseLater from the JavaScript file makes
    // four.
    tree.write("b.tsx", "function parseJSON() {}\n");
    tree.write("c.js", "function parseLater() {}\n");
    std::string many;
    for (int index = 0; index < 120; ++index)
        many += "def handler" + std::to_string(index) + "():\n";
    tree.write("many.py", many);
    // Built without a log callback; indexing has to work without one.
    ProjectIndexer indexer({});
    auto search = [&](std::string query, std::optional<std::string> kind = std::nullopt, std::optional<std::string> language = std::nullopt) {
        return indexer.searchSymbols(query, kind, language, tree.dir.path());
    };

    auto parse = search("PARSE", std::nullopt, "typescript");
    EXPECT_TRUE(parse.starts_with("Found 3 symbols (showing 3):\n\n")) << parse;
    for (auto name : { "function parse \u2014", "class Parser \u2014", "function parseJSON \u2014" })
        EXPECT_NE(parse.find(name), std::string::npos) << name;
    EXPECT_TRUE(search("parse").starts_with("Found 4 symbols"));
    // Kinds are matched with their case, so "Function" is unknown and the filter is dropped. Had
    // it applied, only three functions would remain and the class Parser would be missing.
    EXPECT_TRUE(search("parse", "Function").starts_with("Found 4 symbols"));
    EXPECT_TRUE(search("parse", "class").starts_with("Found 1 symbols"));
    // This kind is known, so the filter applies and leaves nothing, unlike the unknown one above.
    EXPECT_EQ(search("parse", "method"), "No symbols found matching 'parse'.");
    EXPECT_EQ(search("Widget"), "No symbols found matching 'Widget'.");
    // An empty query finds nothing instead of matching every name.
    EXPECT_EQ(search(""), "No symbols found matching ''.");

    auto handlers = search("handler");
    EXPECT_TRUE(handlers.starts_with("Found 120 symbols (showing 50):\n\nfunction handler")) << handlers.substr(0, 80);
    // The heading ends in 2 breaks, the 49 gaps between entries take 2 each, and each of the 50
    // entries has 1 between its title and its source line: 150 in all.
    EXPECT_EQ(std::ranges::count(handlers, '\n'), 2 + 49 * 2 + 50);
}

TEST(ProjectIndexerTest, AFilesContextListsTheFilesThatImportIt)
{
    SourceTree tree;
    // The file imports a module under its own name, yet must not appear among the files that refer
    // to it.
    tree.write("p/utils.py", "import utils.self\n");
    tree.write("p/app.py", "import utils.helpers\n");
    tree.write("p/myutils_test.py", "from myutils import thing\n");
    tree.write("p/other.py", "import sys\n");
    ProjectIndexer indexer({});
    auto context = indexer.codeContext(tree.file("p/utils.py"), tree.dir.path());
    // The import only has to contain the file's base name, so "myutils" counts as a reference to
    // utils.py as well. The file that imports sys stays out.
    EXPECT_TRUE(context.ends_with("\n\nReferenced by:\n  - " + tree.file("p/app.py") + "\n  - " + tree.file("p/myutils_test.py"))) << context;

    auto analysis = indexer.analyzeProject(tree.file("p"), tree.dir.path());
    // Each file is one line with a closing break and counts as 2 lines, which gives 8 for the
    // four. The first argument narrows the answer to a folder, the second names the indexed root.
    EXPECT_EQ(analysis, "Analysis of " + tree.file("p") + ":\nFiles: 4, Lines: 8, Symbols: 0\n\nLanguages:\n  python: 4 files\n");
    EXPECT_EQ(indexer.analyzeProject("/elsewhere", tree.dir.path()), "No indexed files found under /elsewhere.");
}

TEST(ProjectIndexerTest, AFolderThatIsNotAnAbsoluteDirectoryIsRefusedBeforeAnyScan)
{
    SourceTree tree;
    tree.write("a.py", "x = 1\n");
    LoggedIndexer logged;
    // The indexer belongs to the struct on the stack, so the shared pointer gets a deleter that
    // does nothing. The struct is declared first and therefore outlives the tool calls.
    CodeToolCalls calls(std::shared_ptr<ProjectIndexer>(&logged.indexer, [](ProjectIndexer*) {}));
    // A relative path, an existing path that is a file, and an absolute path with nothing behind
    // it all get the same refusal.
    for (const auto& directory : { std::string("relative/dir"), tree.file("a.py"), tree.file("missing") }) {
        auto refusal = "Error: '" + directory + "' is not a directory.";
        EXPECT_EQ(calls.execute("code_search", { { "query", "x" }, { "directory", directory } }), refusal);
        EXPECT_EQ(calls.execute("code_analyze", { { "directory", directory } }), refusal);
        EXPECT_EQ(logged.indexer.runTests(directory), refusal);
    }
    // A scan would have logged a line, so an empty log shows that the folder was checked first.
    EXPECT_TRUE(logged.logged().empty());
}

TEST(ProjectIndexerTest, ADiffReadsRefsOnlyAsRevisions)
{
    kiv::test::TempDir dir;
    brain::test::GitRepo repo(dir.file("repo"));
    repo.write("a.swift", "one\n");
    repo.commitAll();
    repo.write("a.swift", "two\n");
    ProjectIndexer indexer({});

    // A second ref without a first one gives the same text as the plain diff of the work tree.
    EXPECT_EQ(indexer.codeDiff(repo.folder(), std::nullopt, "main", std::nullopt), repo.git({ "diff" }));
    EXPECT_EQ(indexer.codeDiff(repo.folder(), "main", std::nullopt, "a.swift"), repo.git({ "diff", "main", "--", "a.swift" }));
    // Given as an option, this text would make git write a file. It has to be read as a revision,
    // which fails, and the check below confirms that nothing was written.
    auto option = indexer.codeDiff(repo.folder(), "--output=" + dir.file("written"), std::nullopt, std::nullopt);
    EXPECT_TRUE(option.starts_with("Error running git diff: ")) << option;
    EXPECT_FALSE(std::filesystem::exists(dir.file("written")));
    EXPECT_TRUE(indexer.codeDiff(dir.path(), std::nullopt, std::nullopt, std::nullopt).starts_with("Error running git diff: "));
    // Once everything is committed, git prints nothing, and the tool answers with a sentence
    // instead of an empty string.
    repo.commitAll("two");
    EXPECT_EQ(indexer.codeDiff(repo.folder(), std::nullopt, std::nullopt, std::nullopt), "No differences found.");
}

TEST(ProjectIndexerTest, TheTestRunnerIsChosenByItsMarkerFileAndItsOutputEndKept)
{
    SourceTree tree;
    ProjectIndexer indexer({});
    EXPECT_EQ(indexer.runTests(tree.dir.path()),
        "No recognized test runner found in " + tree.dir.path() + ". Looked for: Package.swift, package.json, pytest.ini, go.mod, Cargo.toml");

    // A stand-in npm on the search path prints what it was asked and 9,000 characters.
    tree.write("bin/npm", "#!/bin/sh\necho \"npm $*\"\nyes y | tr -d '\\n' | head -c 9000\nexit 3\n");
    std::filesystem::permissions(tree.file("bin/npm"), std::filesystem::perms::owner_all);
    // The project carries two marker files, and package.json wins over go.mod, in line with the
    // order of the message above.
    tree.write("project/package.json", "{}\n");
    tree.write("project/go.mod", "module x\n");
    kiv::test::ScopedEnv path("PATH", tree.file("bin") + ":/usr/bin:/bin");
    auto ran = indexer.runTests(tree.file("project"));
    // The script prints "npm test" with its break, 9 characters, and then 9000 more. Only the last
    // 8000 are kept, so the first line is gone, while the exit code is still reported.
    EXPECT_EQ(ran, "Test result: FAILED (exit code 3)\n\n" + std::string(8000, 'y'));

    // Rewriting an existing file keeps its permissions, so the script can still be run. Its short
    // output is returned whole, including the closing line break.
    tree.write("bin/npm", "#!/bin/sh\necho \"npm $*\"\n");
    EXPECT_EQ(indexer.runTests(tree.file("project")), "Test result: PASSED (exit code 0)\n\nnpm test\n");
}

TEST(ProjectIndexerTest, TheIndexStopsAtItsFileLimitAndAMinifiedLineCannotStallIt)
{
    SourceTree tree;
    // 100 files more than the limit of 20000. Each defines a function of its own name, so the
    // number of unique symbols shows how many files were read.
    for (int index = 0; index < 20100; ++index)
        tree.write("many/f" + std::to_string(index) + ".sh", "f" + std::to_string(index) + "() {}\n");
    LoggedIndexer logged;
    logged.indexer.ensureIndexed(tree.dir.path());
    ASSERT_EQ(logged.logged().size(), 1u);
    EXPECT_TRUE(logged.logged().front().starts_with("ProjectIndexer: indexed 20000 files, 20000 unique symbols in ")) << logged.logged().front();
    // A second request for the same folder adds no log line: reaching the limit still leaves a
    // finished index that is reused.
    logged.indexer.ensureIndexed(tree.dir.path());
    EXPECT_EQ(logged.logged().size(), 1u);

    SourceTree minified;
    std::string line = "import a from 'b';";
    // Each round adds at most 34 characters, so the line ends below 499034 and the file stays
    // within the size limit of 500000. The words import, require and from recur without a quoted
    // name, so a pattern that searches the rest of the line from each of them would take quadratic
    // time.
    while (line.size() < 499000)
        line += "var import_" + std::to_string(line.size()) + "=require(x)+from;";
    minified.write("bundle.min.js", line);
    LoggedIndexer bounded;
    // No time is measured here: a stalled scan would show as a test that does not end, and the
    // header proves that the file was indexed and not skipped.
    EXPECT_TRUE(bounded.indexer.codeContext(minified.file("bundle.min.js"), minified.dir.path()).starts_with("File: "));
}

} // namespace
} // namespace kiv::shell
