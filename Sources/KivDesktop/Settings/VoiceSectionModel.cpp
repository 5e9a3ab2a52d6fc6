#include "KivSettings/VoiceSectionModel.h"

#include "KivAgents/AgentVoiceChoices.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivSettings/SectionWorker.h"
#include "KivVoice/ElevenLabsVoicesService.h"
#include "KivVoice/EspeakSynthesizer.h"
#include "KivVoice/VoiceEngine.h"

#include <nlohmann/json.hpp>

#include <QLocale>

namespace kiv::settings {

namespace {

QString shownText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The user's locale for digit grouping; the POSIX locale groups nothing, so
// there the counts are grouped as ICU's root locale does (as the section's
// money is).
std::string groupingLocale()
{
    QLocale locale;
    return locale.language() == QLocale::C ? std::string("root") : locale.name().toStdString();
}

QVariantList asList(const std::vector<VoiceChoice>& choices)
{
    QVariantList list;
    for (const auto& choice : choices)
        list.append(QVariantMap { { "id", shownText(choice.id) }, { "label", shownText(choice.label) } });
    return list;
}

} // namespace

VoiceSectionModel::VoiceSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    // The catalogue tells of its changes on the thread that made them.
    m_cloudChanges = m_services.cloudVoices.observe([&queue = m_services.mainQueue, alive = m_alive, self = this](const auto&) {
        queue.post([alive, self] {
            if (*alive)
                self->takeCloud();
        });
    });
    takeCloud();
}

VoiceSectionModel::~VoiceSectionModel()
{
    *m_alive = false;
}

void VoiceSectionModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (shown)
        refreshCloud(Fetch::ifStale);
}

QVariantList VoiceSectionModel::systemVoices() const
{
    // Voices installed while the program runs show after a restart.
    static const QVariantList cache = [] {
        std::vector<SystemVoiceInfo> voices;
        for (auto& voice : voice::EspeakSynthesizer::installedVoices())
            voices.push_back({ std::move(voice.identifier), std::move(voice.name), std::move(voice.language) });
        return asList(systemVoiceChoices(std::move(voices)));
    }();
    return cache;
}

QString VoiceSectionModel::voicesFolder() const
{
    return QString::fromStdString(m_services.piperVoices.directory());
}

QVariantList VoiceSectionModel::piperVoices() const
{
    return asList(m_services.piperVoices.choices());
}

void VoiceSectionModel::reloadCloudVoices()
{
    refreshCloud(Fetch::force);
}

void VoiceSectionModel::refreshCloud(Fetch fetch)
{
    m_services.worker.run([&catalogue = m_services.cloudVoices, fetch] {
        catalogue.refresh(fetch == Fetch::force ? voice::RefreshMode::force : voice::RefreshMode::ifStale);
    });
}

void VoiceSectionModel::takeCloud()
{
    auto state = m_services.cloudVoices.state();
    m_cloudVoices.clear();
    if (!state.voices.empty()) {
        m_cloudVoices.append(QVariantMap { { "id", QString() }, { "label", "Default (" + shownText(kDefaultCloudVoiceName) + ")" } });
        for (const auto& voice : state.voices) {
            auto label = shownText(voice.name);
            if (voice.category)
                label += QStringLiteral(" \u2014 ") + shownText(*voice.category);
            m_cloudVoices.append(QVariantMap { { "id", shownText(voice.voiceID) }, { "label", label } });
        }
    }
    m_cloudLoading = state.isLoading;
    m_cloudError = state.lastError ? shownText(*state.lastError) : QString();
    m_plan = state.subscription ? shownText(planLine(state.subscription->tier, state.subscription->characterCount,
                                      state.subscription->characterLimit, groupingLocale()))
                                : QString();
    Q_EMIT cloudChanged();
}

void VoiceSectionModel::applyGlobalVoice()
{
    m_services.engine.applyGlobalVoiceOverrideIfNeeded();
}

void VoiceSectionModel::choosePiperVoice(const QString& id)
{
    applyGlobalVoice();
    m_services.center.post(std::string(agents::kVoiceGlobalChanged), nlohmann::json { { "piperVoiceID", id.toStdString() } });
}

QString VoiceSectionModel::silenceText(double seconds) const
{
    return shownText(settings::silenceText(seconds));
}

} // namespace kiv::settings
