/*
 * Checks how a disclosure text with title, subhead and body headings is parsed into an intro,
 * sections and a closing note. parse gives no value for an unusable text, and fromFile turns that,
 * a file that is absent or one that is too long into the built-in wording. The helper builds a
 * whole file around a body, so most cases vary the body alone.
 */
#include "KivOnboarding/StraightUpContent.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::onboarding {
namespace {

// A whole file with the body given.
std::string disclosureFile(const std::string& body, const std::string& title = "**Straight Up**", const std::string& subhead = "Honest.")
{
    return "## Title\n" + title + "\n\n## Subhead\n" + subhead + "\n\n## Body\n" + body;
}

TEST(StraightUpContentTest, FilesWithoutTwoBodyParagraphsOrWithWindowsLineEndsGiveTheBuiltInText)
{
    EXPECT_FALSE(StraightUpContent::parse(disclosureFile("Only one paragraph\nover two lines.\n")));
    // Two good paragraphs do not help here: the subhead heading is absent, and the file is
    // refused.
    EXPECT_FALSE(StraightUpContent::parse("## Title\nT\n## Body\nOne.\n\nTwo.\n"));
    std::string crlf = disclosureFile("One.\n\nTwo.\n");
    // After the insertion the line feed stands one place further on, so the search resumes at at +
    // 2; from at + 1 it would find the same line feed for ever.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    EXPECT_FALSE(StraightUpContent::parse(crlf));
    // In turn: no file, a single paragraph, and a body that alone exceeds the size limit although
    // its two paragraphs would parse.
    for (const auto& unusable : { std::optional<std::string>(), std::optional(disclosureFile("One only.")),
             std::optional(disclosureFile("One.\n\n" + std::string(StraightUpContent::kMaxFileBytes, 'x'))) })
        EXPECT_TRUE(StraightUpContent::fromFile(unusable).sameWording(StraightUpContent::fallback()));
}

TEST(StraightUpContentTest, HeadingsTitleAndTheBodyEnd)
{
    // Headings match in any case and with extra spaces, but need a space after the marks, so the
    // first body line is no heading. The title loses its asterisks and the subhead keeps them; of
    // both, the first line counts. A rule line ends the body.
    auto content = StraightUpContent::parse("---\n##  TITLE  \n**Straight Up**\nignored\n## Subhead\n**kept**\n##Body\n## body\n"
                                            "First\nline.\n\nSecond.\n\nThird.\n---\n\nAfter the end.\n");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Straight Up");
    EXPECT_EQ(content->subhead, "**kept**");
    // Three paragraphs make an intro of two and one section; with two, below, the intro takes one,
    // so that a section remains.
    EXPECT_EQ(content->intro.body, "First line.\n\nSecond.");
    ASSERT_EQ(content->sections.size(), 1u);
    EXPECT_EQ(content->sections[0].body, "Third.");

    auto two = StraightUpContent::parse(disclosureFile("First.\n\nSecond."));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->intro.body, "First.");
    ASSERT_EQ(two->sections.size(), 1u);
    EXPECT_EQ(two->sections[0].body, "Second.");
}

TEST(StraightUpContentTest, SectionsTakeTheirLeadLinkAndNote)
{
    auto content = StraightUpContent::parse(disclosureFile("Intro.\n\nMore intro.\n\n"
                                                           "**ElevenLabs — the voices.** Text goes out. [Their privacy policy →](https://elevenlabs.io/privacy)\n\n"
                                                           "**Unclosed lead stays. [bad](not an address)\n\n"
                                                           "*(The closing note.)*\n"));
    ASSERT_TRUE(content);
    ASSERT_EQ(content->sections.size(), 2u);
    const auto& voices = content->sections[0];
    EXPECT_EQ(voices.lead, "ElevenLabs — the voices.");
    EXPECT_EQ(voices.body, "Text goes out.");
    ASSERT_TRUE(voices.link);
    // The arrow in the source belongs to neither the label nor the address.
    EXPECT_EQ(voices.link->label, "Their privacy policy");
    EXPECT_EQ(voices.link->url, "https://elevenlabs.io/privacy");
    const auto& unclosed = content->sections[1];
    EXPECT_FALSE(unclosed.lead);
    // A lead without closing asterisks stays in the body as written, while the link with the
    // unusable address is cut out and yields no link.
    EXPECT_EQ(unclosed.body, "**Unclosed lead stays.");
    EXPECT_FALSE(unclosed.link);
    // The starred, bracketed last paragraph becomes the note without its marks and is not counted
    // as a section.
    EXPECT_EQ(content->italicNote, "The closing note.");
    EXPECT_NE(voices.id, unclosed.id);
}

} // namespace
} // namespace kiv::onboarding
