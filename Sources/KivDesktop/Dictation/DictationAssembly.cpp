/*
 * Connects one transcription mode to the desktop's chat and to the walkie-talkie. Both send their
 * lines through the same helper, which asks the mode and then posts the new state to the main
 * queue for QML. The mode and a weak link to the status are captured in the callbacks, so these
 * don't depend on the assembly object itself.
 */
#include "KivDesktop/Dictation/DictationAssembly.h"

#include "KivDictation/TranscriptionMode.h"
#include "KivVoice/TTSManager.h"

#include <QQmlContext>

namespace kiv::desktop {

namespace {

// Every route but passThrough takes the turn away from the model, even when there is no closing
// line to show, as for an appended line.
brain::DesktopModeSlots::InterceptResult interceptResult(const dictation::TranscriptionRoute& route)
{
    using Kind = dictation::TranscriptionRoute::Kind;
    if (route.kind == Kind::passThrough)
        return {};
    return { true, route.closingLine };
}

// The mode is asked on the brain's turn threads and the walkie-talkie's;
// the status follows on the main thread, for as long as it exists.
dictation::TranscriptionRoute handled(dictation::TranscriptionMode& mode, MainQueue& queue, const std::weak_ptr<DictationStatus>& status,
    const std::string& line)
{
    auto route = mode.handle(line);
    // The state is read here, on the calling thread, and only its value travels to the main queue.
    queue.post([status, active = mode.isActive()] {
        if (auto shown = status.lock())
            shown->setActive(active);
    });
    return route;
}

} // namespace

void DictationStatus::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

// The mode calls its speaker while it holds its lock, so the line is only posted there and spoken
// later from the main queue.
DictationAssembly::DictationAssembly(DesktopCore& core, voice::TTSManager& speaker)
    : m_core(core)
    , m_mode(std::make_shared<dictation::TranscriptionMode>(core.layout.data + "/notes",
          [&queue = core.mainQueue, &speaker](const std::string& line) { queue.post([&speaker, line] { speaker.speak(line); }); }))
    , m_status(std::make_shared<DictationStatus>())
{
    core.engine.rootContext()->setContextProperty(QStringLiteral("dictation"), m_status.get());
    core.desktopMode.updateSlots([mode = m_mode, &queue = core.mainQueue, status = std::weak_ptr(m_status)](brain::DesktopModeSlots& slots) {
        // A phone, a mesh peer or any other caller is never swallowed.
        slots.transcriptionInterceptor = [mode, &queue, status](const std::string& text,
                                             brain::DesktopModeSlots::TurnSender sender) -> brain::DesktopModeSlots::InterceptResult {
            if (sender != brain::DesktopModeSlots::TurnSender::desktop)
                return {};
            return interceptResult(handled(*mode, queue, status, text));
        };
    });
}

std::function<TranscriptionOutcome(const std::string& line)> DictationAssembly::walkieTalkieTranscription()
{
    return [mode = m_mode, &queue = m_core.mainQueue, status = std::weak_ptr(m_status)](const std::string& line) -> TranscriptionOutcome {
        using Kind = dictation::TranscriptionRoute::Kind;
        auto route = handled(*mode, queue, status, line);
        switch (route.kind) {
        case Kind::passThrough:
            return {};
        case Kind::entered:
            return { TranscriptionOutcome::Kind::entered };
        case Kind::appended:
            return { TranscriptionOutcome::Kind::appended };
        // A note that could not be saved is said so as the reply.
        case Kind::exited:
        case Kind::notSaved:
            break;
        }
        // This outcome is the one that carries a text here, so notSaved shares it although the
        // mode may still have its note open.
        return { TranscriptionOutcome::Kind::exited, route.closingLine.value_or("") };
    };
}

DictationAssembly::~DictationAssembly()
{
    // Emptying the slot stops new turns from reaching the mode. A copy of the interceptor already
    // in use still owns the mode and can finish.
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& slots) { slots.transcriptionInterceptor = {}; });
    // QML holds a plain pointer to the status, so the property is cleared before the member is
    // released.
    m_core.engine.rootContext()->setContextProperty(QStringLiteral("dictation"), static_cast<QObject*>(nullptr));
}

} // namespace kiv::desktop
