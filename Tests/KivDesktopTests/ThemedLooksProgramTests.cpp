// The Kiv executable started as a person starts it, with no controls style
// named (the tests name Basic for their own windows; Qt then picks Fusion,
// its Linux default), in the white theme: Settings' switch and the Logs
// window's lines as the X server shows them, found where tesseract reads
// their words, clicked and typed into with xdotool.

#include "KivProgramRun.h"
#include "XScreen.h"

#include "KivBase/Environment.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// What a command run to its end printed; empty when it failed.
std::string outputOf(const std::string& program, std::vector<std::string> arguments)
{
    auto run = process::run({ .program = program, .arguments = std::move(arguments), .pathSearch = process::PathSearch::Yes }, { .timeout = 120s });
    return run && run->status.success() ? run->standardOutput : std::string();
}

struct ReadWords {
    std::string letters;
    QRect box;
};

// The lines of words tesseract reads in `area` of `shot`, each with the box
// it found them in, in screen pixels.
std::vector<ReadWords> linesRead(const QImage& shot, const QRect& area)
{
    std::vector<ReadWords> lines;
    std::vector<ReadWords> words;
    std::string lastLine;
    for (const auto& read : wordsRead(readableArea(shot, area), area.topLeft())) {
        const auto letters = lettersOf(read.text);
        if (letters.empty())
            continue;
        const QRect box = read.box;
        const auto& line = read.line;
        // Sparse text may put far-apart words on one line of the table.
        const bool sameRow = !lines.empty() && box.center().y() >= lines.back().box.top() && box.center().y() <= lines.back().box.bottom()
            && box.left() - lines.back().box.right() < 3 * box.height();
        // Each word is also an entry of its own: a word read whole finds its
        // own box, whatever the line around it.
        words.push_back({ letters, box });
        if (lines.empty() || line != lastLine || !sameRow) {
            lines.push_back({ letters, box });
        } else {
            lines.back().letters += letters;
            lines.back().box |= box;
        }
        lastLine = line;
    }
    words.insert(words.end(), lines.begin(), lines.end());
    return words;
}

// Where on the X screen tesseract reads `words` inside `area`, once it
// does within `limit`; what it read otherwise.
std::optional<QRect> readWhere(const QRect& area, std::string_view words, QImage* shown, std::string& read, std::chrono::milliseconds limit)
{
    std::optional<QRect> found;
    waitFor([&] {
        const auto shot = grabXScreen();
        read.clear();
        const auto entries = linesRead(shot, area);
        // A word read whole first, then a line holding the words.
        std::vector<const ReadWords*> order;
        for (const auto& entry : entries)
            if (entry.letters == lettersOf(words))
                order.push_back(&entry);
        for (const auto& entry : entries)
            order.push_back(&entry);
        for (const auto* at : order) {
            const auto& line = *at;
            read += line.letters + " | ";
            if (line.letters.find(lettersOf(words)) != std::string::npos) {
                found = line.box;
                if (shown)
                    *shown = shot;
                return true;
            }
        }
        return false;
    }, limit);
    return found;
}

std::optional<QRect> wordsOnXScreen(const QRect& area, std::string_view words, QImage* shown = nullptr)
{
    std::string read;
    const auto found = readWhere(area, words, shown, read, kWaitLimit);
    EXPECT_TRUE(found) << "\"" << words << "\" is not on the X screen; tesseract read: " << read;
    return found;
}

void clickOnScreenAt(QPoint at)
{
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1" }));
}

// The visible window named `name` with the largest area, and where it lies.
std::optional<std::pair<std::string, QRect>> windowNamed(const std::string& name)
{
    std::optional<std::pair<std::string, QRect>> largest;
    waitFor([&] {
        std::istringstream ids(outputOf("xdotool", { "search", "--onlyvisible", "--name", "^" + name + "$" }));
        for (std::string id; std::getline(ids, id);) {
            std::istringstream shell(outputOf("xdotool", { "getwindowgeometry", "--shell", id }));
            int x = 0, y = 0, width = 0, height = 0;
            for (std::string line; std::getline(shell, line);) {
                const auto equals = line.find('=');
                if (equals == std::string::npos)
                    continue;
                const auto key = line.substr(0, equals);
                int* field = key == "X" ? &x : key == "Y" ? &y : key == "WIDTH" ? &width : key == "HEIGHT" ? &height : nullptr;
                if (field)
                    *field = std::atoi(line.c_str() + equals + 1);
            }
            const QRect area(x, y, width, height);
            if (width > 100 && height > 100 && (!largest || area.width() * area.height() > largest->second.width() * largest->second.height()))
                largest = std::pair { id, area };
        }
        return largest.has_value();
    });
    return largest;
}

double relativeLuminance(QRgb pixel)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrastOf(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The first thing drawn right of `label` on its row, at least `wide`
// pixels across: the control the label names.
std::optional<QRect> controlRightOf(const QImage& shot, const QRect& label, int right, int wide)
{
    const int top = label.center().y() - 18, bottom = label.center().y() + 18;
    const double ground = relativeLuminance(shot.pixel(label.right() + 4, label.center().y()));
    auto drawn = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (contrastOf(relativeLuminance(shot.pixel(x, y)), ground) > 1.1)
                return true;
        return false;
    };
    for (int x = label.right() + 8; x < right; ++x) {
        if (!drawn(x))
            continue;
        int end = x;
        while (end + 1 < right && drawn(end + 1))
            ++end;
        if (end - x + 1 >= wide)
            return QRect(QPoint(x, top), QPoint(end, bottom));
        x = end;
    }
    return std::nullopt;
}

// The colour most of `area` shows: its ground.
QRgb commonestPixel(const QImage& shot, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
}

double contrastIn(const QImage& shot, const QRect& area)
{
    double lightest = 0, darkest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const auto l = relativeLuminance(shot.pixel(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    return contrastOf(lightest, darkest);
}

// Kiv as a child process on its own home, its output kept, ended by SIGTERM.
class StartedKiv {
public:
    StartedKiv(const kiv::test::TempDir& home, std::uint16_t port)
    {
        auto options = programLaunch(home, port, {});
        auto environment = base::environmentVariables([](std::string_view name) { return name != "QT_QUICK_CONTROLS_STYLE"; });
        for (auto& [name, value] : options.environment)
            environment.insert_or_assign(name, value);
        options.environment = std::move(environment);
        options.environmentMode = process::EnvironmentMode::Replace;
        auto child = process::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error().message;
        if (!child)
            return;
        m_child = std::make_unique<process::ChildProcess>(std::move(*child));
        m_collect.timeout = 600s;
        m_collect.onOutputLine = [this](std::string_view line) { keep(line); };
        m_collect.onErrorLine = m_collect.onOutputLine;
        m_exchange = std::async(std::launch::async, [this] { return process::ProcessExchange(*m_child, m_collect).run(); });
    }
    ~StartedKiv()
    {
        if (m_exchange.valid())
            (void)stop();
    }
    bool said(std::string_view part) const
    {
        std::lock_guard lock(m_mutex);
        return m_said.find(part) != std::string::npos;
    }
    bool ended() const { return !m_exchange.valid() || m_exchange.wait_for(0s) == std::future_status::ready; }
    std::string saidSoFar() const
    {
        std::lock_guard lock(m_mutex);
        return m_said;
    }
    process::RunResult stop()
    {
        ::kill(m_child->pid(), SIGTERM);
        auto result = m_exchange.get();
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : process::RunResult {};
    }

private:
    void keep(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_said.append(line).append("\n");
    }

    std::unique_ptr<process::ChildProcess> m_child;
    process::RunOptions m_collect;
    mutable std::mutex m_mutex;
    std::string m_said;
    std::future<Expected<process::RunResult>> m_exchange;
};

TEST(ThemedLooksProgramTest, UnderItsOwnControlsStyleTheWhiteThemesSwitchAndLogLinesReadOnTheXScreen)
{
    kiv::test::TempDir home;
    ASSERT_TRUE(defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setString(ShellAssembly::kThemeModeKey, "white"));
    const auto port = freePort();
    StartedKiv kiv(home, port);
    ASSERT_TRUE(waitFor([&] { return (kiv.said(kOnlineLine) && kiv.said(kFirstFrameLine)) || kiv.ended(); }, 300s));
    ASSERT_TRUE(kiv.said(kOnlineLine) && kiv.said(kFirstFrameLine)) << kiv.saidSoFar();
    const auto main = windowNamed("Kiv");
    ASSERT_TRUE(main) << "no Kiv window on the X screen";
    const auto& [mainID, mainArea] = *main;

    // Settings, searched for its general section, opened by a click on it.
    // The window takes its shortcuts a little after its first frame: the
    // keys are pressed again until Settings shows.
    std::optional<QRect> search;
    std::string read;
    for (int attempt = 0; attempt < 4 && !search; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowfocus", "--sync", mainID }));
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+comma" }));
        search = readWhere(mainArea, "Search settings", nullptr, read, 15s);
    }
    if (!search)
        keepXScreen(grabXScreen(), "x-screen-kiv-no-settings");
    ASSERT_TRUE(search) << "Ctrl+, opened no Settings; tesseract read: " << read << "\nKiv said: " << kiv.saidSoFar().substr(kiv.saidSoFar().size() > 3000 ? kiv.saidSoFar().size() - 3000 : 0);
    ASSERT_NO_FATAL_FAILURE(clickOnScreenAt(search->center()));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "--delay", "30", "general" }));
    // The one section the search leaves shows its header just below it.
    const auto header = wordsOnXScreen(QRect(mainArea.left(), search->bottom() + 8, mainArea.width(), 60), "GENERAL");
    ASSERT_TRUE(header);
    // Each key typed rebuilds the sections: a click while the last rebuild
    // settles can land on the one it replaces, so it is made again until
    // the section opens.
    std::optional<QRect> opened;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(clickOnScreenAt(header->center()));
        opened = readWhere(mainArea, "Launch at login", nullptr, read, 15s);
    }
    if (!opened)
        keepXScreen(grabXScreen(), "x-screen-kiv-general-closed");
    ASSERT_TRUE(opened) << "the general section did not open after clicks at " << header->center().x() << "," << header->center().y() << " (search at " << search->center().x() << "," << search->center().y() << "); tesseract read: " << read;

    // The switch beside "Launch at login", off and then on.
    std::optional<QRect> toggle;
    for (const char* state : { "off", "on" }) {
        SCOPED_TRACE(state);
        QImage shot;
        const auto label = wordsOnXScreen(mainArea, "Launch at login", &shot);
        ASSERT_TRUE(label);
        if (!toggle) {
            toggle = controlRightOf(shot, *label, mainArea.right(), 20);
            ASSERT_TRUE(toggle) << "nothing drawn right of \"Launch at login\"";
        } else {
            ASSERT_NO_FATAL_FAILURE(clickOnScreenAt(toggle->center()));
            // The knob slides over a few frames.
            double last = 0;
            waitFor([&] {
                shot = grabXScreen();
                const auto now = contrastIn(shot, *toggle);
                const bool still = now == last;
                last = now;
                return still;
            });
        }
        keepXScreen(shot, QString("x-screen-kiv-settings-switch-white-") + state);
        EXPECT_GE(contrastIn(shot, toggle->adjusted(-4, -4, 4, 4)), 3.0) << "the switch beside \"Launch at login\"";
    }
    ASSERT_NO_FATAL_FAILURE(clickOnScreenAt(toggle->center()));

    // The Logs window: a light list whose every line reads.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "windowfocus", "--sync", mainID }));
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "key", "ctrl+shift+l" }));
    const auto logs = windowNamed("Logs");
    ASSERT_TRUE(logs) << "no Logs window on the X screen";
    const auto& logsArea = logs->second;
    // Below its filter row and its subsystem chips; the text column follows
    // the fixed time, level and subsystem columns.
    const auto chips = wordsOnXScreen(QRect(logsArea.topLeft(), QSize(logsArea.width(), 100)), "Gateway");
    ASSERT_TRUE(chips);
    const QRect list(QPoint(logsArea.left() + 12, chips->bottom() + 24), QPoint(logsArea.right() - 24, logsArea.bottom() - 12));
    const QRect text(QPoint(list.left() + 242, list.top()), list.bottomRight());
    // The whole lines of the text column, each with its contrast to the ground.
    auto linesIn = [&](const QImage& shot) {
        std::vector<std::pair<int, double>> lines;
        const double ground = relativeLuminance(commonestPixel(shot, text));
        auto inked = [&](int row) {
            for (int x = text.left(); x <= text.right(); ++x)
                if (contrastOf(relativeLuminance(shot.pixel(x, row)), ground) > 1.2)
                    return true;
            return false;
        };
        for (int y = text.top(); y <= text.bottom(); ++y) {
            if (!inked(y))
                continue;
            int end = y;
            while (end + 1 <= text.bottom() && inked(end + 1))
                ++end;
            // A line cut by the list's top or bottom edge shows only part of its letters.
            if (y > text.top() && end < text.bottom())
                lines.emplace_back(y, contrastIn(shot, QRect(QPoint(text.left(), y), QPoint(text.right(), end))));
            y = end;
        }
        return lines;
    };
    QImage shot;
    std::vector<std::pair<int, double>> lines;
    EXPECT_TRUE(waitFor([&] {
        shot = grabXScreen();
        lines = linesIn(shot);
        // The start writes few lines now that its details are debug ones.
        return lines.size() >= 6;
    })) << "the list shows too few lines to judge: " << lines.size();
    keepXScreen(shot, "x-screen-kiv-logs-white");
    double sum = 0;
    for (int y = list.top(); y <= list.bottom(); ++y)
        for (int x = list.left(); x <= list.right(); ++x)
            sum += relativeLuminance(shot.pixel(x, y));
    EXPECT_GT(sum / (list.width() * list.height()), 0.7) << "the Logs list is dark in the white theme";
    for (const auto& [y, contrast] : lines)
        EXPECT_GE(contrast, 4.5) << "the log line at y=" << y;

    const auto run = kiv.stop();
    EXPECT_EQ(run.status, process::ExitStatus::exited(0));
}

} // namespace
} // namespace kiv::desktop::test
