#pragma once

// The Kiv executable started as a person starts it, on a home of the test's
// own, and its window as the X server shows it: words found where tesseract
// reads them, clicked and typed into with xdotool.

#include "KivProgramRun.h"
#include "XScreen.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::desktop::test {

// The part of `shot` that windows cover: the bare root window is black.
inline QRect drawnArea(const QImage& shot)
{
    QRect drawn;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if ((shot.pixel(x, y) & 0xffffff) != 0)
                drawn |= QRect(x, y, 2, 2);
    return drawn;
}

// Grabs the X screen until `found` holds for the grab, within the hang guard.
template <typename Found>
QImage grabUntil(Found found)
{
    QImage shot;
    waitFor([&] { return found(shot = grabXScreen()); }, std::chrono::seconds(300));
    return shot;
}

// The program running from construction to destruction, what it prints on
// either stream kept; it gets SIGTERM at the end unless it ended before.
class ProgramOnX {
public:
    ProgramOnX(const kiv::test::TempDir& home, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        auto child = process::ChildProcess::spawn(programLaunch(home, freePort(), std::move(extra)));
        if (!child) {
            ADD_FAILURE() << child.error().message;
            return;
        }
        m_child = std::make_unique<process::ChildProcess>(std::move(*child));
        m_collect.timeout = std::chrono::seconds(600);
        m_collect.onOutputLine = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_said.append(line).append("\n");
        };
        m_collect.onErrorLine = m_collect.onOutputLine;
        m_exchange = std::async(std::launch::async, [this] { return process::ProcessExchange(*m_child, m_collect).run(); });
    }
    ~ProgramOnX()
    {
        if (m_exchange.valid()) {
            end();
            m_exchange.wait();
        }
    }
    ProgramOnX(const ProgramOnX&) = delete;
    ProgramOnX& operator=(const ProgramOnX&) = delete;

    bool heard(std::string_view part) const
    {
        std::lock_guard lock(m_mutex);
        return m_said.find(part) != std::string::npos;
    }
    std::string said() const
    {
        std::lock_guard lock(m_mutex);
        return m_said;
    }
    bool ended() const { return !m_exchange.valid() || m_exchange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    pid_t pid() const { return m_child ? m_child->pid() : 0; }

    // Whether its brain is online and its first frame shown, within the hang guard.
    bool shown() const
    {
        waitFor([&] { return (heard(kOnlineLine) && heard(kFirstFrameLine)) || ended(); }, std::chrono::seconds(300));
        return heard(kOnlineLine) && heard(kFirstFrameLine);
    }

    void end()
    {
        if (m_child && !std::exchange(m_ended, true))
            ::kill(m_child->pid(), SIGTERM);
    }
    // Ends it and waits for its exit.
    Expected<process::RunResult> finish()
    {
        end();
        return m_exchange.get();
    }

private:
    std::unique_ptr<process::ChildProcess> m_child;
    process::RunOptions m_collect;
    mutable std::mutex m_mutex;
    std::string m_said;
    std::future<Expected<process::RunResult>> m_exchange;
    bool m_ended { false };
};

// The message field of the window's bar, found by the word it shows while
// empty in the bar along the foot of the window, and the window's area.
struct MessageField {
    QRect field;
    QRect window;
};

inline std::optional<MessageField> messageFieldOnX(QImage& screen)
{
    std::optional<QRect> field;
    QRect window;
    screen = grabUntil([&](const QImage& shot) {
        window = drawnArea(shot);
        const QRect bar(window.x(), window.y() + window.height() * 3 / 4, window.width(), window.height() / 4);
        // The field's tooltip, shown while the pointer rests on it, speaks
        // of "a new message" above the field.
        return !shot.isNull() && (field = wordOnScreen(shot, bar, "Message", true));
    });
    if (!field)
        return std::nullopt;
    return MessageField { *field, window };
}

// How often a sentence is typed again that the field does not read whole.
inline constexpr int kTypingAttempts = 3;

// The person's sentence, typed into the message field with the X keyboard
// and sent once the field reads it: keys typed before the window holds the
// X server's focus (a moment after the click on a busy machine) go nowhere,
// so a sentence that lost some is cleared and typed again.
inline void typeIntoMessageField(const MessageField& message, const std::string& sentence)
{
    const QRect row(QPoint(message.window.left(), message.field.top() - 6), QPoint(message.window.right(), message.field.bottom() + 6));
    for (int attempt = 0; attempt < kTypingAttempts; ++attempt) {
        runXdotool({ "mousemove", "--sync", std::to_string(message.field.center().x()), std::to_string(message.field.center().y()), "click", "1" });
        runXdotool({ "key", "ctrl+a", "BackSpace" });
        runXdotool({ "type", "--delay", "20", sentence });
        std::string letters;
        // What the field shows once two readings in a row agree.
        grabUntil([&](const QImage& shot) {
            const auto before = std::exchange(letters, lettersOf(readText(shot, row.intersected(shot.rect()))));
            return letters.contains(lettersOf(sentence)) || letters == before;
        });
        if (letters.contains(lettersOf(sentence)))
            break;
    }
    runXdotool({ "key", "Return" });
}

// Where the chat opens above the bar, as wide as the bar.
inline QRect chatOnX(const MessageField& message)
{
    const int top = message.window.y() + message.window.height() / 4;
    return QRect(message.window.x() + message.window.width() / 6, top, message.window.width() * 2 / 3, message.field.top() - top);
}

// How a bar's button shows on the X screen: ink on the bar's ground (a
// faint capsule or a glyph) no lower and no taller than these, apart from
// the next by more than the gaps of a dashed empty slot.
inline constexpr int kBarBelowField = 20;
inline constexpr int kInkStep = 4;
inline constexpr int kLeastButtonHeight = 8;
inline constexpr int kMostButtonHeight = 30;
inline constexpr int kDashGap = 5;

// The buttons along the bar under the message field, left to right. The
// drawer's dotted handles at the bar's ends run taller than a button and
// are left out.
inline std::vector<QRect> barButtonsOnX(const QImage& shot, const MessageField& message)
{
    const QRect chat = chatOnX(message);
    const QRect band = QRect(QPoint(chat.left(), message.field.bottom() + kBarBelowField), QPoint(chat.right(), message.window.bottom())).intersected(shot.rect());
    const QRgb ground = dominantColourIn(shot, band);
    auto inked = [&](int x, int y) {
        const QRgb pixel = shot.pixel(x, y);
        return std::max({ std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)), std::abs(qBlue(pixel) - qBlue(ground)) }) > kInkStep;
    };
    std::vector<QRect> patches;
    for (int x = band.left(); x <= band.right(); ++x) {
        std::optional<QRect> column;
        for (int y = band.top(); y <= band.bottom(); ++y)
            if (inked(x, y))
                column = column ? *column | QRect(x, y, 1, 1) : QRect(x, y, 1, 1);
        if (!column)
            continue;
        if (!patches.empty() && x - patches.back().right() <= kDashGap)
            patches.back() |= *column;
        else
            patches.push_back(*column);
    }
    std::erase_if(patches, [](const QRect& patch) { return patch.height() < kLeastButtonHeight || patch.height() > kMostButtonHeight; });
    return patches;
}

// The drawer's handle, a faint capsule centred at the top of the bar, above
// the message field by less than this and wider than a glyph.
inline constexpr int kHandleAboveField = 50;
inline constexpr int kHandleClearOfField = 14;
inline constexpr int kHandleHalfReach = 120;
inline constexpr int kLeastHandleWidth = 30;
inline constexpr int kMostHandleWidth = 80;

inline std::optional<QRect> drawerHandleOnX(const QImage& shot, const MessageField& message)
{
    const int centre = message.window.center().x();
    const QRect reach = QRect(QPoint(centre - kHandleHalfReach, message.field.top() - kHandleAboveField),
        QPoint(centre + kHandleHalfReach, message.field.top() - kHandleClearOfField)).intersected(shot.rect());
    const QRgb ground = dominantColourIn(shot, QRect(reach.left(), reach.center().y(), reach.width(), reach.height() / 2));
    std::optional<QRect> capsule;
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        std::optional<QRect> row;
        for (int x = reach.left(); x <= reach.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (std::max({ std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)), std::abs(qBlue(pixel) - qBlue(ground)) }) > kInkStep)
                row = row ? *row | QRect(x, y, 1, 1) : QRect(x, y, 1, 1);
        }
        if (row && row->width() >= kLeastHandleWidth && row->width() <= kMostHandleWidth && std::abs(row->center().x() - centre) < kLeastHandleWidth)
            capsule = capsule ? *capsule | *row : *row;
    }
    return capsule;
}

// The transcript opened as a person opens it: the pointer taken off the
// field (whose tooltip may hide the handle) to the handle, and a click.
inline bool openTranscriptOnX(const MessageField& message)
{
    runXdotool({ "mousemove", "--sync", std::to_string(message.window.center().x()), std::to_string(message.field.top() - kHandleAboveField * 2) });
    std::optional<QRect> handle;
    grabUntil([&](const QImage& shot) { return bool(handle = drawerHandleOnX(shot, message)); });
    if (!handle)
        return false;
    runXdotool({ "mousemove", "--sync", std::to_string(handle->center().x()), std::to_string(handle->center().y()), "click", "1" });
    return true;
}

// Where a button's tooltip opens: just above it, centred on it.
inline constexpr int kTipHalfWidth = 220;
inline constexpr int kTipHeight = 40;
// Fewer letters than a tooltip's shortest word are what tesseract makes of
// the lines of the row above the bar.
inline constexpr std::size_t kLeastTipLetters = 4;

// Where `button`'s tooltip opens, below the field's word, whose foot would
// read as letters.
inline QRect tipAreaOf(const QRect& button, const MessageField& message)
{
    const int top = std::max(button.top() - kTipHeight, message.field.bottom() + 2);
    return QRect(QPoint(button.center().x() - kTipHalfWidth, top), QPoint(button.center().x() + kTipHalfWidth, button.top() - 1)).intersected(message.window);
}

// The letters of the tooltip that shows with the X pointer resting on
// `button`: they begin with `help`, or two readings in a row agree and
// differ from `last`, the tooltip of the button before, which may show a
// moment after the pointer left it.
inline std::string tipOnX(const QRect& button, const MessageField& message, std::string_view help, std::string_view last)
{
    runXdotool({ "mousemove", "--sync", std::to_string(button.center().x()), std::to_string(button.center().y()) });
    const QRect tip = tipAreaOf(button, message);
    std::string letters;
    grabUntil([&](const QImage& shot) {
        const auto before = std::exchange(letters, lettersOf(readText(shot, tip)));
        return letters.starts_with(lettersOf(help)) || (letters.size() >= kLeastTipLetters && letters == before && letters != last);
    });
    return letters;
}

// Whether `button`'s own tooltip begins with `help`: the pointer leaves the
// bar until that tooltip is gone, then rests on the button again. A slow
// screen may show the button before's tooltip while the pointer is already
// on the next.
inline bool tipConfirmedOnX(const QRect& button, const MessageField& message, std::string_view help)
{
    runXdotool({ "mousemove", "--sync", std::to_string(message.window.center().x()), std::to_string(message.window.top() + message.window.height() / 3) });
    const QRect tip = tipAreaOf(button, message);
    grabUntil([&](const QImage& shot) { return !lettersOf(readText(shot, tip)).starts_with(lettersOf(help)); });
    return tipOnX(button, message, help, "").starts_with(lettersOf(help));
}

// The bar's button whose tooltip begins with `help`, found as a person
// finds what an icon stands for: the X pointer rests on each from the left
// until its tooltip shows. What each tooltip read is added to `read`. The
// empty slots' tooltips read alike, so a search past the first of them waits
// out the hang guard at the next.
inline std::optional<QRect> barButtonOnX(const MessageField& message, std::string_view help, std::string& read)
{
    std::string last;
    const auto buttons = barButtonsOnX(grabXScreen(), message);
    for (std::size_t at = 0; at < buttons.size(); ++at) {
        const auto letters = tipOnX(buttons[at], message, help, last);
        read += letters + " | ";
        last = letters;
        // Another tooltip may name it further on ("chats echoed here").
        if (!letters.starts_with(lettersOf(help)))
            continue;
        // A tooltip that showed late may be the button before's.
        if (tipConfirmedOnX(buttons[at], message, help))
            return buttons[at];
        if (at > 0 && tipConfirmedOnX(buttons[at - 1], message, help))
            return buttons[at - 1];
        read += "(not its own) | ";
    }
    return std::nullopt;
}

} // namespace kiv::desktop::test
