/*
 * Exercises file writing, reading, folder creation and name escaping against a real temporary
 * folder. Success is checked through contents and stat; failure through the text of the returned
 * error, which must name the call or path at fault.
 */
#include "KivBase/Files.h"

#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kiv;

TEST(Files, AtomicWriteReplacesWholeFileWithRequestedMode)
{
    test::TempDir dir;
    auto path = dir.file("settings.json");
    ASSERT_TRUE(base::writeFileAtomically(path, "first", 0600));
    ASSERT_TRUE(base::writeFileAtomically(path, "second, longer", 0600));
    auto contents = base::readFile(path);
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, "second, longer");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file-type bits that stat reports beside the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, AtomicWriteIntoMissingFolderFailsNamingTheCall)
{
    test::TempDir dir;
    auto result = base::writeFileAtomically(dir.file("missing/x.json"), "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("mkostemp"), std::string::npos);
}

TEST(Files, CreateDirectoriesMakesParentsAndAcceptsExisting)
{
    test::TempDir dir;
    auto nested = dir.file("a/b/c");
    ASSERT_TRUE(base::createDirectories(nested, 0700));
    // The repeated call meets a folder that already exists and must still succeed.
    ASSERT_TRUE(base::createDirectories(nested, 0700));
    struct stat info {};
    ASSERT_EQ(::stat(nested.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Files, CreateDirectoriesRefusesAFileInTheWay)
{
    test::TempDir dir;
    // A plain file stands where a parent folder is needed, so the error has to name "blocker".
    ASSERT_TRUE(base::writeFileAtomically(dir.file("blocker"), "x"));
    auto result = base::createDirectories(dir.file("blocker/child"));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("blocker"), std::string::npos);
}

TEST(Files, ReadingAMissingFileNamesThePath)
{
    auto result = base::readFile("/nonexistent/kiv/file");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("/nonexistent/kiv/file"), std::string::npos);
}

TEST(Files, SafeFileNameNeverLeavesItsFolder)
{
    struct Case {
        std::string name;
        std::string file;
    };
    // A leading dot is escaped while later ones stay: ".." becomes "%2E.", which no longer means
    // the parent folder. Slashes become "%2F", so the result is a single path component, and an
    // empty name becomes "%00" so that it still names a file.
    const Case cases[] = {
        {"ai.qavo.Kiv", "ai.qavo.Kiv"},
        {"../etc/passwd", "%2E.%2Fetc%2Fpasswd"},
        {".hidden", "%2Ehidden"},
        {"..", "%2E."},
        {"a b", "a%20b"},
        {"", "%00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::safeFileName(c.name), c.file) << c.name;
}
