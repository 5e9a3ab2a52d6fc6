#pragma once

#include "KivBrain/Models/ImmunePublisher.h"
#include "KivHttp/HttpClient.h"
#include "KivHttp/HttpHeaders.h"
#include "KivNet/SafeFetch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// What an answer to GET /api/tags is: Ollama's model list, or what answers
// in Ollama's place ("a web page", "an OpenAI-style API server").
struct TagsReading {
    std::optional<std::vector<std::string>> models {};
    std::optional<std::string> notOllama {};
};
TagsReading readTagsAnswer(int status, const http::HttpHeaders& headers, std::string_view body);

// The sentence a person reads when what answers at `baseURL` is `what`, not Ollama.
std::string notOllamaSentence(std::string_view baseURL, std::string_view what);

// Why a look at the server missed, in Kiv's words ("nothing listens there");
// the transport's own sentence is for the debug line.
std::string ollamaMissCause(const http::HttpError& error);

// Whether the server's base URL plus a path may be requested at all.
bool isUsableOllamaUrl(std::string_view url);

// "127.0.0.1:11434" of "http://127.0.0.1:11434/".
std::string_view ollamaHostOf(std::string_view baseURL);

// Whether Ollama answers at its address: the one owner of that fact in the
// brain. Every part that meets a failure asks it instead of concluding on
// its own, so an outage is the server's absence as the probe finds it, never
// one connection's break, and what answers in Ollama's place is named for
// what it is. Calls may come from any thread.
class OllamaPresence {
public:
    struct Options {
        std::shared_ptr<const net::FetchSession> session {};
        // Required; must outlive the presence.
        BrainLog* log { nullptr };
        ImmunePublisher immunePublisher {};
        std::function<void()> onServerUp {};
        // The pause before the second look that confirms a miss.
        std::chrono::milliseconds secondLookAfter { 400 };
    };

    OllamaPresence(std::string baseURL, Options options);
    OllamaPresence(const OllamaPresence&) = delete;
    OllamaPresence& operator=(const OllamaPresence&) = delete;

    // True when GET /api/tags answers within 2 seconds as Ollama's API.
    // A server that answered counts as running until two probes in a row
    // miss, and one that finds nothing there is confirmed by a second look
    // before the outage is told. Logs changes.
    bool isRunning();
    // Since the last look, when what answers at the address is no Ollama:
    // the sentence naming what it is and what to do.
    std::optional<std::string> notOllamaMessage() const;
    // Ollama's list of installed models; nothing when the list could not be
    // read (no answer, or what answers is no Ollama, which is then noted).
    std::optional<std::vector<std::string>> listModels();
    // A chat received bytes from the server just now.
    void noteChatBytes();
    // What answered a chat in Ollama's place (its head said so).
    void noteNotOllama(std::string what);

private:
    enum class Look { answered, notOllama, busy, gone, missed, shortage };
    struct LookResult {
        Look look { Look::missed };
        // What a miss was, in Kiv's words: "nothing listens there".
        std::string cause {};
    };
    http::HttpResult<http::HttpResponse> askForTags(std::chrono::milliseconds idle, std::chrono::milliseconds whole) const;
    LookResult lookOnce();
    void settleAnswerer(std::optional<std::string> notOllama);
    bool settledLiveness(const LookResult& result);
    void logLivenessIfChanged(bool running, std::string_view cause);
    bool chatAnsweredLately() const;
    BrainLog& log() const { return *m_options.log; }

    const std::string m_baseURL;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::optional<bool> m_lastLoggedRunning;
    int m_missedProbes { 0 };
    std::optional<std::string> m_notOllama;
    std::atomic<std::chrono::steady_clock::rep> m_chatAnsweredAt { 0 };
};

} // namespace kiv::brain
