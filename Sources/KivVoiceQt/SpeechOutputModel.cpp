/*
 * Passes the manager's speaking callback on as a Qt signal, and clears it on destruction because
 * the callback captures `this`.
 */
#include "KivVoiceQt/SpeechOutputModel.h"

namespace kiv::voice {

SpeechOutputModel::SpeechOutputModel(TTSManager& manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    m_manager.setOnSpeakingChanged([this](bool) { Q_EMIT isSpeakingChanged(); });
}

SpeechOutputModel::~SpeechOutputModel()
{
    m_manager.setOnSpeakingChanged({});
}

} // namespace kiv::voice

#include "moc_SpeechOutputModel.cpp"
