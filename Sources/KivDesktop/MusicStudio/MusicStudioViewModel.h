#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivMusicGen/Studio/StudioRender.h"
#include "KivMusicStudio/StudioAudio.h"
#endif
#include "KivMusicStudio/StudioTrackListModel.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace kiv::musicstudio {

// The Music Studio's state and operations: the pattern and the sound
// parameters, one bar rendered to a WAVE file and looped through the audio
// player while the step clock moves the indicator, and microphone takes.
// Nothing is kept: a new model starts from the factory kit. Main thread only.
class MusicStudioViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double bpm READ bpm WRITE setBpm NOTIFY bpmChanged)
    Q_PROPERTY(double swing READ swing WRITE setSwing NOTIFY swingChanged)
    Q_PROPERTY(double drive READ drive WRITE setDrive NOTIFY driveChanged)
    Q_PROPERTY(double subWeight READ subWeight WRITE setSubWeight NOTIFY subWeightChanged)
    Q_PROPERTY(double cutoff READ cutoff WRITE setCutoff NOTIFY cutoffChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString selectedTrackID READ selectedTrackID WRITE setSelectedTrackID NOTIFY selectedTrackIDChanged)
    // The strip's track: "name", "kind" and "color", empty without tracks.
    Q_PROPERTY(QVariantMap selectedTrack READ selectedTrack NOTIFY selectedTrackChanged)
    Q_PROPERTY(kiv::musicstudio::StudioTrackListModel* tracks READ tracks CONSTANT)

public:
    struct Parts {
        std::unique_ptr<AudioBackend> audio;
        // The folder the studio writes to, made if missing.
        std::function<std::string()> outputDirectory;
        std::function<time::TimePoint()> now;
    };

    // On Qt Multimedia's devices, writing into the user's Documents folder.
    explicit MusicStudioViewModel(QObject* parent = nullptr);
    explicit MusicStudioViewModel(Parts parts, QObject* parent = nullptr);
    ~MusicStudioViewModel() override;

    double bpm() const { return m_mix.bpm; }
    double swing() const { return m_mix.swing; }
    double drive() const { return m_mix.drive; }
    double subWeight() const { return m_mix.subWeight; }
    double cutoff() const { return m_mix.cutoff; }
    void setBpm(double bpm);
    void setSwing(double swing);
    void setDrive(double drive);
    void setSubWeight(double subWeight);
    void setCutoff(double cutoff);
    bool playing() const { return m_playing; }
    bool recording() const { return m_recording; }
    int currentStep() const { return m_currentStep; }
    QString status() const { return m_status; }
    QString selectedTrackID() const { return m_selectedTrackID; }
    void setSelectedTrackID(const QString& trackID);
    QVariantMap selectedTrack() const;
    StudioTrackListModel* tracks() { return &m_tracks; }

    Q_INVOKABLE void toggleStep(const QString& trackID, int step);
    Q_INVOKABLE void setTrackLevel(const QString& trackID, double level);
    Q_INVOKABLE void toggleMuted(const QString& trackID);
    Q_INVOKABLE void randomizeSelectedTrack();
    Q_INVOKABLE void generateDeepHousePreset();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();
    Q_INVOKABLE void bounce();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();

    // Renders one bar from the current pattern and parameters and writes it
    // into the studio folder; answers the file.
    Expected<std::string> renderLoop();
    std::string outputDirectory() const { return m_parts.outputDirectory(); }
    std::optional<std::string> renderedPath() const { return m_renderedPath; }
    const std::vector<musicgen::StudioTrack>& trackList() const { return m_tracks.tracks(); }
    // The step clock's interval while it runs, in milliseconds.
    int stepInterval() const { return m_stepTimer.isActive() ? m_stepTimer.interval() : 0; }

Q_SIGNALS:
    void bpmChanged();
    void swingChanged();
    void driveChanged();
    void subWeightChanged();
    void cutoffChanged();
    void playingChanged();
    void recordingChanged();
    void currentStepChanged();
    void statusChanged();
    void selectedTrackIDChanged();
    void selectedTrackChanged();

private:
    void setStatus(QString status);
    void setPlaying(bool playing);
    void setRecording(bool recording);
    void setCurrentStep(int step);
    void startStepClock();
    void setParameter(double musicgen::StudioMix::*field, double value, void (MusicStudioViewModel::*changed)());
    void replaceTracks(std::vector<musicgen::StudioTrack> tracks);

    Parts m_parts;
    musicgen::StudioMix m_mix;
    StudioTrackListModel m_tracks;
    QString m_selectedTrackID;
    bool m_playing { false };
    bool m_recording { false };
    int m_currentStep { 0 };
    QString m_status { QStringLiteral("Ready") };
    std::unique_ptr<LoopPlayer> m_player;
    std::unique_ptr<TakeRecorder> m_recorder;
    QTimer m_stepTimer;
    std::optional<std::string> m_renderedPath;
    std::mt19937_64 m_random { std::random_device {}() };
};

} // namespace kiv::musicstudio
