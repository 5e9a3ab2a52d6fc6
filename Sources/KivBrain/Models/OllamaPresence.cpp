#include "KivBrain/Models/OllamaPresence.h"

#include "KivBase/Json.h"
#include "KivBase/ServerOutage.h"
#include "KivBrain/BrainLog.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>
#include <thread>

namespace kiv::brain {

namespace {

constexpr std::chrono::seconds kPresenceProbeTimeout { 2 };
constexpr std::chrono::seconds kPresenceListIdle { 5 };
constexpr std::chrono::seconds kPresenceListWhole { 10 };
constexpr std::size_t kPresenceTagsMaxBytes = 1'048'576;
constexpr int kPresenceMissesBeforeDown = 2;
constexpr int kTagsStatusOK = 200;
constexpr int kTagsStatusNotFound = 404;
// A server that sent a chat its bytes this recently answers, whatever a
// probe found: under load the probe's answer comes late, not never.
constexpr std::chrono::seconds kPresenceChatAnswerCountsFor { 10 };

Severity presenceSeverityOf(base::LogLevel level)
{
    switch (level) {
    case base::LogLevel::debug:
        return Severity::debug;
    case base::LogLevel::info:
        return Severity::info;
    case base::LogLevel::warn:
        return Severity::warn;
    case base::LogLevel::error:
        break;
    }
    return Severity::error;
}

// What a JSON answer that is no Ollama model list is.
std::string otherJsonAnswer(const nlohmann::json& body)
{
    if (body.is_object() && kiv::json::stringIfPresent(body, "object") == "list" && body.contains("data"))
        return "an OpenAI-style API server: its model list is not Ollama's";
    return "a server of another API: its answer to /api/tags is not Ollama's model list";
}

} // namespace

std::string ollamaMissCause(const http::HttpError& error)
{
    switch (error.kind) {
    case http::HttpErrorKind::connect:
        return "nothing listens there";
    case http::HttpErrorKind::connectionLost:
        return "it closed the connection without answering";
    case http::HttpErrorKind::idleTimeout:
    case http::HttpErrorKind::absoluteTimeout:
        return "it did not answer in time";
    case http::HttpErrorKind::status:
        return error.answer ? fmt::format("it answered HTTP {}", error.answer->status) : std::string("it answered with an error");
    default:
        break;
    }
    return "it could not be asked";
}

bool isUsableOllamaUrl(std::string_view url)
{
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return false;
    const bool hasBadCharacter = std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    return !hasBadCharacter && !rest.empty() && rest.front() != '/';
}

std::string_view ollamaHostOf(std::string_view baseURL)
{
    if (auto scheme = baseURL.find("://"); scheme != std::string_view::npos)
        baseURL.remove_prefix(scheme + 3);
    while (baseURL.ends_with('/'))
        baseURL.remove_suffix(1);
    return baseURL;
}

std::string notOllamaSentence(std::string_view baseURL, std::string_view what)
{
    return fmt::format("Kiv cannot use the local model server: what answers at {} is not Ollama ({}). Stop what serves there so that "
                       "Ollama can have its port, then start Ollama.",
        ollamaHostOf(baseURL), what);
}

TagsReading readTagsAnswer(int status, const http::HttpHeaders& headers, std::string_view body)
{
    // A sign-in page or another program at the address answers too; it is
    // named for what it is, never taken for a server without models.
    auto instead = http::notAnAPIAnswer(headers);
    // Ollama always has its list: a 404 there (often a plain "404 page not
    // found") is another server, unless it is a page that says more.
    if (status == kTagsStatusNotFound && instead != "a web page")
        return { .models = std::nullopt, .notOllama = "a server that answers HTTP 404 to Ollama's /api/tags" };
    if (instead)
        return { .models = std::nullopt, .notOllama = std::move(instead) };
    if (status != kTagsStatusOK)
        return {};
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    const auto list = parsed.is_object() ? parsed.find("models") : parsed.end();
    if (!parsed.is_object() || list == parsed.end() || !list->is_array()
        || !std::all_of(list->begin(), list->end(), [](const nlohmann::json& entry) { return entry.is_object(); }))
        return { .models = std::nullopt, .notOllama = parsed.is_discarded() ? "a server whose answer is not JSON" : otherJsonAnswer(parsed) };
    std::vector<std::string> names;
    for (const auto& entry : *list) {
        if (auto name = kiv::json::stringIfPresent(entry, "name"))
            names.push_back(std::move(*name));
    }
    return { .models = std::move(names), .notOllama = std::nullopt };
}

OllamaPresence::OllamaPresence(std::string baseURL, Options options)
    : m_baseURL(std::move(baseURL))
    , m_options(std::move(options))
{
    assert(m_options.log && m_options.session);
}

http::HttpResult<http::HttpResponse> OllamaPresence::askForTags(std::chrono::milliseconds idle, std::chrono::milliseconds whole) const
{
    http::HttpRequest request;
    request.url = m_baseURL + "/api/tags";
    http::RequestOptions options;
    options.connectTimeout = kPresenceProbeTimeout;
    options.idleTimeout = idle;
    options.absoluteTimeout = whole;
    options.maxBodyBytes = kPresenceTagsMaxBytes;
    options.caFile = m_options.session->caFile;
    return m_options.session->client.sendReadingRefusals(request, options);
}

OllamaPresence::LookResult OllamaPresence::lookOnce()
{
    const auto answer = askForTags(kPresenceProbeTimeout, kPresenceProbeTimeout);
    if (!answer) {
        log().emitDebug([&] { return "[Ollama] the probe of " + std::string(ollamaHostOf(m_baseURL)) + " missed: " + answer.error().message; });
        if (answer.error().resourceShortage) {
            // Without a socket to ask with, the server's state is not known:
            // the shortage is told instead of an outage.
            log().emit(Severity::error, "[Ollama] " + answer.error().message);
            return { Look::shortage, {} };
        }
        const auto kind = answer.error().kind;
        // A server that took the connection and was slow to answer is busy with turns.
        if (kind == http::HttpErrorKind::idleTimeout || kind == http::HttpErrorKind::absoluteTimeout)
            return { Look::busy, ollamaMissCause(answer.error()) };
        // A connection refused, or taken and closed before any answer, finds
        // nothing there, whatever a chat had from it a moment ago.
        if (kind == http::HttpErrorKind::connect || kind == http::HttpErrorKind::connectionLost)
            return { Look::gone, ollamaMissCause(answer.error()) };
        return { Look::missed, ollamaMissCause(answer.error()) };
    }
    auto reading = readTagsAnswer(answer->status, answer->headers, answer->body);
    settleAnswerer(reading.notOllama);
    if (reading.notOllama)
        return { Look::notOllama, {} };
    if (!reading.models)
        return { Look::missed, fmt::format("it answered HTTP {}", answer->status) };
    return { Look::answered, {} };
}

bool OllamaPresence::isRunning()
{
    if (!isUsableOllamaUrl(m_baseURL + "/api/tags"))
        return false;
    auto result = lookOnce();
    if (result.look == Look::shortage) {
        std::lock_guard lock(m_mutex);
        return m_lastLoggedRunning.value_or(true);
    }
    bool wasRunning = false;
    {
        std::lock_guard lock(m_mutex);
        wasRunning = m_lastLoggedRunning == true;
    }
    // One refused or closed probe while the server was up may be a backlog
    // overflowing under load: a second look confirms it before anything is said.
    if (result.look == Look::gone && wasRunning) {
        std::this_thread::sleep_for(m_options.secondLookAfter);
        result = lookOnce();
    }
    if (result.look == Look::notOllama)
        return false;
    const bool running = settledLiveness(result);
    logLivenessIfChanged(running, result.cause);
    return running;
}

std::optional<std::vector<std::string>> OllamaPresence::listModels()
{
    if (!isUsableOllamaUrl(m_baseURL + "/api/tags"))
        return std::nullopt;
    const auto answer = askForTags(kPresenceListIdle, kPresenceListWhole);
    if (!answer)
        return std::nullopt;
    auto reading = readTagsAnswer(answer->status, answer->headers, answer->body);
    settleAnswerer(reading.notOllama);
    return std::move(reading.models);
}

std::optional<std::string> OllamaPresence::notOllamaMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_notOllama;
}

void OllamaPresence::noteChatBytes()
{
    m_chatAnsweredAt.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void OllamaPresence::noteNotOllama(std::string what)
{
    settleAnswerer(std::move(what));
}

void OllamaPresence::settleAnswerer(std::optional<std::string> notOllama)
{
    std::optional<std::string> sentence;
    if (notOllama)
        sentence = notOllamaSentence(m_baseURL, *notOllama);
    {
        std::lock_guard lock(m_mutex);
        if (m_notOllama == sentence)
            return;
        m_notOllama = sentence;
    }
    if (sentence)
        log().emit(Severity::warn, "[Ollama] " + *sentence);
}

bool OllamaPresence::chatAnsweredLately() const
{
    const auto at = m_chatAnsweredAt.load(std::memory_order_relaxed);
    const auto chatAnsweredAt = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
    return at != 0 && std::chrono::steady_clock::now() - chatAnsweredAt < kPresenceChatAnswerCountsFor;
}

// A server that answered is taken as gone only once probes miss twice in a
// row, or once two looks find nothing there: on a loaded machine one answer
// can come after the probe's limit.
bool OllamaPresence::settledLiveness(const LookResult& result)
{
    const bool gone = result.look == Look::gone;
    const bool answered = result.look == Look::answered || result.look == Look::busy || (!gone && chatAnsweredLately());
    std::lock_guard lock(m_mutex);
    if (answered) {
        m_missedProbes = 0;
        return true;
    }
    if (gone) {
        m_missedProbes = kPresenceMissesBeforeDown;
        return false;
    }
    ++m_missedProbes;
    return m_lastLoggedRunning == true && m_missedProbes < kPresenceMissesBeforeDown;
}

void OllamaPresence::logLivenessIfChanged(bool running, std::string_view cause)
{
    std::optional<bool> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = m_lastLoggedRunning;
        m_lastLoggedRunning = running;
    }
    if (previous == running)
        return;
    // Whichever part met the server first told its outage; the probe only
    // says so when it is the first.
    if (running) {
        if (auto back = base::ServerOutage::answered(m_baseURL, "the probe"))
            log().emit(presenceSeverityOf(back->level), back->withArea());
        else if (base::ServerOutage::firstSeen(m_baseURL))
            log().emit(Severity::info, fmt::format("[Ollama] detected at {}", m_baseURL));
        if (m_options.onServerUp)
            m_options.onServerUp();
        return;
    }
    const std::string why = !cause.empty() ? std::string(cause) : (previous ? "it stopped answering" : "nothing answers");
    const auto away = base::ServerOutage::away(m_baseURL, "the probe", why);
    log().emit(presenceSeverityOf(away.level), away.withArea());
    if (!previous)
        return;
    if (m_options.immunePublisher) {
        m_options.immunePublisher(ImmuneEventReport {
            ImmuneSource::agent,
            ImmuneSeverity::warn,
            "ollama_unreachable",
            fmt::format("Ollama unreachable at {}", m_baseURL),
            { { "site", "OllamaManager:71" }, { "base_url", m_baseURL } },
        });
    }
}

} // namespace kiv::brain
