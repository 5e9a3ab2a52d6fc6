#include "KivMusicStudio/QtStudioAudio.h"

#include "KivBase/KIVLog.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QEventLoop>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdlib>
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

// The capture session of one take. Ending it waits, on a nested loop of at
// most kFinishLimit, for the encoder to flush and close the file: the take is
// complete when "End Take" returns, and no recorder is left flushing while
// the program quits.
class TakeSession final : public QObject {
public:
    // Long enough for a loaded machine: a take cut off before its file is
    // closed has no index and cannot be played.
    static constexpr std::chrono::seconds kFinishLimit { 20 };

    explicit TakeSession(const QAudioDevice& input)
        : m_input(input)
    {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(kTakeSampleRate);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::VeryHighQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, this, [](QMediaRecorder::Error, const QString& description) {
            base::KIVLog::warn("the take recorder failed: " + description.toStdString(), "MusicStudio");
        });
    }

    void record(const std::string& path)
    {
        m_recorder.setOutputLocation(QUrl::fromLocalFile(QString::fromStdString(path)));
        m_recorder.record();
    }

    void finish()
    {
        if (m_recorder.recorderState() == QMediaRecorder::StoppedState)
            return;
        QEventLoop flushed;
        QObject::connect(&m_recorder, &QMediaRecorder::recorderStateChanged, &flushed, [&flushed](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState)
                flushed.quit();
        });
        QObject::connect(&m_recorder, &QMediaRecorder::errorOccurred, &flushed, &QEventLoop::quit);
        QTimer::singleShot(kFinishLimit, &flushed, &QEventLoop::quit);
        m_recorder.stop();
        if (m_recorder.recorderState() != QMediaRecorder::StoppedState)
            flushed.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QMediaCaptureSession m_session;
    QAudioInput m_input;
    QMediaRecorder m_recorder;
};

class QtTakeRecorder final : public TakeRecorder {
public:
    explicit QtTakeRecorder(std::unique_ptr<TakeSession> session)
        : m_session(std::move(session))
    {
    }
    ~QtTakeRecorder() override { m_session->finish(); }

private:
    std::unique_ptr<TakeSession> m_session;
};

} // namespace

void QtStudioAudio::rankAACEncoder()
{
    constexpr const char* kVariable = "GST_PLUGIN_FEATURE_RANK";
    constexpr const char* kRank = "avenc_aac:MARGINAL";
    const char* ranks = std::getenv(kVariable);
    std::string value = ranks && *ranks ? std::string(ranks) : std::string();
    if (value.find("avenc_aac:") != std::string::npos)
        return;
    value = value.empty() ? kRank : value + "," + kRank;
    ::setenv(kVariable, value.c_str(), 1);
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
    auto session = std::make_unique<TakeSession>(input);
    session->record(path);
    return std::make_unique<QtTakeRecorder>(std::move(session));
}

} // namespace kiv::musicstudio
