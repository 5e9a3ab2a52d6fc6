// The Kiv executable as a person starts it, its local model server a
// stand-in that answers as Ollama does for a model it does not have: the
// person's question typed into the window's message field with the X
// keyboard, and the failed reply read off the X screen.

#include "KivProgramRun.h"
#include "XScreen.h"

#include "KivTestSupport/LoopbackRelay.h"
#include "KivTestSupport/OllamaStandIn.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kModel = "gemma4:26b";

// Where tesseract reads `word` in `area` of `shot`, in screen pixels. The
// area is read as dark text on a light ground at twice its size, as
// readText reads it.
std::optional<QRect> wordOnScreen(const QImage& shot, const QRect& area, std::string_view word)
{
    auto part = shot.copy(area).convertToFormat(QImage::Format_Grayscale8);
    part.invertPixels();
    part = part.scaled(part.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    kiv::test::TempDir folder;
    const auto path = folder.path() + "/area.png";
    if (!part.save(QString::fromStdString(path)))
        return std::nullopt;
    auto read = process::run({ .program = "tesseract", .arguments = { path, "stdout", "--psm", "11", "tsv" }, .pathSearch = process::PathSearch::Yes },
        { .timeout = std::chrono::seconds(120) });
    if (!read || !read->status.success())
        return std::nullopt;
    // level page block paragraph line word left top width height confidence text
    std::istringstream rows(read->standardOutput);
    std::string row;
    while (std::getline(rows, row)) {
        std::istringstream cells(row);
        std::vector<std::string> cell;
        for (std::string value; std::getline(cells, value, '\t');)
            cell.push_back(value);
        if (cell.size() == 12 && lettersOf(cell[11]) == lettersOf(word))
            return QRect(area.x() + std::stoi(cell[6]) / 2, area.y() + std::stoi(cell[7]) / 2, std::stoi(cell[8]) / 2, std::stoi(cell[9]) / 2);
    }
    return std::nullopt;
}

// The part of `shot` that windows cover: the bare root window is black.
QRect drawnArea(const QImage& shot)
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

TEST(FailedReplyProgramTest, AModelOllamaDoesNotHaveIsAFailedReplyOnScreenNamingTheModelAndItsDownload)
{
    kiv::test::TestHttpServer ollama;
    ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kModel) }));
    ollama.reply("POST", "/api/chat", kiv::test::ollama::errorReply(404, "model 'gemma4:26b' not found"));
    kiv::test::LoopbackRelay modelServer(11434, ollama.port());
    ASSERT_TRUE(modelServer.listening()) << "127.0.0.1:11434, the local model server's port, is taken on this machine";

    kiv::test::TempDir home;
    auto child = process::ChildProcess::spawn(programLaunch(home, freePort(), {}));
    ASSERT_TRUE(child) << child.error().message;
    std::mutex mutex;
    std::string said;
    process::RunOptions collect;
    collect.timeout = std::chrono::seconds(600);
    collect.onOutputLine = [&](std::string_view line) {
        std::lock_guard lock(mutex);
        said.append(line).append("\n");
    };
    collect.onErrorLine = collect.onOutputLine;
    auto exchange = std::async(std::launch::async, [&] { return process::ProcessExchange(*child, collect).run(); });
    auto heard = [&](std::string_view part) {
        std::lock_guard lock(mutex);
        return said.find(part) != std::string::npos;
    };
    auto ended = [&] { return exchange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(waitFor([&] { return (heard(kOnlineLine) && heard(kFirstFrameLine)) || ended(); }, std::chrono::seconds(300)));
    ASSERT_TRUE(heard(kOnlineLine) && heard(kFirstFrameLine)) << said;

    // Whatever happens, the program does not outlive the test.
    struct Ending {
        pid_t pid;
        ~Ending()
        {
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    } ending { child->pid() };

    // The message field, found by the word it shows while empty, in the
    // bar along the foot of the window.
    std::optional<QRect> field;
    QRect window;
    auto screen = grabUntil([&](const QImage& shot) {
        window = drawnArea(shot);
        const QRect bar(window.x(), window.y() + window.height() * 3 / 4, window.width(), window.height() / 4);
        return !shot.isNull() && (field = wordOnScreen(shot, bar, "Message"));
    });
    if (!field)
        keepXScreen(screen, "failed-reply-no-message-field");
    ASSERT_TRUE(field) << "no message field on the X screen; tesseract read: " << readText(screen, screen.rect()) << "\nthe program said:\n" << said;
    runXdotool({ "mousemove", "--sync", std::to_string(field->center().x()), std::to_string(field->center().y()), "click", "1" });
    runXdotool({ "type", "--delay", "20", "What is the capital of Spain?" });
    runXdotool({ "key", "Return" });

    // The reply, where the chat opens above the bar, as wide as the bar.
    const int chatTop = window.y() + window.height() / 4;
    const QRect chat(window.x() + window.width() / 6, chatTop, window.width() * 2 / 3, field->top() - chatTop);
    std::string read;
    screen = grabUntil([&](const QImage& shot) {
        read = readText(shot, chat.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("ollama pull gemma4:26b")) || ended();
    });
    keepXScreen(screen, "failed-reply-model-not-found");
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("What is the capital of Spain?"))) << read;
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Ollama says: model 'gemma4:26b' not found."))) << read;
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("Download the model with ollama pull gemma4:26b, then try again."))) << read;

    ::kill(std::exchange(ending.pid, -1), SIGTERM);
    auto run = exchange.get();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(0)) << said;
}

} // namespace
} // namespace kiv::desktop::test
