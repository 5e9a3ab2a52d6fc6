// The static analysis gate over real bundle folders: which files are
// scanned, the C++ rules, lines and snippets counted as the report defines
// them, prebuilt files, and the report's JSON.

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivDidOdura/StaticAnalysisGate.h"
#include "KivTestSupport/GccFalsePositives.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;
using Gate = StaticAnalysisGate;

void put(const kiv::test::TempDir& bundle, const std::string& relative, std::string_view content)
{
    fs::create_directories(fs::path(bundle.file(relative)).parent_path());
    ASSERT_TRUE(base::writeFileAtomically(bundle.file(relative), content));
}

std::vector<std::string> ruleIds(const std::vector<Gate::Finding>& findings)
{
    std::vector<std::string> ids;
    for (const auto& finding : findings)
        ids.push_back(finding.ruleId + "@" + finding.file + ":" + std::to_string(finding.line));
    return ids;
}

TEST(StaticAnalysisGateTest, ScansOnlyVisibleSourceFilesOfTheBundle)
{
    kiv::test::TempDir bundle;
    const std::string spawning = "#include <QProcess>\n\nauto p = new QProcess;\n";
    put(bundle, "Sources/A.cpp", spawning);
    put(bundle, "Sources/notes.json", spawning);
    put(bundle, "Sources/notes.txt", spawning);
    put(bundle, "manifest.json", spawning);
    put(bundle, ".git/hooks/x.cpp", spawning);
    put(bundle, "Sources/.hidden.cpp", spawning);
    auto report = Gate::scan(bundle.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(ruleIds(report->findings), (std::vector<std::string> { "L1-EXEC-001@Sources/A.cpp:1", "L1-EXEC-001@Sources/A.cpp:3" }));
    EXPECT_EQ(report->bundlePath, bundle.path());
    EXPECT_TRUE(report->hasBlockers());
    EXPECT_EQ(report->blockerCount(), 2u);

    kiv::test::TempDir empty;
    auto none = Gate::scan(empty.path());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->findings.empty());
    EXPECT_FALSE(none->hasBlockers());
    EXPECT_EQ(Gate::scan(empty.file("missing")).error().description(), "Static analysis could not read bundle: " + empty.file("missing"));
}

TEST(StaticAnalysisGateTest, CppRulesFireOnTheirConstructs)
{
    struct Case {
        std::string_view source;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { "pid_t p = fork();", { "L1-EXEC-002@A.cpp:1" } },
        { "int forklift(int);", {} },
        { "execvpe(\"sh\", argv, envp); system (\"ls\");", { "L1-EXEC-003@A.cpp:1", "L1-EXEC-003@A.cpp:1" } },
        { "long r = syscall(SYS_getpid);", { "L1-EXEC-004@A.cpp:1" } },
        { "void* h = dlopen(\"x\", 0); dlsym(h, \"f\");", { "L1-DLOAD-001@A.cpp:1", "L1-DLOAD-002@A.cpp:1" } },
        { "__asm__(\"nop\");", { "L1-ASM-001@A.cpp:1" } },
        { "auto k = \"AKIAABCDEFGHIJKLMNOP\";", { "L1-CRED-001@A.cpp:1" } },
        { "auto token = \"abcdefghijklmnop\";", { "L1-CRED-003@A.cpp:1" } },
        { "auto token = \"abcdefghijklmno\";", {} },
        { "auto f = \"/etc/passwd\";", { "L1-FS-001@A.cpp:1" } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(ruleIds(Gate::scanSource("A.cpp", test.source)), test.expected) << test.source;
    EXPECT_TRUE(Gate::scanSource("A.swift", "fork();").empty()) << "only the module language's sources";
    EXPECT_TRUE(Gate::scanSource("A.cpp", "\xff\xfe fork();").empty()) << "text that is not UTF-8 yields nothing";
}

TEST(StaticAnalysisGateTest, LinesAndSnippetsAreCountedAsTheReportDefinesThem)
{
    auto afterThreeLines = Gate::scanSource("A.cpp", "a\nb\nc\nfork();");
    ASSERT_EQ(afterThreeLines.size(), 1u);
    EXPECT_EQ(afterThreeLines[0].line, 4u);
    EXPECT_EQ(afterThreeLines[0].snippet, "a b c fork();");

    // 40 UTF-16 units each side: "é" is one unit, "😀" two.
    std::string left;
    for (int i = 0; i < 29; ++i)
        left += "é";
    left += " ";
    KIV_GCC_STRING_CONCAT_BEGIN
    std::string text = "\t" + std::string(20, 'x') + left + "fork(" + "😀😀" + std::string(50, 'y');
    KIV_GCC_STRING_CONCAT_END
    auto middle = Gate::scanSource("A.cpp", text);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].snippet, std::string(10, 'x') + left + "fork(" + "😀😀" + std::string(36, 'y'));
    EXPECT_EQ(middle[0].line, 1u);
}

TEST(StaticAnalysisGateTest, PrebuiltFilesAreBlockedWholeAndFolderContentsStillScanned)
{
    kiv::test::TempDir bundle;
    put(bundle, "libfoo.a", "!<arch>");
    put(bundle, "X.DMG", "disk");
    put(bundle, "Kit.framework/Inner.cpp", "fork();");
    auto report = Gate::scan(bundle.path());
    ASSERT_TRUE(report);
    EXPECT_EQ(ruleIds(report->findings),
        (std::vector<std::string> { "L1-BIN-001@Kit.framework:0", "L1-EXEC-002@Kit.framework/Inner.cpp:1", "L1-BIN-001@X.DMG:0",
            "L1-BIN-001@libfoo.a:0" }));
    EXPECT_EQ(report->findings[2].message, "Embedded binary artifact (.dmg) — mods ship C++ source, not prebuilt blobs.");
    EXPECT_EQ(report->findings[2].snippet, "");
}

TEST(StaticAnalysisGateTest, ReportJsonRoundTripsAndTheTextSaysItIsALint)
{
    auto findings = Gate::scanSource("A.cpp", "auto t = \"Bearer abcdefghijklmnopqrstuvwxyz\";");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Gate::Severity::warn);
    Gate::Report report { .bundlePath = "/b", .findings = findings, .scannedAt = *time::parseIso8601("2026-12-16T12:00:00Z") };
    EXPECT_FALSE(report.hasBlockers());
    EXPECT_EQ(report.warningCount(), 1u);
    auto encoded = toJson(report);
    EXPECT_EQ(encoded["findings"][0]["severity"], "warn");
    for (const auto* key : { "ruleId", "severity", "file", "line", "snippet", "message" })
        EXPECT_TRUE(encoded["findings"][0].contains(key)) << key;
    EXPECT_EQ(reportFromJson(encoded), report);
    EXPECT_FALSE(severityFromRawValue("fatal"));
    EXPECT_TRUE(report.text().starts_with(Gate::Report::kHeader)) << report.text();
}

} // namespace
} // namespace kiv::didodura
