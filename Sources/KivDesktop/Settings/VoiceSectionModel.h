#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"
#include "KivSettingsCore/VoiceChoices.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <string>

namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::voice {
class ElevenLabsVoicesService;
class VoiceEngine;
}

namespace kiv::settings {

class SectionWorker;

// The Voice section's lists and what its picks set off: the Piper voices on
// disk, the system voices, the ElevenLabs account's voices and plan, the
// global voice handed to the speech output after a pick, and the notice of
// a new Piper voice. The stored choices themselves are the view's Prefs.
class VoiceSectionModel : public QObject {
    Q_OBJECT
    // Shown: the ElevenLabs catalogue is refreshed unless it is fresh.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // {id, label} per system voice, "Default (en-US)" first.
    Q_PROPERTY(QVariantList systemVoices READ systemVoices CONSTANT)
    // {id, label} per ElevenLabs voice, the default voice first; empty
    // until the account's voices are loaded.
    Q_PROPERTY(QVariantList cloudVoices READ cloudVoices NOTIFY cloudChanged)
    Q_PROPERTY(bool cloudLoading READ cloudLoading NOTIFY cloudChanged)
    Q_PROPERTY(QString cloudError READ cloudError NOTIFY cloudChanged)
    // The plan line, or "" while no plan is known.
    Q_PROPERTY(QString plan READ plan NOTIFY cloudChanged)
    Q_PROPERTY(QString voicesFolder READ voicesFolder CONSTANT)

public:
    struct Services {
        MainQueue& mainQueue;
        SectionWorker& worker;
        PiperVoiceCatalog& piperVoices;
        voice::ElevenLabsVoicesService& cloudVoices;
        voice::VoiceEngine& engine;
        notify::NotificationCenter& center;
    };

    static constexpr std::string_view kDefaultCloudVoiceName = "Rachel";

    explicit VoiceSectionModel(Services services, QObject* parent = nullptr);
    ~VoiceSectionModel() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    QVariantList systemVoices() const;
    QVariantList cloudVoices() const { return m_cloudVoices; }
    bool cloudLoading() const { return m_cloudLoading; }
    QString cloudError() const { return m_cloudError; }
    QString plan() const { return m_plan; }
    QString voicesFolder() const;

    // {id, label} per Piper voice in the voices folder, read again only
    // when the folder changed.
    Q_INVOKABLE QVariantList piperVoices() const;
    // Asks ElevenLabs again, even while its list is fresh.
    Q_INVOKABLE void reloadCloudVoices();
    // After a stored pick: the speech output takes the global voice when
    // the switch says so.
    Q_INVOKABLE void applyGlobalVoice();
    // After a stored Piper pick: the global voice, then the notice.
    Q_INVOKABLE void choosePiperVoice(const QString& id);
    Q_INVOKABLE QString silenceText(double seconds) const;

Q_SIGNALS:
    void shownChanged();
    void cloudChanged();

private:
    enum class Fetch { ifStale, force };
    void refreshCloud(Fetch fetch);
    void takeCloud();

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    Subscription m_cloudChanges;
    bool m_shown { false };
    QVariantList m_cloudVoices;
    bool m_cloudLoading { false };
    QString m_cloudError;
    QString m_plan;
};

} // namespace kiv::settings
