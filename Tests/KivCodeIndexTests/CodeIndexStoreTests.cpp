// The code index's store on a real SQLite file: file rows with their
// declarations, the folder rule, the searches, and a file it cannot open.

#include "KivCodeIndex/CodeIndexStore.h"
#include "CodeIndexTestSupport.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kiv::codeindex {
namespace {

// Builds a row with fixed metadata, so two calls with the same path compare equal. The .25 in
// mtime is exact in binary, so it can be compared with == after a trip through the database, and
// it shows that fractions of a second are kept.
CodeIndexFile fileAt(const std::string& path, std::string ext = "swift")
{
    return { .path = path, .ext = std::move(ext), .size = 10, .mtime = 1'700'000'000.25, .lines = 3, .parentDir = base::parentDirectory(path) };
}

std::vector<std::string> pathsOf(const std::vector<CodeIndexFile>& files)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.path);
    return paths;
}

TEST(CodeIndexStoreTest, AFileKeepsOnlyItsLatestDeclarationsAcrossAReopen)
{
    kiv::test::TempDir folder;
    const std::string dbPath = folder.file("code-index/index.sqlite");
    {
        // The inner scope closes this store, so what the second one reads must come from the file
        // on disk.
        CodeIndexStore store(dbPath);
        store.upsertFile(fileAt("/p/A.swift"), { { "/p/A.swift", "class", "Old", 1 }, { "/p/A.swift", "func", "gone", 2 } });
        store.upsertFile(fileAt("/p/A.swift"), { { "/p/A.swift", "struct", "New", 4 } });
        store.upsertFile(fileAt("/p/B.swift"), {});
    }
    CodeIndexStore store(dbPath);
    // Two files and one declaration: the second upsert of A.swift replaced Old and gone with New
    // instead of adding to them.
    EXPECT_EQ(store.counts(), (CodeIndexStore::Counts { 2, 1 }));
    EXPECT_EQ(store.searchSymbols("new", std::nullopt, 10), (std::vector<CodeIndexSymbol> { { "/p/A.swift", "struct", "New", 4 } }));
    EXPECT_EQ(store.listFiles(std::nullopt, std::nullopt, 10), (std::vector<CodeIndexFile> { fileAt("/p/A.swift"), fileAt("/p/B.swift") }));
    EXPECT_EQ(store.mtime("/p/A.swift"), 1'700'000'000.25);
    EXPECT_EQ(store.mtime("/p/unknown.swift"), std::nullopt);

    // An empty declaration list clears the old declarations but keeps the file's row, hence counts
    // of 2 and 0.
    store.upsertFile(fileAt("/p/A.swift"), {});
    EXPECT_EQ(store.counts(), (CodeIndexStore::Counts { 2, 0 }));
    // An empty list must delete nothing and must not be taken as "everything"; B.swift is still
    // there at the end.
    store.deletePaths({});
    store.deletePaths({ "/p/A.swift" });
    EXPECT_EQ(pathsOf(store.listFiles(std::nullopt, std::nullopt, 10)), std::vector<std::string> { "/p/B.swift" });
}

TEST(CodeIndexStoreTest, AFolderSelectsOnlyWhatLiesInsideIt)
{
    kiv::test::TempDir folder;
    CodeIndexStore store(folder.file("index.sqlite"));
    // The names are traps for an SQL LIKE pattern, where _ matches any character and % any run:
    // a_b would also match aXb, and a%c would match abc. a_bc catches a bare prefix test with no
    // slash after the folder.
    for (const auto* path : { "/r/a_b/x.swift", "/r/aXb/y.swift", "/r/a%c/z.swift", "/r/abc/w.swift", "/r/Proj/v.swift", "/r/proj/u.swift",
             "/r/a_bc/t.swift" })
        store.upsertFile(fileAt(path), { { path, "func", "f", 1 } });
    struct Case {
        std::string folder;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "/r/a_b", { "/r/a_b/x.swift" } },
        { "/r/a_b/", { "/r/a_b/x.swift" } },
        { "/r/a%c", { "/r/a%c/z.swift" } },
        // On a case-sensitive disk "Proj" and "proj" are two folders.
        { "/r/proj", { "/r/proj/u.swift" } },
    };
    for (const auto& each : cases) {
        // The two queries must follow the same folder rule, so both are held to one expected list.
        auto known = store.allKnownPathsUnder(each.folder);
        EXPECT_EQ(std::vector<std::string>(known.begin(), known.end()), each.expected) << each.folder;
        EXPECT_EQ(pathsOf(store.listFiles(each.folder, std::nullopt, 10)), each.expected) << each.folder;
    }
    store.clearUnder("/r/a_b");
    // Seven files with one declaration each, less the one in a_b, leave 6 and 6; a_bc and aXb must
    // survive.
    EXPECT_EQ(store.counts(), (CodeIndexStore::Counts { 6, 6 }));
    EXPECT_TRUE(store.allKnownPathsUnder("/r/a_b").empty());
}

TEST(CodeIndexStoreTest, ListingAndSearchFollowTheirFiltersAndOrder)
{
    kiv::test::TempDir folder;
    CodeIndexStore store(folder.file("index.sqlite"));
    store.upsertFile(fileAt("/p/src/b.ts", "ts"), {});
    store.upsertFile(fileAt("/p/src/a.swift"), { { "/p/src/a.swift", "struct", "HTTPParser", 3 }, { "/p/src/a.swift", "func", "parseAll", 9 } });
    store.upsertFile(fileAt("/p/docs/c.md", "md"), {});

    // Empty strings filter nothing, just like nullopt. Paths come back sorted, so the limit of 2
    // keeps docs/c.md and src/a.swift and cuts off src/b.ts.
    EXPECT_EQ(pathsOf(store.listFiles(std::string(), std::string(), 2)), (std::vector<std::string> { "/p/docs/c.md", "/p/src/a.swift" }));
    EXPECT_EQ(pathsOf(store.listFiles("/p/src", "ts", 10)), std::vector<std::string> { "/p/src/b.ts" });
    // Extensions match by exact case, unlike the symbol search below.
    EXPECT_TRUE(store.listFiles(std::nullopt, "TS", 10).empty());

    // The query ignores case and matches anywhere in a name, so PARSE finds HTTPParser as well as
    // parseAll.
    auto parsers = store.searchSymbols("PARSE", std::nullopt, 10);
    ASSERT_EQ(parsers.size(), 2u);
    EXPECT_EQ(parsers[0].name, "HTTPParser");
    EXPECT_EQ(parsers[1].name, "parseAll");
    EXPECT_EQ(store.searchSymbols("parse", "func", 10).size(), 1u);
    // An empty query finds nothing even with a kind given, whereas an empty filter in listFiles
    // lets everything through.
    EXPECT_TRUE(store.searchSymbols("", "func", 10).empty());
    EXPECT_EQ(store.searchSymbols("parse", std::nullopt, 1).size(), 1u);

    // The slash can only match in the directory part, so the search covers the whole path and not
    // just the last component.
    EXPECT_EQ(pathsOf(store.searchFilenames("src/", 10)), (std::vector<std::string> { "/p/src/a.swift", "/p/src/b.ts" }));
    EXPECT_TRUE(store.searchFilenames("", 10).empty());
}

TEST(CodeIndexStoreTest, AStoreThatCannotOpenAnswersEmptyAndTriesAgain)
{
    kiv::test::TempDir folder;
    // A plain file named blocker makes it impossible to create or open anything below that path.
    // The temporary stream is closed at the end of this statement, before the store is made.
    std::ofstream(folder.file("blocker")) << "a file where the folder should be";
    // Declared before the store so that lines from its very first try are collected.
    test::CodeIndexLogLines log;
    CodeIndexStore store(folder.file("blocker/index.sqlite"));
    EXPECT_FALSE(store.initializeIfNeeded());
    store.upsertFile(fileAt("/p/A.swift"), { { "/p/A.swift", "class", "A", 1 } });
    EXPECT_EQ(store.mtime("/p/A.swift"), std::nullopt);
    EXPECT_TRUE(store.listFiles(std::nullopt, std::nullopt, 10).empty());
    EXPECT_TRUE(store.searchSymbols("A", std::nullopt, 10).empty());
    EXPECT_EQ(store.counts(), (CodeIndexStore::Counts {}));
    // Each try names the file and why it cannot serve.
    const std::string failure = "[Brain.ERROR] [CodeIndex] " + folder.file("blocker/index.sqlite") + " cannot be read: ";
    // Six calls each try to open once: initializeIfNeeded, upsertFile, mtime, listFiles,
    // searchSymbols and counts. Fewer lines would mean that the store remembers a failure and
    // stops trying.
    EXPECT_EQ(std::ranges::count_if(log.lines(), [&](const std::string& line) { return line.starts_with(failure); }), 6)
        << ::testing::PrintToString(log.lines());
}

TEST(CodeIndexStoreTest, RecordsRoundTripThroughTheirJSONForms)
{
    const CodeIndexFile file = fileAt("/p/A.swift");
    EXPECT_EQ(fileFromJson(toJson(file)).value(), file);
    const CodeIndexSymbol symbol { "/p/A.swift", "enum", "Mode", 7 };
    EXPECT_EQ(symbolFromJson(toJson(symbol)).value(), symbol);
    // A record with a field missing is refused as a whole and not filled with a default.
    auto missing = toJson(file);
    missing.erase("lines");
    EXPECT_FALSE(fileFromJson(missing).has_value());
    auto wrongType = toJson(symbol);
    // A number written as a string is refused too: "7" is not converted to 7.
    wrongType["line"] = "7";
    EXPECT_FALSE(symbolFromJson(wrongType).has_value());
}

} // namespace
} // namespace kiv::codeindex
