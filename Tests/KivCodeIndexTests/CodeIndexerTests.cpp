// The indexer over real folders: what it reads, skips and forgets, the
// modification-time tolerance, its limits, and the Swift declaration scanner.

#include "KivCodeIndex/CodeIndexer.h"
#include "CodeIndexTestSupport.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv::codeindex {
namespace {

namespace fs = std::filesystem;
using test::setModified;
using test::write;
using Result = CodeIndexer::RefreshResult;



// The paths come in the store's listing order, which the tests below spell out in full. At most
// 1000 rows are read, far more than any caller here creates.
std::vector<std::string> indexedPaths(CodeIndexStore& store)
{
    std::vector<std::string> paths;
    for (const auto& file : store.listFiles(std::nullopt, std::nullopt, 1000))
        paths.push_back(file.path);
    return paths;
}

// The four counts are compared as one value, so a failure shows them together. In the refreshes
// below, scanned equals updated plus skipped; removed stands apart, since it counts rows whose
// file was not met.
struct Counters {
    int scanned, updated, skipped, removed;
    friend bool operator==(const Counters&, const Counters&) = default;
};

Counters countersOf(const Result& result)
{
    return { result.scanned, result.updated, result.skipped, result.removed };
}

// The tree and the database have separate folders, so a refresh never walks over its own index.
// The store comes last because its path is taken from the data folder.
class CodeIndexerTest : public ::testing::Test {
protected:
    Result refresh() { return CodeIndexer::refresh(tree.path(), store, CodeIndexer::Options::standard()); }

    kiv::test::TempDir tree;
    kiv::test::TempDir data;
    CodeIndexStore store { data.file("code-index/index.sqlite") };
};

TEST_F(CodeIndexerTest, ASecondRefreshOfAnUnchangedTreeReadsNothing)
{
    // The text has five newlines and so counts as 6 lines. It holds two declarations, Parser and
    // parse, which are the 2 symbols expected below.
    write(tree.file("Sources/App.swift"), "import Foundation\n\nstruct Parser {\n    func parse() {}\n}\n");
    write(tree.file("Sources/util.cpp"), "int main() {}\n");
    write(tree.file("README.md"), "");
    // Four files are written but 3 are scanned, because a Makefile has no extension the indexer
    // takes.
    write(tree.file("Makefile"), "all:\n");
    auto first = refresh();
    EXPECT_EQ(countersOf(first), (Counters { 3, 3, 0, 0 }));
    EXPECT_EQ(first.rootPath, tree.path());
    EXPECT_EQ(first.totalFiles, 3);
    EXPECT_EQ(first.totalSymbols, 2);
    EXPECT_FALSE(first.truncated);

    // Nothing was touched in between, so the three files are met again but not read.
    auto second = refresh();
    EXPECT_EQ(countersOf(second), (Counters { 3, 0, 3, 0 }));

    auto files = store.listFiles(std::nullopt, std::nullopt, 10);
    ASSERT_EQ(files.size(), 3u);
    // Rows are ordered by path: README.md comes before Sources/, and App.swift before util.cpp.
    // The empty README still counts as 1 line.
    EXPECT_EQ(files[0].path, tree.file("README.md"));
    EXPECT_EQ(files[0].lines, 1);
    EXPECT_EQ(files[1].lines, 6);
    EXPECT_EQ(files[1].parentDir, tree.file("Sources"));
    EXPECT_EQ(store.searchSymbols("Parser", std::nullopt, 10), (std::vector<CodeIndexSymbol> { { tree.file("Sources/App.swift"), "struct", "Parser", 3 } }));
    // Only Swift files are scanned for declarations.
    EXPECT_TRUE(store.searchSymbols("main", std::nullopt, 10).empty());
}

TEST_F(CodeIndexerTest, AModificationTimeMustMoveHalfASecondToBeReadAgain)
{
    const std::string path = tree.file("A.swift");
    write(path, "class A {}\n");
    ASSERT_TRUE(setModified(path, 1'700'000'000.0));
    EXPECT_EQ(refresh().updated, 1);
    // The new text is exactly as long as the old, so the size can't give the change away and only
    // the modification time decides. Writing also sets the time to now, which is why it is put
    // back afterwards.
    write(path, "class B {}\n");
    setModified(path, 1'700'000'000.4);
    EXPECT_EQ(countersOf(refresh()), (Counters { 1, 0, 1, 0 }));
    EXPECT_EQ(store.searchSymbols("B", std::nullopt, 10).size(), 0u);
    // The difference is taken from the time stored at the last read, .0, as the skipped refresh
    // did not store .4. Otherwise it would be 0.1 and the file would be skipped again. Exactly
    // half a second is enough.
    setModified(path, 1'700'000'000.5);
    EXPECT_EQ(countersOf(refresh()), (Counters { 1, 1, 0, 0 }));
    EXPECT_EQ(store.searchSymbols("B", std::nullopt, 10).size(), 1u);
}

TEST_F(CodeIndexerTest, SkippedAndHiddenFoldersAreNeverEnteredAtAnyDepth)
{
    // Skipped names apply at any depth and whatever their case, as Build shows. Names with a
    // leading dot are left out for files as well as folders.
    for (const auto* path : { "build/a.c", "node_modules/pkg/b.js", ".git/c.json", "deep/er/build/d.c", "deep/node_modules/e.js", "deep/.git/f.md",
             ".hidden/g.md", "src/.dotfile.json", "Build/h.c", "out/i.c" })
        write(tree.file(path), "x\n");
    // A name that only contains a skipped one is entered, and so is git without its dot.
    for (const auto* path : { "buildx/kept.c", "src/node_modules_backup/kept.js", "src/git/kept.md", "src/App.SWIFT" })
        write(tree.file(path), "x\n");
    refresh();
    EXPECT_EQ(indexedPaths(store), (std::vector<std::string> { tree.file("buildx/kept.c"), tree.file("src/App.SWIFT"), tree.file("src/git/kept.md"),
                                       tree.file("src/node_modules_backup/kept.js") }));
    // The extension of App.SWIFT is stored in lower case, so the filter finds it.
    EXPECT_EQ(store.listFiles(std::nullopt, "swift", 10).size(), 1u);
}

TEST_F(CodeIndexerTest, FilesAboveTheSizeCapAreNotReadAndLeaveTheIndex)
{
    // The cap is inclusive: a file of exactly 2,000,000 bytes is still read.
    write(tree.file("exact.json"), std::string(2'000'000, ' '));
    write(tree.file("over.json"), std::string(2'000'000, ' '));
    EXPECT_EQ(countersOf(refresh()), (Counters { 2, 2, 0, 0 }));
    write(tree.file("over.json"), std::string(2'000'001, ' '));
    // One byte too many and over.json is not even scanned. Its row from the first refresh goes and
    // counts as removed, while exact.json is the 1 scanned and skipped.
    EXPECT_EQ(countersOf(refresh()), (Counters { 1, 0, 1, 1 }));
    EXPECT_EQ(indexedPaths(store), std::vector<std::string> { tree.file("exact.json") });
}

TEST_F(CodeIndexerTest, ADeletedFileIsCountedAsRemovedAndOtherRootsAreKept)
{
    kiv::test::TempDir other;
    write(other.file("Other.swift"), "enum Other {}\n");
    CodeIndexer::refresh(other.path(), store, CodeIndexer::Options::standard());
    write(tree.file("a/One.swift"), "actor One {}\n");
    write(tree.file("a/Two.swift"), "protocol Two {}\n");
    refresh();
    fs::remove(tree.file("a/Two.swift"));
    auto result = refresh();
    EXPECT_EQ(countersOf(result), (Counters { 1, 0, 1, 1 }));
    // The totals cover the whole store, not just the refreshed root: One.swift and Other.swift,
    // with one declaration each. Only rows under the refreshed root may be forgotten.
    EXPECT_EQ(result.totalFiles, 2);
    EXPECT_EQ(result.totalSymbols, 2);
    EXPECT_EQ(store.searchSymbols("Two", std::nullopt, 10).size(), 0u);
}

TEST_F(CodeIndexerTest, LinksAreNeitherFollowedNorIndexed)
{
    kiv::test::TempDir outside;
    write(outside.file("Secret.swift"), "class Secret {}\n");
    // One link to a folder and one to a file. Following either would bring text from outside the
    // root into the index.
    fs::create_directory_symlink(outside.path(), tree.file("linked"));
    fs::create_symlink(outside.file("Secret.swift"), tree.file("Alias.swift"));
    write(tree.file("Own.swift"), "class Own {}\n");
    refresh();
    EXPECT_EQ(indexedPaths(store), std::vector<std::string> { tree.file("Own.swift") });
}

TEST_F(CodeIndexerTest, UnreadableTextIsStoredWithoutLinesOrDeclarations)
{
    // The bytes 0xff and 0xfe never occur in UTF-8. The file keeps its row but gets 0 lines, and
    // even the valid declaration before them is not taken.
    write(tree.file("Bad.swift"), "class Bad {}\n\xff\xfe\n");
    write(tree.file("Windows.swift"), "class A {}\r\nclass B {}\r\n");
    refresh();
    auto files = store.listFiles(std::nullopt, std::nullopt, 10);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].lines, 0);
    // A carriage return with its newline is one line end, so two of them make 3 lines and not 5.
    EXPECT_EQ(files[1].lines, 3);
    EXPECT_EQ(store.searchSymbols("Bad", std::nullopt, 10).size(), 0u);
    EXPECT_EQ(store.searchSymbols("B", "class", 10).size(), 1u);
}

TEST_F(CodeIndexerTest, ARootThatIsNotAFolderChangesNothing)
{
    write(tree.file("Kept.swift"), "class Kept {}\n");
    refresh();
    // Must be made before the refresh, because it collects only what is logged while it lives.
    test::CodeIndexLogLines log;
    auto result = CodeIndexer::refresh(tree.file("Kept.swift/"), store, CodeIndexer::Options::standard());
    EXPECT_EQ(result.rootPath, tree.file("Kept.swift"));
    EXPECT_EQ(countersOf(result), (Counters { 0, 0, 0, 0 }));
    // The counters are zero but the totals still describe the store, which shows that the earlier
    // row survived.
    EXPECT_EQ(result.totalFiles, 1);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "[Brain.ERROR] [CodeIndex] root not a directory: " + tree.file("Kept.swift") });
}

TEST_F(CodeIndexerTest, AWalkStoppedAtItsLimitForgetsNothing)
{
    for (int index = 0; index < 5; ++index)
        write(tree.file("f" + std::to_string(index) + ".md"), "x\n");
    refresh();
    fs::remove(tree.file("f0.md"));
    auto options = CodeIndexer::Options::standard();
    options.maxFiles = 2;
    auto limited = CodeIndexer::refresh(tree.path(), store, options);
    EXPECT_TRUE(limited.truncated);
    // f0.md is gone from disk, yet removed stays 0. A walk that stopped early can't tell a deleted
    // file from one it didn't reach, so dropping unseen rows would lose good ones.
    EXPECT_EQ(countersOf(limited), (Counters { 2, 0, 2, 0 }));
    options = CodeIndexer::Options::standard();
    // A duration of zero ends the walk before its first file. All 5 rows stay, although only 4
    // files are left on disk.
    options.maxDuration = {};
    auto outOfTime = CodeIndexer::refresh(tree.path(), store, options);
    EXPECT_TRUE(outOfTime.truncated);
    EXPECT_EQ(outOfTime.scanned, 0);
    EXPECT_EQ(outOfTime.totalFiles, 5);
}

TEST_F(CodeIndexerTest, TwoRefreshesAtOnceRunOneAfterTheOther)
{
    for (int index = 0; index < 50; ++index)
        write(tree.file("f" + std::to_string(index) + ".md"), "x\n");
    Result first;
    Result second;
    {
        // Both threads are joined at the closing brace, so the results are read only after both
        // refreshes have ended.
        std::jthread one([&] { first = refresh(); });
        std::jthread two([&] { second = refresh(); });
    }
    // Whichever goes first updates all 50 and the other skips them. If they overlapped, both could
    // find a file missing from the index and read it, and the sum would exceed 50.
    EXPECT_EQ(first.updated + second.updated, 50);
    EXPECT_EQ(first.skipped + second.skipped, 50);
}

TEST(SwiftScannerTest, KeywordMatchesFollowTheScannerRules)
{
    struct Case {
        std::string_view line;
        std::optional<std::pair<std::string, std::string>> symbol;
    };
    // A line gives at most one symbol, and words may stand before the keyword, even in a comment.
    // The keyword must be a whole word followed by white space and a name. "class func" therefore
    // names a class "func", "==" is no name, and "enum(x)" spoils the line because the later enum
    // isn't tried. A name ends at the first byte outside ASCII, which cuts the accented one to
    // "Caf".
    const std::vector<Case> cases {
        { "extension Foo where T: Bar {", std::pair { "extension", "Foo" } },
        { "public final class Cache<Key: Hashable>: NSObject {", std::pair { "class", "Cache" } },
        { "struct Point { func length() -> Double }", std::pair { "struct", "Point" } },
        { "class func make() -> Self", std::pair { "class", "func" } },
        { "static func == (lhs: A, rhs: A) -> Bool", std::nullopt },
        { "override func viewDidLoad() {", std::pair { "func", "viewDidLoad" } },
        { "subclassing enumerate functional", std::nullopt },
        { "let kind = class", std::nullopt },
        { "enum(x) enum Later", std::nullopt },
        { "// the protocol Thing is old", std::pair { "protocol", "Thing" } },
        { "actor\tWorker {", std::pair { "actor", "Worker" } },
        { "struct Caf\xc3\xa9 {", std::pair { "struct", "Caf" } },
    };
    for (const auto& each : cases) {
        auto symbols = CodeIndexer::extractSwiftSymbols(each.line, "/p/A.swift");
        if (!each.symbol) {
            EXPECT_TRUE(symbols.empty()) << each.line;
            continue;
        }
        ASSERT_EQ(symbols.size(), 1u) << each.line;
        EXPECT_EQ(symbols[0].kind, each.symbol->first) << each.line;
        EXPECT_EQ(symbols[0].name, each.symbol->second) << each.line;
    }
    // A keyword that fills the line has no name after it, and a line shorter than the keyword must
    // not be read past its end.
    EXPECT_EQ(CodeIndexer::matchKeyword("class", "class"), std::nullopt);
    EXPECT_EQ(CodeIndexer::matchKeyword("cl", "class"), std::nullopt);
}

TEST(SwiftScannerTest, LineNumbersCountEmptyLines)
{
    auto symbols = CodeIndexer::extractSwiftSymbols("\n\n  struct Third {\n}\nfunc fifth() {}", "/p/A.swift");
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0], (CodeIndexSymbol { "/p/A.swift", "struct", "Third", 3 }));
    EXPECT_EQ(symbols[1].line, 5);
}

} // namespace
} // namespace kiv::codeindex
