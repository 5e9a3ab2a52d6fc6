#include "KivDesktop/Dictation/DictationAssembly.h"

#include "KivDictation/TranscriptionMode.h"
#include "KivVoice/TTSManager.h"

namespace kiv::desktop {

namespace {

// The turns the desktop's own chat and walkie-talkie send; a phone, a mesh
// peer or any other caller is never swallowed.
constexpr std::string_view kDesktopSource = "chat-desktop";

brain::DesktopModeSlots::InterceptResult interceptResult(const dictation::TranscriptionRoute& route)
{
    using Kind = dictation::TranscriptionRoute::Kind;
    if (route.kind == Kind::passThrough)
        return {};
    return { true, route.closingLine };
}

} // namespace

DictationAssembly::DictationAssembly(DesktopCore& core, voice::TTSManager& speaker)
    : m_core(core)
    , m_mode(std::make_shared<dictation::TranscriptionMode>(core.layout.data + "/notes",
          [&queue = core.mainQueue, &speaker](const std::string& line) { queue.post([&speaker, line] { speaker.speak(line); }); }))
{
    core.desktopMode.updateSlots([mode = m_mode](brain::DesktopModeSlots& slots) {
        slots.transcriptionInterceptor = [mode](const std::string& text, const std::string& source) -> brain::DesktopModeSlots::InterceptResult {
            if (source != kDesktopSource)
                return {};
            return interceptResult(mode->handle(text));
        };
    });
}

std::function<TranscriptionOutcome(const std::string& line)> DictationAssembly::walkieTalkieTranscription()
{
    return [mode = m_mode](const std::string& line) -> TranscriptionOutcome {
        using Kind = dictation::TranscriptionRoute::Kind;
        auto route = mode->handle(line);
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
        return { TranscriptionOutcome::Kind::exited, route.closingLine.value_or("") };
    };
}

DictationAssembly::~DictationAssembly()
{
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& slots) { slots.transcriptionInterceptor = {}; });
}

} // namespace kiv::desktop
