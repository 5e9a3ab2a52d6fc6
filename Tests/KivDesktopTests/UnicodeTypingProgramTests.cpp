// The Kiv executable as a person starts it on a fresh home: Japanese and an
// emoji typed into the message row with the X keyboard show on the X screen
// as those characters. A font the machine lacks draws each as a hollow box in
// the text's own colour: tesseract's Japanese reading finds no 日本語 in boxes,
// and a box is never the colour emoji's yellow.

#include "ProgramOnX.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kTyped = "日本語 🙂";
constexpr std::string_view kJapanese = "日本語";
// The emoji's face: far more pixels of it than a glyph's antialiased edge
// could put in the theme's colours.
constexpr int kLeastYellowPixels = 40;
// How far right of the field's placeholder word the typed text may reach,
// in heights of that word.
constexpr int kTextReach = 14;

bool yellow(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 140 && qBlue(pixel) < 90 && qRed(pixel) - qBlue(pixel) > 120;
}

int yellowPixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += yellow(shot.pixel(x, y)) ? 1 : 0;
    return count;
}

// What tesseract reads in `area` as one line of Japanese, without the
// spaces it puts between the characters.
std::string japaneseRead(const QImage& shot, const QRect& area)
{
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/row.png";
    if (!readableArea(shot, area).save(QString::fromStdString(path)))
        return {};
    auto read = process::run(tesseractReading(path, { "-l", "jpn", "--psm", "7" }), { .timeout = std::chrono::seconds(120) });
    EXPECT_TRUE(read && read->status.success()) << "tesseract with its Japanese data (./kiv.sh test installs tesseract-ocr-jpn) could not read the row: "
                                                << (read ? read->standardError : read.error().message);
    if (!read)
        return {};
    std::string letters;
    for (char c : read->standardOutput)
        if (c != ' ' && c != '\n')
            letters.push_back(c);
    return letters;
}

TEST(UnicodeTypingProgramTest, JapaneseAndAnEmojiTypedInTheMessageRowShowAsThoseCharacters)
{
    kiv::test::TempDir home;
    ProgramOnX program(home);
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    if (!message)
        keepXScreen(screen, "unicode-typing-no-message-field");
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    const QRect text(QPoint(message->field.left() - 4, message->field.top() - 6),
        QPoint(message->field.left() + message->field.height() * kTextReach, message->field.bottom() + 6));
    ASSERT_EQ(yellowPixels(screen, text), 0) << "the empty row already shows the emoji's yellow";

    std::string read;
    int emoji = 0;
    // Each character is typed once the row shows the one before it, read
    // back from the screen: the Japanese as tesseract reads it, the emoji by
    // its yellow. Keys typed before the window holds the X focus go nowhere:
    // a row that did not take the text whole is cleared and typed again.
    const auto points = codePointsOf(kTyped);
    auto shows = [&](std::size_t count) {
        screen = grabXScreen();
        if (screen.isNull() || program.ended())
            return program.ended();
        std::string japanese;
        bool wantsEmoji = false;
        for (std::size_t at = 0; at < count; ++at) {
            wantsEmoji |= points[at].first > 0xFFFF;
            if (points[at].first > 0x7F && points[at].first <= 0xFFFF)
                japanese += points[at].second;
        }
        read = japaneseRead(screen, text);
        emoji = yellowPixels(screen, text);
        return read.contains(japanese) && (!wantsEmoji || emoji >= kLeastYellowPixels);
    };
    std::string typed;
    for (int attempt = 0; attempt < kTypingAttempts; ++attempt) {
        runXdotool({ "mousemove", "--sync", std::to_string(message->field.center().x()), std::to_string(message->field.center().y()), "click", "1" });
        runXdotool({ "key", "ctrl+a", "BackSpace" });
        typed = typeOnXReadingBack(kTyped, shows, std::chrono::seconds(20));
        if (typed.empty() || program.ended())
            break;
    }
    EXPECT_EQ(typed, "");
    keepXScreen(screen, "unicode-typing");
    EXPECT_TRUE(read.contains(kJapanese)) << "tesseract read \"" << read << "\" where 日本語 was typed";
    EXPECT_GE(emoji, kLeastYellowPixels) << "the emoji shows no colour: a missing emoji font draws a box";
}

} // namespace
} // namespace kiv::desktop::test
