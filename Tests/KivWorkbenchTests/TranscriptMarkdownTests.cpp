// A message's text cut into prose and code, prose made safe rich text, the
// header's time stamp, and the rows a streamed reply re-renders.

#include "KivWorkbench/CodeBlockParser.h"
#include "KivWorkbench/TranscriptMarkdown.h"
#include "KivWorkbench/TranscriptSegments.h"
#include "KivWorkbench/TranscriptTimeFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::workbench::test {
namespace {

using Kind = Segment::Kind;

// The language stays empty, so comparing whole segments also catches a language set on prose.
Segment prose(std::string text)
{
    return { Kind::text, {}, std::move(text) };
}
Segment code(std::string language, std::string text)
{
    return { Kind::code, std::move(language), std::move(text) };
}

TEST(CodeBlockParserTest, FencesSplitTheTextIntoProseAndCode)
{
    // Prose loses its outer white space, while code keeps its indentation and inner blank lines.
    // Blank prose and blank blocks yield no segment. A fence is three backticks at the very start
    // of a line: an indented one stays prose, and with four the extra backtick goes into the
    // language. Words after a closing fence are dropped.
    const std::vector<std::pair<std::string, std::vector<Segment>>> cases {
        { "Just words.\n", { prose("Just words.") } },
        { " \n\n  ", {} },
        { "Run this:\n```bash\nls -la\n  cd ~\n```\nDone.", { prose("Run this:"), code("bash", "ls -la\n  cd ~"), prose("Done.") } },
        // Still streaming: the open block is code to the end.
        { "See:\n```python\nprint(1)\n\nx = 2", { prose("See:"), code("python", "print(1)\n\nx = 2") } },
        { "```\n\n   \n```\nafter", { prose("after") } },
        { "  ```js\nnot code\n  ```", { prose("```js\nnot code\n  ```") } },
        { "```a\n1\n```\n\n \n```b\n2\n```", { code("a", "1"), code("b", "2") } },
        { "````c\nx\n```", { code("`c", "x") } },
        { "~~~\ntilde\n~~~", { prose("~~~\ntilde\n~~~") } },
        { "```\nx\n``` trailing words", { code("", "x") } },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CodeBlockParser::parse(text), expected) << text;
}

TEST(CodeBlockParserTest, AGrowingTextParsesAsTheWholeDoesAtEveryLength)
{
    const std::string reply = "Here is the fix:\n\n```bash\n$ make -j2\n```\nThen run the tests.\n\n"
                              "```python\nfor i in range(3):\n    print(i)\n```\n\nThat is all.";
    GrowingSegments growing;
    // Growing by one byte passes through every half-typed fence, such as "``" or "```ba", where an
    // earlier guess may have to be taken back. Length 0 and the full text are both included.
    for (std::size_t length = 0; length <= reply.size(); ++length) {
        const auto text = reply.substr(0, length);
        // Stops at the first mismatch, since the parser builds on what it kept and later lengths
        // would tell nothing new.
        ASSERT_EQ(growing.update(text), CodeBlockParser::parse(text)) << "after " << length << " bytes";
    }
    // The four are the opening prose, the bash block, the prose between and the python block.
    // "That is all." is still open to growth and so isn't counted.
    EXPECT_EQ(growing.keptCount(), 4u) << "the closed blocks and the prose between them are kept";
    // Any other change starts over.
    EXPECT_EQ(growing.update("Something else"), std::vector<Segment> { prose("Something else") });
    // The single new segment is the open tail, so nothing is kept yet.
    EXPECT_EQ(growing.keptCount(), 0u);
}

TEST(TranscriptMarkdownTest, BareCommandsAndPathsBecomeInlineCode)
{
    // A line counts when it begins with a prompt and a space, or with a path. The indentation
    // stays outside the backticks. "/etc" has no second slash and is left alone, as are paths and
    // prompts in mid-sentence. A line that already contains a backtick is not wrapped, because the
    // added pair would break up its code span.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "$ ls -la", "`$ ls -la`" },
        { "% make", "`% make`" },
        { "  ~/a/b", "  `~/a/b`" },
        { "\t/usr/local/bin", "\t`/usr/local/bin`" },
        { "/etc", "/etc" },
        { "Open /etc/hosts now", "Open /etc/hosts now" },
        { "Type $ ls here", "Type $ ls here" },
        { "$ echo `date`", "$ echo `date`" },
        { "a\n\n$ pwd\n", "a\n\n`$ pwd`\n" },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(wrapBareEvidenceLines(line), expected) << line;
}

TEST(TranscriptMarkdownTest, ModelOutputNeverBecomesMarkupAndOnlyWebAndMailLinksStayLinks)
{
    // Checks the wrapper once per case and strips it, so the table lists the inner text alone; the
    // 6 is the length of "</div>". It uses EXPECT because ASSERT can't be used in a function that
    // returns a value.
    auto body = [](const std::string& text) {
        auto html = renderInlineMarkdown(text, 12);
        const std::string open = "<div style=\"white-space:pre-wrap\">";
        EXPECT_TRUE(html.starts_with(open) && html.ends_with("</div>")) << html;
        return html.substr(open.size(), html.size() - open.size() - 6);
    };
    // The 12px follows from the size that body passes to the renderer.
    const std::string code = "<span style=\"font-family:monospace;font-size:12px\">";
    // A link with a refused scheme stays as it was typed, brackets and all, so the reader sees its
    // target. Emphasis marks are removed without adding markup, whereas headings and list marks
    // stay as text and a line break becomes a br tag. In an href, ampersands and quotes are
    // escaped, so a quote in the address can't end the attribute.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;" },
        // An image is only ever a link to it: nothing loads while the reply shows.
        { "![p](http://127.0.0.1:18185/p.png)", "!<a href=\"http://127.0.0.1:18185/p.png\">p</a>" },
        { "[a](javascript:x)", "[a](javascript:x)" },
        { "[a](JavaScript:alert(1))", "[a](JavaScript:alert(1))" },
        { "[see](https://example.com/a?b=1&c=\"2\")", "<a href=\"https://example.com/a?b=1&amp;c=&quot;2&quot;\">see</a>" },
        { "<mailto:me@example.com>", "<a href=\"mailto:me@example.com\">mailto:me@example.com</a>" },
        { "[x](file:///etc/passwd)", "[x](file:///etc/passwd)" },
        { "Use `<b>` here", "Use " + code + "&lt;b&gt;</span> here" },
        { "`` a`b ``", code + "a`b</span>" },
        { "an `open tick", "an `open tick" },
        { "**bold** and *it* and _em_", "bold and it and em" },
        { "snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4" },
        { "# Title\n- item", "# Title<br>- item" },
        { "\\*not em\\*", "*not em*" },
        { "a  b", "a  b" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(body(text), expected) << text;
    // The scheme is compared without regard to case, and a scheme with nothing after it doesn't
    // count as a link.
    EXPECT_TRUE(isOpenableLink("HTTPS://example.com"));
    EXPECT_FALSE(isOpenableLink("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableLink("https:"));
}

// Rich text's default link blue is unreadable on the dark themes' panel: a
// link takes the ink it is given, both kinds of link alike.
TEST(TranscriptMarkdownTest, LinksTakeTheInkTheyAreGiven)
{
    EXPECT_EQ(renderInlineMarkdown("[see](https://example.com) <https://a.b>", 12, "#f0f0f0"),
        "<div style=\"white-space:pre-wrap\"><a href=\"https://example.com\" style=\"color:#f0f0f0\">see</a> "
        "<a href=\"https://a.b\" style=\"color:#f0f0f0\">https://a.b</a></div>");
}

TEST(TranscriptMarkdownTest, ProseIsCutAfterEachRunOfBlankLines)
{
    // The blank lines stay with the chunk before them, so the chunks joined together give back the
    // text exactly. The views point into string literals, which outlive the comparison.
    EXPECT_EQ(proseChunks("one\n\ntwo\n\n\nthree"), (std::vector<std::string_view> { "one\n\n", "two\n\n\n", "three" }));
    EXPECT_EQ(proseChunks("single line"), (std::vector<std::string_view> { "single line" }));
}

TEST(TranscriptTimeFormatterTest, TodayYesterdayThisYearAndEarlier)
{
    // Zone and locale are fixed, so the expected strings don't depend on the machine's settings.
    const TranscriptTimeFormatter formatter(QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates));
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2025, 6, 12), QTime(18, 0), berlin);
    // The times are passed in UTC, so the formatter has to convert them back: 09:05 in Berlin is
    // 07:05 UTC in June but 08:05 in early March, before summer time.
    auto at = [&](QDate day) { return QDateTime(day, QTime(9, 5), berlin).toUTC(); };
    EXPECT_EQ(formatter.format(at(QDate(2025, 6, 12)), now).toStdString(), "09:05");
    EXPECT_EQ(formatter.format(at(QDate(2025, 6, 11)), now).toStdString(), "Yesterday 09:05");
    EXPECT_EQ(formatter.format(at(QDate(2025, 3, 4)), now).toStdString(), "Mar 4, 09:05");
    EXPECT_EQ(formatter.format(at(QDate(2024, 3, 4)), now).toStdString(), "Mar 4 2024, 09:05");
    // The day is Berlin's: 23:30 UTC on the 11th is already the 12th there.
    EXPECT_EQ(formatter.format(QDateTime(QDate(2025, 6, 11), QTime(23, 30), QTimeZone::utc()), now).toStdString(), "01:30");
}

TEST(TranscriptSegmentsTest, AStreamedReplyRendersOnlyItsTail)
{
    std::string paragraphs;
    for (int paragraph = 0; paragraph < 40; ++paragraph)
        paragraphs += "Paragraph " + std::to_string(paragraph) + " has a `code span` in it.\n\n";
    // Prose alone, and prose closed by a code block before the tail.
    for (const std::string& start : { paragraphs, paragraphs + "```cpp\nint main() {}\n```\n" }) {
        const bool withCode = start.ends_with("```\n");
        TranscriptSegments segments;
        std::string reply = start;
        segments.setText(QString::fromStdString(reply));
        // Each of the forty paragraphs is a row of its own, and the code block adds one.
        const int rows = withCode ? 41 : 40;
        ASSERT_EQ(segments.count(), rows);
        // Taken after the first setText, so the initial rendering of all the rows doesn't count
        // below.
        const auto before = segments.renderCount();
        int dataChanges = 0;
        QObject::connect(&segments, &QAbstractItemModel::dataChanged, [&] { ++dataChanges; });
        std::string words;
        for (int token = 0; token < 50; ++token) {
            reply += "word ";
            // The reply ends in a space after each token, but the shown source is trimmed, so the
            // expected words are joined without a trailing one.
            words += token == 0 ? "word" : " word";
            segments.setText(QString::fromStdString(reply));
        }
        // Each token renders the last piece of prose once; the forty
        // paragraphs and the code block are left alone, but for the last
        // paragraph of bare prose, which gains its blank line once.
        const int once = withCode ? 0 : 1;
        EXPECT_EQ(segments.renderCount() - before, 50 + once);
        ASSERT_EQ(segments.count(), rows + 1);
        // The first token inserts the new row and so changes no existing one; the other 49 each
        // change that row.
        EXPECT_EQ(dataChanges, 49 + once);
        // The row count before streaming is also the index of the row that the tokens added.
        EXPECT_EQ(segments.data(segments.index(rows), TranscriptSegments::SourceRole).toString().toStdString(), words);
        if (withCode) {
            EXPECT_EQ(segments.data(segments.index(40), TranscriptSegments::KindRole).toString(), "code");
            EXPECT_EQ(segments.data(segments.index(40), TranscriptSegments::LanguageRole).toString(), "cpp");
        }
    }
}

} // namespace
} // namespace kiv::workbench::test
