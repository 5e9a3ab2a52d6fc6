/*
 * Copies engine values into two objects that views read. `mirror` ties a VoiceEngineState signal
 * to a read of the engine and a queued apply, and `assign` lets `voiceChanged` go out only when a
 * stored value differs. Toggles go straight to the engine, so their effect on the flags comes back
 * later through the same queue. Both classes hold the engine by reference, so it must outlive
 * them.
 */
#include "KivVoiceQt/VoiceEngineAdapter.h"

#include "KivVoiceQt/VoiceEngineState.h"

namespace kiv::voice {

namespace {

// Each value is taken when the engine announces it and handed over on a
// later turn of the event loop, so the mirror sees every value in order;
// `receiver` going away drops what is still on its way.
template <typename Receiver, typename Read, typename Apply>
void mirror(QObject* receiver, VoiceEngineState& state, void (VoiceEngineState::*changed)(), Read read, Apply apply)
{
    // The init capture runs `read()` during the signal, so the queued call carries that moment's
    // value. A mute switched on and off within one turn arrives as true, then false, not as false
    // twice.
    auto deliver = [receiver, read, apply] {
        QMetaObject::invokeMethod(receiver, [receiver, value = read(), apply] { apply(static_cast<Receiver*>(receiver), value); },
            Qt::QueuedConnection);
    };
    QObject::connect(&state, changed, receiver, deliver);
    // Signals report only later changes, so the current value is sent once here. Being queued, it
    // reaches the receiver after its constructor has finished.
    deliver();
}

template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

VoiceEngineAdapter::VoiceEngineAdapter(VoiceEngine& engine, VoiceEngineState& state, QObject* parent)
    : VoiceObserving(parent)
    , m_engine(engine)
{
    mirror<VoiceEngineAdapter>(this, state, &VoiceEngineState::stateChanged, [&engine] { return engine.state(); },
        [](VoiceEngineAdapter* self, VoiceState value) { self->applyState(value); });
    mirror<VoiceEngineAdapter>(this, state, &VoiceEngineState::isMicMutedChanged, [&engine] { return engine.isMicMuted(); },
        [](VoiceEngineAdapter* self, bool value) { self->applyMicMuted(value); });
    mirror<VoiceEngineAdapter>(this, state, &VoiceEngineState::isMutedChanged, [&engine] { return engine.isMuted(); },
        [](VoiceEngineAdapter* self, bool value) { self->applySpeakerMuted(value); });
    mirror<VoiceEngineAdapter>(this, state, &VoiceEngineState::lastAssistantResponseChanged,
        [&engine] { return QString::fromStdString(engine.lastAssistantResponse()); },
        [](VoiceEngineAdapter* self, const QString& value) { self->applyUtterance(value); });
}

void VoiceEngineAdapter::toggleListening()
{
    // A refusal's message becomes the notice and a success empties it. The same refusal twice in a
    // row sends no second signal.
    auto toggled = controls::toggleListening(m_engine);
    if (assign(m_micNotice, toggled ? QString() : QString::fromStdString(toggled.error().message)))
        Q_EMIT voiceChanged();
}

void VoiceEngineAdapter::applyState(const VoiceState& state)
{
    if (assign(m_flags, activityFlags(state)))
        Q_EMIT voiceChanged();
}

void VoiceEngineAdapter::applyMicMuted(const bool& muted)
{
    // Worked out before the `||` below, which would otherwise skip clearing the notice whenever
    // the mute flag changed. An unmute that also clears a notice sends one signal for both.
    const bool noticeGone = !muted && assign(m_micNotice, QString());
    if (assign(m_isMicMuted, muted) || noticeGone)
        Q_EMIT voiceChanged();
}

void VoiceEngineAdapter::applySpeakerMuted(const bool& muted)
{
    if (assign(m_isSpeakerMuted, muted))
        Q_EMIT voiceChanged();
}

void VoiceEngineAdapter::applyUtterance(const QString& text)
{
    if (assign(m_lastUtterance, text))
        Q_EMIT voiceChanged();
}

VoiceEngineAdapterShim::VoiceEngineAdapterShim(VoiceEngine& engine, VoiceEngineState& state, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    mirror<VoiceEngineAdapterShim>(this, state, &VoiceEngineState::stateChanged, [&engine] { return engine.state(); },
        [](VoiceEngineAdapterShim* self, VoiceState value) {
            if (assign(self->m_flags, activityFlags(value)))
                Q_EMIT self->voiceChanged();
        });
    mirror<VoiceEngineAdapterShim>(this, state, &VoiceEngineState::isMicMutedChanged, [&engine] { return engine.isMicMuted(); },
        [](VoiceEngineAdapterShim* self, bool value) {
            if (assign(self->m_isMicMuted, value))
                Q_EMIT self->voiceChanged();
        });
    mirror<VoiceEngineAdapterShim>(this, state, &VoiceEngineState::isMutedChanged, [&engine] { return engine.isMuted(); },
        [](VoiceEngineAdapterShim* self, bool value) {
            if (assign(self->m_isSpeakerMuted, value))
                Q_EMIT self->voiceChanged();
        });
}

QString VoiceEngineAdapterShim::toggleListening()
{
    // The message goes to the caller and is not stored. `isMicMuted` still gives the old value
    // right after this returns, since the mirror is queued.
    auto toggled = controls::toggleMicMute(m_engine);
    return toggled ? QString() : QString::fromStdString(toggled.error().message);
}

} // namespace kiv::voice

#include "moc_VoiceEngineAdapter.cpp"
