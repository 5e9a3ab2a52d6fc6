/*
 * Holds the voice state written into it and derives the pill's label, colour and reply tail from
 * it on each read. The setters share one helper that stores a changed value and then emits the
 * single signal behind every property, so the derived texts are read again with it.
 */
#include "KivDesktop/Voice/VoiceStatusPillModel.h"

#include "KivDesktop/Shell/ShellLayout.h"

namespace kiv::desktop {

VoiceStatusPillModel::VoiceStatusPillModel(QObject* parent)
    : QObject(parent)
{
    // Set in pixels, the unit the tail's width is measured in, so the cut doesn't shift with the
    // screen's DPI.
    m_tailFont.setPixelSize(kTailFontSize);
}

template <typename T>
void VoiceStatusPillModel::assign(T& field, const T& value)
{
    // Writing an equal value emits nothing, so the adapter can copy its whole state each time.
    if (field == value)
        return;
    field = value;
    Q_EMIT voiceChanged();
}

void VoiceStatusPillModel::setSpeaking(bool value)
{
    assign(m_isSpeaking, value);
}

void VoiceStatusPillModel::setThinking(bool value)
{
    assign(m_isThinking, value);
}

void VoiceStatusPillModel::setListening(bool value)
{
    assign(m_isListening, value);
}

void VoiceStatusPillModel::setMicMuted(bool value)
{
    assign(m_isMicMuted, value);
}

void VoiceStatusPillModel::setSpeakerMuted(bool value)
{
    assign(m_isSpeakerMuted, value);
}

void VoiceStatusPillModel::setLastAssistantUtterance(const QString& text)
{
    assign(m_lastUtterance, text);
}

QString VoiceStatusPillModel::label() const
{
    auto status = shell::voiceStatusLabel(m_isSpeaking, m_isThinking, m_isListening);
    return status ? status->text : QString();
}

QString VoiceStatusPillModel::labelColor() const
{
    // Same inputs as label(), so text and colour belong to one status.
    auto status = shell::voiceStatusLabel(m_isSpeaking, m_isThinking, m_isListening);
    return status ? status->color : QString();
}

QString VoiceStatusPillModel::speakingTail() const
{
    return shell::speakingTail(m_lastUtterance).value_or(QString());
}

QString VoiceStatusPillModel::shownTail() const
{
    return shell::headTruncated(speakingTail(), m_tailFont, kTailTextWidth, kTailLines);
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_VoiceStatusPillModel.cpp"
