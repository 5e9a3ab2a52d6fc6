/*
 * Runs the studio's pattern, playback and takes on the main thread. Edits go through the track
 * model or the mix and are heard only after a new render, because playback loops a finished file.
 * Playing and bouncing share one render path, while recording goes straight to the audio backend.
 * The private setters announce a value only when it changes, so QML bindings settle. Failures from
 * any of these end up as text in the status.
 */
#include "KivMusicStudio/MusicStudioViewModel.h"

#include "KivMusicGen/Studio/StudioFiles.h"
#include "KivMusicStudio/QtStudioAudio.h"

#include <QPointer>

#include <cmath>
#include <filesystem>

namespace kiv::musicstudio {

namespace {

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without an encoder finder, the audio backend looks up "ffmpeg" on the PATH.
MusicStudioViewModel::Parts defaultParts()
{
    return { .audio = std::make_unique<QtStudioAudio>(),
        .outputDirectory = [] { return musicgen::studioOutputDirectory(); },
        .now = [] { return time::Clock::now(); } };
}

} // namespace

MusicStudioViewModel::MusicStudioViewModel(QObject* parent)
    : MusicStudioViewModel(defaultParts(), parent)
{
}

MusicStudioViewModel::MusicStudioViewModel(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // This also selects the first track. The status stays "Ready", because replacing tracks does
    // not touch it.
    replaceTracks(musicgen::StudioTrack::factoryPattern());
    // Qt's default coarse timer may be off by about 5 percent, some 6 ms on a 121 ms step, which
    // would show as an uneven indicator.
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    // The remainder takes the indicator from the last step back to 0.
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { setCurrentStep((m_currentStep + 1) % musicgen::kStudioStepCount); });
}

// The recorder goes before the timer and the tracks it might still reach.
MusicStudioViewModel::~MusicStudioViewModel()
{
    // Dropping an unfinished take finishes it, so closing the studio while recording still tries
    // to save the sound.
    m_recorder.reset();
    m_player.reset();
}

// Shared by the five sound parameters: `field` picks the value in the mix and `changed` the signal
// that belongs to it. The value is stored before the signal, so a slot that reads the property
// back sees the new one.
void MusicStudioViewModel::setParameter(double musicgen::StudioMix::*field, double value, void (MusicStudioViewModel::*changed)())
{
    if (m_mix.*field == value)
        return;
    m_mix.*field = value;
    Q_EMIT(this->*changed)();
}

void MusicStudioViewModel::setBpm(double bpm)
{
    setParameter(&musicgen::StudioMix::bpm, bpm, &MusicStudioViewModel::bpmChanged);
}

void MusicStudioViewModel::setSwing(double swing)
{
    setParameter(&musicgen::StudioMix::swing, swing, &MusicStudioViewModel::swingChanged);
}

void MusicStudioViewModel::setDrive(double drive)
{
    setParameter(&musicgen::StudioMix::drive, drive, &MusicStudioViewModel::driveChanged);
}

void MusicStudioViewModel::setSubWeight(double subWeight)
{
    setParameter(&musicgen::StudioMix::subWeight, subWeight, &MusicStudioViewModel::subWeightChanged);
}

void MusicStudioViewModel::setCutoff(double cutoff)
{
    setParameter(&musicgen::StudioMix::cutoff, cutoff, &MusicStudioViewModel::cutoffChanged);
}

void MusicStudioViewModel::setSelectedTrackID(const QString& trackID)
{
    if (m_selectedTrackID == trackID)
        return;
    m_selectedTrackID = trackID;
    Q_EMIT selectedTrackIDChanged();
    Q_EMIT selectedTrackChanged();
}

// The first track whose id is the selection's, else the first track.
QVariantMap MusicStudioViewModel::selectedTrack() const
{
    const auto& tracks = m_tracks.tracks();
    // Must come before the fallback to row 0, which does not exist in an empty list.
    if (tracks.empty())
        return {};
    auto row = m_tracks.rowOf(m_selectedTrackID).value_or(0);
    const auto& track = tracks[row];
    return { { "name", QString::fromStdString(track.name) }, { "kind", qText(musicgen::rawValue(track.kind)) },
        { "color", StudioTrackListModel::color(track.color) } };
}

void MusicStudioViewModel::replaceTracks(std::vector<musicgen::StudioTrack> tracks)
{
    // The id is read before the move below empties `tracks`.
    auto first = tracks.empty() ? QString() : QString::fromStdString(tracks.front().id.text());
    m_tracks.setTracks(std::move(tracks));
    setSelectedTrackID(first);
    // Sent even when the id is unchanged, since a new track with the same id may differ in name,
    // kind or colour.
    Q_EMIT selectedTrackChanged();
}

void MusicStudioViewModel::toggleStep(const QString& trackID, int step)
{
    auto row = m_tracks.rowOf(trackID);
    // The track model indexes without checks, so an unknown id or a step outside the pattern has
    // to stop here.
    if (!row || step < 0 || static_cast<std::size_t>(step) >= m_tracks.tracks()[*row].steps.size())
        return;
    m_tracks.flipStep(*row, static_cast<std::size_t>(step));
}

void MusicStudioViewModel::setTrackLevel(const QString& trackID, double level)
{
    if (auto row = m_tracks.rowOf(trackID))
        m_tracks.setLevel(*row, level);
}

void MusicStudioViewModel::toggleMuted(const QString& trackID)
{
    if (auto row = m_tracks.rowOf(trackID))
        m_tracks.setMuted(*row, !m_tracks.tracks()[*row].muted);
}

void MusicStudioViewModel::randomizeSelectedTrack()
{
    // Unlike the strip, which falls back to the first track, this changes nothing when the
    // selection matches no track.
    if (auto row = m_tracks.rowOf(m_selectedTrackID)) {
        // The closed interval 0 to 1.
        std::uniform_real_distribution<double> draw(0.0, std::nextafter(1.0, 2.0));
        // Draws from the model's one generator by reference, so each press continues the sequence
        // instead of repeating it.
        auto uniform = [&] { return draw(m_random); };
        m_tracks.setSteps(*row, musicgen::randomizedSteps(m_tracks.tracks()[*row].kind, uniform));
    }
    setStatus(QStringLiteral("Pattern mutated"));
}

void MusicStudioViewModel::generateDeepHousePreset()
{
    // The setters are used rather than the mix itself, so bound controls follow. A loop that is
    // already playing keeps its old sound until the next start.
    setBpm(124);
    setSwing(0.11);
    setDrive(0.62);
    setSubWeight(0.93);
    setCutoff(0.37);
    replaceTracks(musicgen::StudioTrack::factoryPattern());
    setStatus(QStringLiteral("Deep house kit loaded"));
}

// Leaves `m_renderedPath` alone; the callers set it once the file is written.
Expected<std::string> MusicStudioViewModel::renderLoop()
{
    auto bar = musicgen::renderBar(m_tracks.tracks(), m_mix);
    return musicgen::writeLoopFile(bar, m_parts.outputDirectory(), m_parts.now());
}

void MusicStudioViewModel::startPlayback()
{
    auto rendered = renderLoop();
    if (!rendered) {
        setStatus(QStringLiteral("Render failed: ") + QString::fromStdString(rendered.error().message));
        return;
    }
    // Set before the player is tried, so the path stays valid for the written file even when
    // playback fails.
    m_renderedPath = *rendered;
    // A player that fails once it runs ends the loop it could not play.
    auto failed = [self = QPointer<MusicStudioViewModel>(this)](const std::string& description) {
        // The report comes from inside the player's own error signal, and stopping destroys that
        // player, so the work waits for the event loop. The delay also lets a failure reported
        // during `playLoop` arrive after the player has been stored below.
        QMetaObject::invokeMethod(
            self,
            [self, description] {
                if (!self)
                    return;
                // Stopping sets the status to "Stopped", so the failure text has to follow it.
                self->stopPlayback();
                self->setStatus(QStringLiteral("Render failed: ") + QString::fromStdString(description));
            },
            Qt::QueuedConnection);
    };
    auto player = m_parts.audio->playLoop(*rendered, failed);
    // On this path the former player, the playing flag and the step clock stay as they were.
    if (!player) {
        setStatus(QStringLiteral("Render failed: ") + QString::fromStdString(player.error().message));
        return;
    }
    // Replacing the pointer drops any former player, which ends its sound.
    m_player = std::move(*player);
    setPlaying(true);
    setStatus(QStringLiteral("Playing rendered loop"));
    startStepClock();
}

void MusicStudioViewModel::stopPlayback()
{
    m_player.reset();
    m_stepTimer.stop();
    setPlaying(false);
    setCurrentStep(0);
    setStatus(QStringLiteral("Stopped"));
}

// It keeps its interval until the next start, whatever the tempo does meanwhile.
void MusicStudioViewModel::startStepClock()
{
    m_stepTimer.stop();
    // A step is a quarter of a beat: at 124 beats per minute a beat lasts 483.87 ms, so a step is
    // 120.97 ms, rounded to 121. The clock runs beside the player and is not read from it.
    m_stepTimer.setInterval(static_cast<int>(std::lround(60000.0 / m_mix.bpm * 0.25)));
    m_stepTimer.start();
}

void MusicStudioViewModel::bounce()
{
    auto rendered = renderLoop();
    if (!rendered) {
        setStatus(QStringLiteral("Bounce failed: ") + QString::fromStdString(rendered.error().message));
        return;
    }
    m_renderedPath = *rendered;
    // Only the file name is shown; the full path stays in `m_renderedPath`.
    setStatus(QStringLiteral("Bounced: ") + QString::fromStdString(std::filesystem::path(*rendered).filename().string()));
}

void MusicStudioViewModel::startRecording()
{
    // The name is taken now, so a second take in the same second gets its own.
    auto file = musicgen::createStudioFile(m_parts.outputDirectory(), "take", ".m4a", m_parts.now());
    if (!file) {
        setStatus(QStringLiteral("Recorder failed: ") + QString::fromStdString(file.error().message));
        return;
    }
    // The recorder works by path, so the open descriptor is given up first; the file itself stays
    // and holds the name.
    file->descriptor.reset();
    auto recorder = m_parts.audio->recordTake(file->path);
    if (!recorder) {
        // Removes the file made for the name, which would otherwise remain as an empty take. The
        // error code keeps a failed removal from throwing, so the recorder's own error is the one
        // shown.
        std::error_code ignored;
        std::filesystem::remove(file->path, ignored);
        setStatus(QStringLiteral("Recorder failed: ") + QString::fromStdString(recorder.error().message));
        return;
    }
    m_recorder = std::move(*recorder);
    setRecording(true);
    setStatus(QStringLiteral("Recording take"));
}

void MusicStudioViewModel::stopRecording()
{
    // The outcome must be taken before the reset, because the recorder's destructor finishes too
    // but discards the result. With the Qt backend this call returns only when ffmpeg is done or
    // has failed.
    auto finished = m_recorder ? m_recorder->finish() : Expected<void> {};
    m_recorder.reset();
    setRecording(false);
    setStatus(finished ? QStringLiteral("Take saved") : QStringLiteral("Recorder failed: ") + QString::fromStdString(finished.error().message));
}

void MusicStudioViewModel::setStatus(QString status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void MusicStudioViewModel::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void MusicStudioViewModel::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    Q_EMIT recordingChanged();
}

// Both the clock's ticks and the return to 0 on stopping come through here; stopping on step 0
// sends no signal.
void MusicStudioViewModel::setCurrentStep(int step)
{
    if (m_currentStep == step)
        return;
    m_currentStep = step;
    Q_EMIT currentStepChanged();
}

} // namespace kiv::musicstudio

#include "moc_MusicStudioViewModel.cpp"
