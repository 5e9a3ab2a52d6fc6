/*
 * Turns announced transcripts into chat turns and a streaming reply into queued sentences.
 * messagesChanged picks the reply to follow and passes its new bytes through takeNewText and
 * speakSentences to the speaker. streamingChanged then flushes what is left, closes the queue and
 * polls until the speech has drained. The followed id, the byte offset and the sentence buffer
 * belong together and are reset together when a new reply starts.
 */
#include "KivWorkbench/VoiceWorkbenchBridge.h"

#include "KivText/Text.h"
#include "KivVoice/VoiceTurn.h"

namespace kiv::workbench {

namespace {

using voice::VoiceState;

bool isContinuationByte(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9), A9 matches and C3 does not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

VoiceWorkbenchBridge::VoiceWorkbenchBridge(Ports ports)
    : m_ports(std::move(ports))
{
}

void VoiceWorkbenchBridge::transcriptCounterChanged(std::int64_t counter)
{
    // A repeated or lower counter value is ignored, so one transcript is not sent twice.
    if (counter <= m_lastTriggerSeen)
        return;
    m_lastTriggerSeen = counter;
    auto transcript = m_ports.engine.lastUserTranscript();
    if (text::trimmed(transcript, text::kSpacesAndTabs).empty())
        return;
    auto agent = m_ports.selectedAgent ? m_ports.selectedAgent() : std::nullopt;
    m_ports.send(transcript, agent ? *agent : m_ports.engine.activeAgentID());
}

void VoiceWorkbenchBridge::messagesChanged(const std::optional<LastMessage>& last)
{
    if (!last || !last->isAssistant)
        return;
    // Following starts only while a message streams, so a finished reply from a loaded chat is not
    // read aloud.
    if (last->isStreaming && last->id != m_lastSpokenMessageID)
        follow(last->id);
    // Also after its end: the last words of a reply can land with it.
    if (last->id == m_lastSpokenMessageID)
        takeNewText();
}

void VoiceWorkbenchBridge::follow(const std::string& id)
{
    m_lastSpokenMessageID = id;
    m_lastSpokenLength = 0;
    // A cancelled reply's unfinished sentence is never spoken with this one.
    m_sentenceBuffer.clear();
    m_scanned = 0;
    m_silenceWait.cancel();
    auto state = m_ports.engine.state();
    if (state == VoiceState::idle || state == VoiceState::listening)
        m_ports.engine.transition(VoiceState::thinking, "chat stream begin");
}

void VoiceWorkbenchBridge::takeNewText()
{
    auto reply = m_ports.message(*m_lastSpokenMessageID);
    if (!reply || reply->content.size() <= m_lastSpokenLength)
        return;
    auto content = reply->content;
    auto start = m_lastSpokenLength;
    // A reply written anew may put a character's middle where the old text
    // ended; the cut goes to the next whole character.
    while (start < content.size() && isContinuationByte(content[start]))
        ++start;
    m_lastSpokenLength = content.size();
    speakSentences(content.substr(start), false);
}

void VoiceWorkbenchBridge::speakSentences(std::string_view chunk, bool terminal)
{
    m_sentenceBuffer += chunk;
    // A mark at the old end may be completed by white space now.
    auto from = m_scanned > 0 ? m_scanned - 1 : 0;
    // One chunk may complete several sentences. Each erase moves the remainder to the front, so
    // the next search starts at zero.
    while (auto end = voice::findSentenceEnd(m_sentenceBuffer, from)) {
        auto sentence = text::trimmedWhitespace(std::string_view(m_sentenceBuffer).substr(0, end->runEnd));
        m_sentenceBuffer.erase(0, end->runEnd);
        from = 0;
        speak(sentence);
    }
    m_scanned = m_sentenceBuffer.size();
    if (!terminal)
        return;
    auto rest = text::trimmedWhitespace(m_sentenceBuffer);
    m_sentenceBuffer.clear();
    m_scanned = 0;
    speak(rest);
}

void VoiceWorkbenchBridge::speak(const std::string& sentence)
{
    // While muted, sentences are still cut from the buffer and dropped here, so unmuting resumes
    // with later text, not a backlog.
    if (sentence.empty() || m_ports.engine.isSpeakerMuted())
        return;
    if (m_ports.engine.state() != VoiceState::speaking)
        m_ports.engine.transition(VoiceState::speaking, "first chat sentence ready");
    m_ports.speaker.queueSentence(sentence);
}

void VoiceWorkbenchBridge::streamingChanged(bool streaming)
{
    if (streaming || !m_lastSpokenMessageID)
        return;
    auto followed = m_ports.message(*m_lastSpokenMessageID);
    // The end of an earlier, cancelled stream announced late.
    if (followed && followed->isStreaming)
        return;
    // The last text must be taken before the terminal flush, which speaks even a remainder without
    // a sentence end, and before the id it is looked up by is reset.
    takeNewText();
    speakSentences({}, true);
    m_ports.speaker.finishQueue();
    m_lastSpokenMessageID.reset();
    m_lastSpokenLength = 0;
    waitForSilence();
}

void VoiceWorkbenchBridge::waitForSilence()
{
    if (m_ports.speaker.isBusy()) {
        // Keeping the call in the member lets follow cancel the next poll when another reply
        // begins.
        m_silenceWait = m_ports.scheduler.schedule(kSpeechDrainPoll, [this] { waitForSilence(); });
        return;
    }
    auto state = m_ports.engine.state();
    if (state != VoiceState::idle && state != VoiceState::listening)
        m_ports.engine.transition(VoiceState::idle, "chat done — workbench bridge");
}

} // namespace kiv::workbench
