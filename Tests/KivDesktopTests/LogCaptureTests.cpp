// The log capture on the process's real descriptors 1 and 2: each test
// points them at files of its own first, so what the capture passes on can
// be read back byte for byte, and puts the test binary's own back after.

#include "KivDesktop/Chrome/LogViewerModel.h"
#include "KivDesktop/Chrome/StdStreamLogCapture.h"
#include "KivTestSupport/TempDir.h"

#include "KivBase/Files.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::desktop::test {
namespace {

using Level = StdStreamLogCapture::LogLevel;
using namespace std::string_literals;

// Descriptors 1 and 2 on two files of the test's own while it runs.
class RedirectedStreams {
public:
    // Flushing first sends text already buffered by stdio to the old outputs instead of the test's
    // files. The old descriptors are then duplicated, since dup2 closes what 1 and 2 pointed at.
    // The two opened descriptors can be closed afterwards, because 1 and 2 keep the files open.
    explicit RedirectedStreams(const std::string& folder)
        : outPath(folder + "/stdout.bin")
        , errPath(folder + "/stderr.bin")
    {
        std::fflush(stdout);
        std::fflush(stderr);
        m_savedOut = ::dup(STDOUT_FILENO);
        m_savedErr = ::dup(STDERR_FILENO);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
    }
    // Flushes while 1 and 2 still point at the files, so text printed during the test stays out of
    // the real output. The failure text is printed last, once standard output is the binary's own
    // again.
    ~RedirectedStreams()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        ::close(m_savedOut);
        ::close(m_savedErr);
        // GoogleTest reported a failure into the file; show it.
        if (::testing::Test::HasFailure())
            std::fprintf(stdout, "%s", base::readFile(outPath).value_or("").c_str());
    }
    // A copy would restore and close the same saved descriptors a second time.
    RedirectedStreams(const RedirectedStreams&) = delete;
    RedirectedStreams& operator=(const RedirectedStreams&) = delete;

    // Tells which file a descriptor points at. The number stays 1 or 2 whatever dup2 does, so the
    // inode is what shows a redirection.
    static ino_t inodeOf(int fd)
    {
        struct stat info {};
        ::fstat(fd, &info);
        return info.st_ino;
    }
    static ino_t inodeOf(const std::string& path)
    {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    }

    std::string outPath;
    std::string errPath;

private:
    int m_savedOut { -1 };
    int m_savedErr { -1 };
};

// Uses write directly, past stdio's buffer, so the bytes leave at once and in call order. A write
// may take fewer bytes than asked, hence the loop. A failed ASSERT returns from this helper alone;
// the calling test goes on.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        ASSERT_GT(written, 0);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

class LogCaptureTest : public ::testing::Test {
protected:
    // Stops the capture and runs everything it handed the main queue.
    void stopAndCollect()
    {
        // The order matters: stopping first lets the last lines reach the queue, and draining then
        // turns them into entries. Drained first, the queue would miss whatever the reader handed
        // over later.
        capture.stop();
        queue.drain();
    }

    // The order of these members is needed. They are destroyed from the last to the first: the
    // capture goes while its queue and the redirected streams still exist, the streams then
    // restore the descriptors and may read their file, and the folder goes last.
    kiv::test::TempDir folder;
    RedirectedStreams streams { folder.path() };
    ManualMainQueue queue;
    StdStreamLogCapture capture { queue };
};

// Leaves out the time of each entry, which differs from run to run, so that whole lists can be
// compared.
std::vector<std::pair<std::string, Level>> linesOf(const StdStreamLogCapture& capture)
{
    std::vector<std::pair<std::string, Level>> lines;
    for (const auto& entry : capture.entries())
        lines.emplace_back(entry.text.toStdString(), entry.level);
    return lines;
}

TEST(LogLineRulesTest, LevelsAndSubsystemsFollowTheMarksTagsAndColons)
{
    // A bracketed INFO or WARN does not set the level here; such lines stay at debug. A check mark
    // outranks the word error after it, and the words count in any case and inside longer ones, as
    // ERRORS shows.
    const std::vector<std::pair<QString, Level>> levels {
        { "[INFO] [Brain] ready", Level::debug },
        { "⚠ low disk", Level::warning },
        { "✓ done, error count 0", Level::info },
        { "All ERRORS cleared", Level::error },
        { "[WARN] [Mesh] slow peer", Level::debug },
        { "❌ failed", Level::error },
        { "FATAL: out of memory", Level::error },
    };
    for (const auto& [text, level] : levels)
        EXPECT_EQ(StdStreamLogCapture::detectLevel(text), level) << text.toStdString();

    // The brain's own lines carry the level they were written at.
    const std::vector<std::pair<QString, std::optional<Level>>> brainLines {
        { "[Brain.WARN] [ChatStream] refused", Level::warning },
        { "[Brain.ERROR] store failed", Level::error },
        { "[Brain.INFO] ready", Level::info },
        { "[Brain.DEBUG] tick", Level::debug },
        { "[Brain.warn] lower case is not the brain's", std::nullopt },
        { "[Brain.LOUD] unknown", std::nullopt },
        { " [Brain.WARN] indented", std::nullopt },
        { "[Brain.WARN", std::nullopt },
        { "[Gateway] listening", std::nullopt },
    };
    for (const auto& [line, level] : brainLines)
        EXPECT_EQ(StdStreamLogCapture::brainLineLevel(line), level) << line.toStdString();

    // A leading tag wins and is cut at its dot. The brain's level tag gives way to a complete tag
    // after it; with none, or an unclosed one, the answer is Brain. Without a tag, a single name
    // before a colon counts, after an optional check mark. Two words, a date or a blank tag give
    // Other.
    const std::vector<std::pair<QString, QString>> subsystems {
        { "[Gateway] listening on port 1984", "Gateway" },
        { "[ModuleLoader.install] ok", "ModuleLoader" },
        { "[INFO] [Brain] ready", "INFO" },
        { "[Brain.INFO] [ZuZ·Index] ZuZ initialized — 0 entries (ready)", "ZuZ·Index" },
        { "[Brain.DEBUG] [Gateway] GET /v1/health from 127.0.0.1", "Gateway" },
        { "[Brain.INFO] Brain online — gateway listening on 127.0.0.1:1984", "Brain" },
        { "[Brain.WARN] [unclosed", "Brain" },
        { "✓ MemoryIndex: loaded 12", "MemoryIndex" },
        { "Foo.Bar : x", "Foo" },
        { "a_1: y", "a_1" },
        { "Hello world: x", "Other" },
        { "2024-01-01: x", "Other" },
        { "[ ] x", "Other" },
        { "no tag here", "Other" },
        { "[unclosed: x", "Other" },
        { "   ", "Other" },
        { "⚠\uFE0F Disk: low", "Other" },
        { "fatal: disk full", "fatal" },
    };
    for (const auto& [line, subsystem] : subsystems)
        EXPECT_EQ(StdStreamLogCapture::extractSubsystem(line), subsystem) << line.toStdString();
}

TEST_F(LogCaptureTest, OneStandardErrorChunkGivesOneLevelToAllItsLines)
{
    capture.start();
    // One short write, so both lines reach the reader together. The word fatal in the second
    // raises the first to error as well, while the subsystem is still found line by line. The last
    // line has no newline and must become an entry all the same.
    writeAll(STDERR_FILENO, "starting\nfatal: disk full");
    stopAndCollect();

    EXPECT_EQ(linesOf(capture), (std::vector<std::pair<std::string, Level>> { { "starting", Level::error }, { "fatal: disk full", Level::error } }));
    ASSERT_EQ(capture.entries().size(), 2U);
    EXPECT_EQ(capture.entries()[0].subsystem, "Other");
    EXPECT_EQ(capture.entries()[1].subsystem, "fatal");
}

TEST_F(LogCaptureTest, OutputLinesAreDebugWithoutEmptyLinesAndALineSplitAcrossReadsIsOneEntry)
{
    capture.start();
    // Six bytes, the number the loop below waits for in the file. The empty line makes no entry,
    // and the carriage return is dropped from b.
    writeAll(STDOUT_FILENO, "a\n\nb\r\n");
    // The reader has passed the first write on before the second is made,
    // so the two halves arrive in two reads.
    while (base::readFile(streams.outPath).value_or("").size() < 6)
        std::this_thread::yield();
    writeAll(STDOUT_FILENO, "[Gate");
    // Ends after two of the check mark's three bytes; the third comes with the next write.
    // Decoding each read by itself would spoil the character, so bytes have to be held until their
    // line is complete.
    writeAll(STDOUT_FILENO, "way] listening \xE2\x9C");
    writeAll(STDOUT_FILENO, "\x93\n");
    // The brain's warning keeps its level; the plain line beside it does not.
    writeAll(STDOUT_FILENO, "[Brain.WARN] slow disk\nplain\n");
    stopAndCollect();

    // The check mark does not raise its line to info: on standard output the rules for marks are
    // not applied, and only the brain's own tag changes the level from debug.
    EXPECT_EQ(linesOf(capture),
        (std::vector<std::pair<std::string, Level>> { { "a", Level::debug }, { "b", Level::debug }, { "[Gateway] listening ✓", Level::debug },
            { "[Brain.WARN] slow disk", Level::warning }, { "plain", Level::debug } }));
    EXPECT_EQ(capture.entries()[2].subsystem, "Gateway");
    EXPECT_EQ(capture.entries()[3].subsystem, "Brain");
}

TEST_F(LogCaptureTest, EveryBytePassesOnUnchangedAndTheListKeepsTheNewest5000Lines)
{
    capture.start();
    // The s suffix keeps the zero bytes; a plain literal would end at the first one. The bytes FF
    // and FE are not valid UTF-8, so the file would differ if the capture passed on decoded text.
    const std::string bytes = "bad \xFF\xFE bytes\0kept\n\0after nul\n"s;
    std::string many;
    // Comes to 554,004 bytes, while a pipe on Linux holds 65,536 by default.
    for (int line = 1; line <= 5001; ++line)
        many += "line " + std::to_string(line) + " " + std::string(100, 'x') + "\n";
    // Far more than a pipe holds: the write returns only because the reader
    // keeps draining while nothing runs the main queue.
    writeAll(STDOUT_FILENO, bytes);
    writeAll(STDOUT_FILENO, many);
    stopAndCollect();

    EXPECT_EQ(base::readFile(streams.outPath).value_or(""), bytes + many);
    ASSERT_EQ(capture.entries().size(), 5000U);
    EXPECT_TRUE(capture.entries().front().text.startsWith("line 2 ")) << capture.entries().front().text.toStdString();
    EXPECT_TRUE(capture.entries().back().text.startsWith("line 5001 "));
}

TEST_F(LogCaptureTest, StopPutsTheDescriptorsBackOnceAndAStartWhileCapturingChangesNothing)
{
    auto outBefore = RedirectedStreams::inodeOf(STDOUT_FILENO);
    capture.start();
    // If a second start took effect, it would save the capture's own descriptor as the one to put
    // back, and the inode checks after the stop would fail.
    capture.start();
    EXPECT_NE(RedirectedStreams::inodeOf(STDOUT_FILENO), outBefore);
    writeAll(STDERR_FILENO, "⚠ low disk\n");
    stopAndCollect();
    stopAndCollect();

    EXPECT_EQ(RedirectedStreams::inodeOf(STDOUT_FILENO), RedirectedStreams::inodeOf(streams.outPath));
    EXPECT_EQ(RedirectedStreams::inodeOf(STDERR_FILENO), RedirectedStreams::inodeOf(streams.errPath));
    // Written after the stop, so it must go straight to the file and add no entry, even once the
    // queue is drained.
    writeAll(STDOUT_FILENO, "after stop\n");
    queue.drain();
    EXPECT_EQ(linesOf(capture), (std::vector<std::pair<std::string, Level>> { { "⚠ low disk", Level::warning } }));
    EXPECT_EQ(base::readFile(streams.errPath).value_or(""), "⚠ low disk\n");
    EXPECT_EQ(base::readFile(streams.outPath).value_or(""), "after stop\n");
}

TEST_F(LogCaptureTest, TheViewerFiltersBySubsystemThenTextAndCopiesTheVisibleLines)
{
    capture.start();
    writeAll(STDOUT_FILENO, "[Gateway] listening\n[Mesh] gateway peer\n[Brain] ready\nmesh note\n");
    stopAndCollect();

    LogViewerModel viewer(capture);
    // Sorted, not in order of arrival. The line "mesh note" has neither a tag nor a colon and so
    // counts as Other.
    EXPECT_EQ(capture.availableSubsystems(), (QStringList { "Brain", "Gateway", "Mesh", "Other" }));
    viewer.toggleSubsystem("Gateway");
    viewer.toggleSubsystem("Mesh");
    // Selected subsystems add up: one Gateway line and one Mesh line.
    EXPECT_EQ(viewer.rowCount(), 2);
    viewer.setSearchText("GATEWAY");
    // The search ignores case and reads the text of the line, so the Mesh line that mentions a
    // gateway stays too.
    EXPECT_EQ(viewer.rowCount(), 2);
    viewer.setSearchText("peer");
    ASSERT_EQ(viewer.rowCount(), 1);
    auto copied = viewer.visibleText();
    // Mesh stands twice because the copy puts the subsystem before the line's text, which still
    // has its own tag.
    EXPECT_TRUE(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\.\d\d\d] \[Mesh\] \[Mesh\] gateway peer$)").match(copied).hasMatch()) << copied.toStdString();

    viewer.setSearchText("");
    viewer.selectAllSubsystems();
    EXPECT_EQ(viewer.rowCount(), 4);
    // Four lines with three newlines: they stand between lines, not after the last.
    EXPECT_EQ(viewer.visibleText().count('\n'), 3);
    capture.clear();
    // Clearing the capture empties the viewer at once, without draining the queue.
    EXPECT_EQ(viewer.rowCount(), 0);
    EXPECT_EQ(viewer.visibleText(), "");
}

TEST(LogViewerLookTest, BadgeHuesAndTimesAreFixed)
{
    EXPECT_DOUBLE_EQ(LogViewerModel::subsystemHue(""), 341.0 / 360.0);
    EXPECT_EQ(LogViewerModel::subsystemColor("Gateway"), LogViewerModel::subsystemColor("Gateway"));
    // Parts are padded with zeros, the milliseconds to three digits: 42 becomes 042.
    EXPECT_EQ(LogViewerModel::timeText(QDateTime(QDate(2026, 5, 18), QTime(9, 5, 3, 42))), "09:05:03.042");
}

} // namespace
} // namespace kiv::desktop::test
