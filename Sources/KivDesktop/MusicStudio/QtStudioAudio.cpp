#include "KivMusicStudio/QtStudioAudio.h"

#include "KivBase/KIVLog.h"

#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kiv::musicstudio {

namespace {

constexpr int kTakeSampleRate = 44100;

class QtLoopPlayer final : public LoopPlayer {
public:
    QtLoopPlayer()
        : m_player(std::make_unique<QMediaPlayer>())
        , m_output(std::make_unique<QAudioOutput>())
    {
        m_player->setAudioOutput(m_output.get());
        m_player->setLoops(QMediaPlayer::Infinite);
    }
    ~QtLoopPlayer() override
    {
        m_player->disconnect();
        m_player->stop();
    }

    Expected<void> start(const std::string& path, AudioBackend::PlaybackFailed failed)
    {
        if (!m_player->isAvailable())
            return fail("no audio player is available on this system");
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
            [player = m_player.get(), failed = std::move(failed)](QMediaPlayer::Error, const QString& description) {
                player->disconnect();
                if (failed)
                    failed(description.toStdString());
            });
        m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
        m_player->play();
        return {};
    }

private:
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;
};

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The sound of the take in progress, in a hidden file beside the take.
std::string scratchPathFor(const std::string& takePath)
{
    std::filesystem::path take(takePath);
    std::string name = ".";
    name += take.filename().string();
    name += ".pcm";
    return (take.parent_path() / name).string();
}

// One take: the input's samples (16-bit, 44,100 Hz, mono) go into a scratch
// file as they arrive, and ffmpeg encodes them to AAC in MPEG-4 when the take
// ends. Qt's capture session is not used for takes: linking its encoder into
// a capture pipeline that already runs sometimes leaves the take without a
// single sample, and it records the input's channels, not the take's one.
class PcmTake final : public TakeRecorder {
public:
    // Encoding runs at hundreds of times real time; the limit is for an
    // encoder that hangs.
    static constexpr std::chrono::seconds kEncodeLimit { 120 };

    PcmTake(QAudioDevice input, std::string path, std::string encoder)
        : m_input(std::move(input))
        , m_path(std::move(path))
        , m_scratchPath(scratchPathFor(m_path))
        , m_encoder(std::move(encoder))
        , m_scratch(QString::fromStdString(m_scratchPath))
    {
    }

    ~PcmTake() override { (void)finish(); }

    Expected<void> start()
    {
        if (!m_scratch.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("could not write the take's sound to " + m_scratchPath + ": " + m_scratch.errorString().toStdString());
        QAudioFormat format;
        format.setSampleRate(kTakeSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_source = std::make_unique<QAudioSource>(m_input, format);
        // A second of sound may wait for the main thread without any lost;
        // the take reads what is left before it stops.
        m_source->setBufferSize(kTakeSampleRate * 2);
        m_sound = m_source->start();
        if (!m_sound || m_source->error() != QAudio::NoError) {
            discardScratch();
            return fail(fmt::format("the input \"{}\" could not be opened (error {})", inputName(), static_cast<int>(m_source->error())));
        }
        QObject::connect(m_sound, &QIODevice::readyRead, m_sound, [this] { keepSound(); });
        m_started.start();
        return {};
    }

    Expected<void> finish() override
    {
        if (m_finished)
            return m_outcome;
        m_finished = true;
        // What the input holds is read before it stops, so the take keeps
        // its last moment.
        keepSound();
        QObject::disconnect(m_sound, nullptr, nullptr, nullptr);
        m_source->stop();
        m_scratch.close();
        m_outcome = encode();
        base::KIVLog::info(fmt::format("take {}: {} bytes of sound in {} ms{}", m_path, sizeOf(m_scratchPath), m_started.elapsed(),
                               m_outcome ? std::string() : " — " + m_outcome.error().message),
            "MusicStudio");
        if (m_outcome || sizeOf(m_scratchPath) == 0)
            discardScratch();
        return m_outcome;
    }

private:
    // A failed encoding keeps the scratch file and names it, so the sound is
    // not lost with the take.
    Expected<void> encode() const
    {
        if (!m_writeError.empty())
            return fail("the take's sound could not be written to " + m_scratchPath + ": " + m_writeError);
        if (sizeOf(m_scratchPath) == 0)
            return fail("no sound reached the take from the input \"" + inputName() + "\"");
        auto run = process::run({ .program = m_encoder,
                                    .arguments = { "-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", std::to_string(kTakeSampleRate),
                                        "-ac", "1", "-i", m_scratchPath, "-c:a", "aac", "-b:a", "192k", "-y", m_path },
                                    .pathSearch = process::PathSearch::Yes },
            { .timeout = kEncodeLimit });
        if (!run)
            return fail("could not start the encoder (" + run.error().message + "); install ffmpeg; the sound is kept in " + m_scratchPath);
        if (!run->status.success()) {
            auto reason = run->standardError.empty() ? std::string("no message") : run->standardError;
            return fail("ffmpeg could not encode the take: " + text::trimmedWhitespace(reason) + "; the sound is kept in " + m_scratchPath);
        }
        return {};
    }

    void keepSound()
    {
        auto sound = m_sound->readAll();
        if (!sound.isEmpty() && m_scratch.write(sound) != sound.size())
            m_writeError = m_scratch.errorString().toStdString();
    }

    std::string inputName() const { return m_input.description().toStdString(); }

    void discardScratch() const
    {
        std::error_code ignored;
        std::filesystem::remove(m_scratchPath, ignored);
    }

    QAudioDevice m_input;
    std::string m_path;
    std::string m_scratchPath;
    std::string m_encoder;
    QFile m_scratch;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_sound = nullptr;
    std::string m_writeError;
    QElapsedTimer m_started;
    bool m_finished = false;
    Expected<void> m_outcome;
};

} // namespace

QtStudioAudio::QtStudioAudio(FindEncoder findEncoder)
    : m_findEncoder(std::move(findEncoder))
{
}

Expected<std::unique_ptr<LoopPlayer>> QtStudioAudio::playLoop(const std::string& path, PlaybackFailed failed)
{
    auto player = std::make_unique<QtLoopPlayer>();
    KIV_TRY(player->start(path, std::move(failed)));
    return player;
}

Expected<std::unique_ptr<TakeRecorder>> QtStudioAudio::recordTake(const std::string& path)
{
    auto input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        return fail("no audio input device");
    auto encoder = m_findEncoder ? m_findEncoder() : std::optional<std::string>("ffmpeg");
    if (!encoder)
        return fail("ffmpeg, which encodes the takes, was not found; install it or name it in KIV_FFMPEG_BIN");
    auto take = std::make_unique<PcmTake>(input, path, *encoder);
    KIV_TRY(take->start());
    return take;
}

} // namespace kiv::musicstudio
