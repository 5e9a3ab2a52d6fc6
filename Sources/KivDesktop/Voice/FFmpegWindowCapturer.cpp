/*
 * Records a screen area by running ffmpeg as a child process and supervising it until its file is
 * finished or removed. start() spawns the child on a background thread, gives it a Session whose
 * runner thread drains its output, and waits for the first progress line or an early end. The
 * runner and the callers meet in flags guarded by the session's mutex and signalled through one
 * condition variable. stop() takes the session away and finishes it in the background; the
 * destructor finishes one still held on the calling thread.
 */
#include "KivDesktop/Voice/FFmpegWindowCapturer.h"

#include "KivBrain/FFmpegLauncher.h"
#include "KivProcess/ChildProcess.h"

#include <fmt/format.h>

#include <QGuiApplication>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kiv::desktop {

namespace {

constexpr std::size_t kErrorTailBytes = 2000;

// "-progress pipe:1" sends the progress lines that run() watches for to standard output, and
// "-loglevel error" keeps standard error to what failureText() should quote. An area of 1280 by
// 720 at 10,20 on display ":0" gives the size "1280x720" and the input ":0+10,20".
std::vector<std::string> ffmpegArguments(const CaptureRequest& request, const std::string& display)
{
    const auto& area = request.area;
    return { "-hide_banner", "-nostats", "-loglevel", "error", "-progress", "pipe:1", "-f", "x11grab", "-draw_mouse",
        request.showCursor ? "1" : "0", "-framerate", std::to_string(FFmpegWindowCapturer::kFrameRate), "-video_size",
        fmt::format("{}x{}", area.width, area.height), "-i", fmt::format("{}+{},{}", display, area.x, area.y), "-an", "-c:v", "libx264",
        "-preset", "veryfast", "-pix_fmt", "yuv420p", "-y", request.outputPath };
}

} // namespace

// One ffmpeg run: the child, the thread that drains it until it ends, and
// what that thread has seen. The child and its runner belong to the runner
// thread; the rest is guarded by the mutex.
struct FFmpegWindowCapturer::Session {
    std::mutex mutex;
    std::condition_variable changed;
    // Set at the first progress line and never reset, so after the end it still tells whether
    // recording had begun.
    bool writing { false };
    bool ended { false };
    // Set by finish() before it asks ffmpeg to end, so the runner doesn't report a requested end
    // as a failure.
    bool stopping { false };
    std::optional<process::ExitStatus> status;
    std::string errorTail;
    std::optional<Error> runError;
    // Our end of the child's standard input, where "q" goes.
    base::FileDescriptor input;
    // Signals reach the child through its pidfd, which names that process
    // and no later one with the same id; -1 without pidfds.
    int pidfd { -1 };
    std::stop_source kill;
    std::optional<process::ChildProcess> child;
    OutputFailed outputFailed;
    // The file ffmpeg writes; an MP4 it did not finish has no index and
    // plays nowhere, so it goes rather than sit in the videos folder.
    std::string outputPath;
    // Declared last, so it is destroyed first and joined while the members its thread uses still
    // exist.
    std::jthread runner;

    // Never leaves ffmpeg running, nor the runner waiting for it.
    ~Session()
    {
        // finish() joins the runner, so a joinable one means it hasn't completed yet. Without this
        // test a second finish() would find the run ended, take that for a failure and delete the
        // good file.
        if (runner.joinable())
            (void)finish();
    }

    // Called with the mutex held.
    std::string failureText() const
    {
        if (runError)
            return runError->message;
        auto tail = errorTail.empty() ? std::string("no message") : errorTail;
        if (!status)
            return tail;
        return status->kind == process::ExitStatus::Kind::Signaled ? fmt::format("ffmpeg was ended by signal {}: {}", status->code, tail)
                                                                   : fmt::format("ffmpeg exited with status {}: {}", status->code, tail);
    }

    void run(MainQueue& mainQueue)
    {
        process::RunOptions options;
        options.stopToken = kill.get_token();
        options.terminateGrace = kFinishGrace;
        options.outputLimit = 64 * 1024;
        options.onOutputLine = [this](std::string_view line) {
            // ffmpeg closes each block of its progress report with a "progress=" line, so the
            // first one is taken as the sign that recording runs.
            if (!line.starts_with("progress="))
                return;
            std::lock_guard lock(mutex);
            if (!writing) {
                writing = true;
                changed.notify_all();
            }
        };
        options.onErrorLine = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            if (!errorTail.empty())
                errorTail += ' ';
            errorTail += line;
            // Drops the oldest bytes, since the last messages tell most about the end: at 2100
            // bytes the first 100 go.
            if (errorTail.size() > kErrorTailBytes)
                errorTail.erase(0, errorTail.size() - kErrorTailBytes);
        };
        // Blocks until the child has ended, and runs without the mutex because the line callbacks
        // above take it.
        auto result = child->collect(options);
        std::unique_lock lock(mutex);
        ended = true;
        if (result)
            status = result->status;
        else
            runError = result.error();
        // An end before the first progress line is left to start(), which is still waiting and
        // reports it itself.
        bool unexpected = writing && !stopping;
        auto text = failureText();
        changed.notify_all();
        auto failed = outputFailed;
        lock.unlock();
        // The posted call holds copies of the callback and the text, not the session, which may be
        // gone when the main queue gets to it.
        if (unexpected && failed)
            mainQueue.post([failed, text] { failed(Error { text }); });
    }

    // Waits until ffmpeg ends or `limit` passes; answers whether it ended.
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }

    // "q", then SIGINT, then the runner's SIGTERM and SIGKILL; answers
    // whether ffmpeg finished the file itself.
    Expected<void> finish()
    {
        {
            std::unique_lock lock(mutex);
            stopping = true;
            // An end before any stop was asked for counts as a failure whatever the exit status,
            // and the file is removed.
            if (ended) {
                lock.unlock();
                if (runner.joinable())
                    runner.join();
                lock.lock();
                removeUnfinishedOutput();
                return std::unexpected(Error { failureText() });
            }
        }
        // A child that has just gone makes send() fail; without MSG_NOSIGNAL the SIGPIPE could end
        // the whole program.
        if (input.valid())
            (void)::send(input.get(), "q", 1, MSG_NOSIGNAL);
        bool interrupted = false;
        // Without a pidfd the SIGINT is skipped, but the second wait still runs. The waits add up
        // to 5 s after "q", 5 s more, then up to 10 s for the runner's kill, about 20 s in all.
        if (!waitForEnd(kFinishGrace) && pidfd >= 0) {
            interrupted = true;
            (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGINT, nullptr, 0);
        }
        if (!waitForEnd(kFinishGrace)) {
            kill.request_stop();
            (void)waitForEnd(2 * kFinishGrace);
        }
        if (runner.joinable())
            runner.join();
        std::lock_guard lock(mutex);
        // ffmpeg answers SIGINT by finishing the file and exiting with 255.
        bool clean = status && status->kind == process::ExitStatus::Kind::Exited
            && (status->code == 0 || (interrupted && status->code == 255));
        // Status 255 passes only if SIGINT was sent here; an ffmpeg that exits with 255 by itself
        // has failed.
        if (clean)
            return {};
        removeUnfinishedOutput();
        return std::unexpected(Error { failureText() });
    }

    void removeUnfinishedOutput() const
    {
        std::error_code ignored;
        if (!outputPath.empty())
            std::filesystem::remove(outputPath, ignored);
    }
};

FFmpegWindowCapturer::FFmpegWindowCapturer(std::shared_ptr<brain::FFmpegLauncher> ffmpeg, std::string display, MainQueue& mainQueue)
    : m_ffmpeg(std::move(ffmpeg))
    , m_display(std::move(display))
    , m_mainQueue(mainQueue)
    , m_work(mainQueue)
{
}

// Can block for the whole chain of waits in finish(). After stop() there is no session here, as
// the background job owns it.
FFmpegWindowCapturer::~FFmpegWindowCapturer()
{
    if (m_session)
        (void)m_session->finish();
}

// x11grab reads an X11 display, so Qt must be running on its xcb platform; under Wayland's own
// platform plugin this answers false.
bool FFmpegWindowCapturer::isAvailable() const
{
    return !m_display.empty() && QGuiApplication::platformName() == QLatin1String("xcb");
}

void FFmpegWindowCapturer::start(CaptureRequest request, Started started, OutputFailed outputFailed)
{
    using Answer = std::pair<std::shared_ptr<Session>, std::expected<void, CaptureStartError>>;
    // The background half works from copies and the queue and doesn't touch this object; the
    // session is stored only in the completion half.
    m_work.run(
        [ffmpeg = m_ffmpeg, display = m_display, request = std::move(request), outputFailed = std::move(outputFailed),
            &queue = m_mainQueue]() -> Answer {
            auto program = ffmpeg ? ffmpeg->resolveBinary() : std::nullopt;
            if (!program)
                return { nullptr, std::unexpected(CaptureStartError { CaptureStartError::Kind::unavailable, std::string(kRecordingUnavailable) }) };
            // A socket pair and not a pipe, because send() with MSG_NOSIGNAL works only on
            // sockets. Close-on-exec keeps our end from leaking into child processes.
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return { nullptr,
                    std::unexpected(CaptureStartError { CaptureStartError::Kind::failed, systemError("socketpair", "ffmpeg's input").message }) };
            base::FileDescriptor ours(ends[0]);
            base::FileDescriptor theirs(ends[1]);
            process::SpawnOptions spawn;
            spawn.program = *program;
            spawn.arguments = ffmpegArguments(request, display);
            spawn.input = process::InputMode::Descriptor;
            spawn.inputDescriptor = theirs.get();
            auto child = process::ChildProcess::spawn(spawn);
            if (!child)
                return { nullptr, std::unexpected(CaptureStartError { CaptureStartError::Kind::failed, child.error().message }) };
            // The child has its own copy by now; with ours closed, its exit leaves the other end
            // without a holder and a later send() fails.
            theirs.reset();
            auto session = std::make_shared<Session>();
            session->input = std::move(ours);
            session->pidfd = child->exitDescriptor();
            session->child = std::move(*child);
            session->outputFailed = outputFailed;
            session->outputPath = request.outputPath;
            // The thread gets a raw pointer: a shared one could make it the last owner, and the
            // session's destructor would then join its own thread. The pointer stays valid because
            // that destructor joins first.
            session->runner = std::jthread([session = session.get(), &queue] { session->run(queue); });
            std::unique_lock lock(session->mutex);
            session->changed.wait_for(lock, kStartLimit, [&] { return session->writing || session->ended; });
            if (session->writing && !session->ended)
                return { session, {} };
            // The text is taken before finish(), whose signals would change the status it reports.
            // The lock must go too, as finish() takes the same mutex.
            auto text = session->ended ? session->failureText() : fmt::format("ffmpeg wrote no frame within {} s", kStartLimit.count());
            lock.unlock();
            (void)session->finish();
            return { nullptr, std::unexpected(CaptureStartError { CaptureStartError::Kind::failed, text }) };
        },
        [this, started = std::move(started)](Answer answer) {
            m_session = std::move(answer.first);
            started(std::move(answer.second));
        });
}

void FFmpegWindowCapturer::stop(Stopped stopped)
{
    // Taking the session out first makes a second stop() find none and answer success at once, and
    // keeps finish() from running twice.
    auto session = std::exchange(m_session, nullptr);
    if (!session) {
        stopped({});
        return;
    }
    m_work.run([session] { return session->finish(); }, [stopped = std::move(stopped)](Expected<void> finished) { stopped(std::move(finished)); });
}

} // namespace kiv::desktop
