// Private temporary files on the real temporary directory.

#include "KivShell/SecureTempFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace kiv::shell {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(SecureTempFileTest, CreateMakesAnEmptyOwnerOnlyFileWithThePrefixAndExtension)
{
    UmaskScope umask(022);
    auto first = SecureTempFile::create("report", "json");
    auto second = SecureTempFile::create("report", "json");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    fs::path path(*first);
    EXPECT_TRUE(fs::equivalent(path.parent_path(), fs::temp_directory_path())) << *first;
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("report_[A-Za-z0-9]{6}\\.json"))) << *first;
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(modeOf(*first), 0600u);
    auto bare = SecureTempFile::create("plain", "");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->ends_with(".")) << *bare;
    for (const auto& made : { *first, *second, *bare })
        fs::remove(made);
}

TEST(SecureTempFileTest, WrittenTextKeepsItsBytesAndTheOwnerOnlyMode)
{
    UmaskScope umask(022);
    auto written = SecureTempFile::writeString("h\xc3\xa9llo", "note", "txt");
    ASSERT_TRUE(written);
    EXPECT_EQ(contentOf(*written), "h\xc3\xa9llo");
    EXPECT_EQ(fs::file_size(*written), 6u);
    EXPECT_EQ(modeOf(*written), 0600u);
    EXPECT_TRUE(written->ends_with(".txt"));
    fs::remove(*written);

    auto data = SecureTempFile::writeData(std::string("a\0b", 3), "blob", "bin");
    ASSERT_TRUE(data);
    EXPECT_EQ(contentOf(*data), std::string("a\0b", 3));
    fs::remove(*data);
}

TEST(SecureTempFileTest, FailuresLeaveNoFile)
{
    EXPECT_FALSE(SecureTempFile::writeString("bad \xff text", "bad", "txt"));
    EXPECT_FALSE(SecureTempFile::create("missing-folder/x", "txt"));
}

} // namespace
} // namespace kiv::shell
