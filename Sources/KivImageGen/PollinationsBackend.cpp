/*
 * Asks a hosted service for a picture with one GET request and checks that the answer really is
 * one. generate trims the prompt, stops at a held outage, builds the address with requestURL and
 * sorts a bad answer into faults of the request and faults of the service. Only the latter go to
 * hold, and outage reads them back for later calls. The two share the outage fields under
 * m_outageMutex, which is not locked during the fetch.
 */
#include "KivImageGen/PollinationsBackend.h"

#include "KivBase/PictureSignature.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>

namespace kiv::imagegen {

namespace {

std::int64_t randomSeed()
{
    // One generator for each thread, so concurrent calls need no lock.
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    return std::uniform_int_distribution<std::int64_t>(0, 2'147'483'646)(generator);
}

} // namespace

PollinationsBackend::PollinationsBackend(std::string origin)
    : m_origin(std::move(origin))
{
}

std::string PollinationsBackend::requestURL(const std::string& trimmedPrompt, std::int64_t width, std::int64_t height, std::int64_t seed,
    const std::string& model) const
{
    auto origin = std::string_view(m_origin);
    // An origin ending in "/" would otherwise give "//prompt/".
    if (origin.ends_with('/'))
        origin.remove_suffix(1);
    return fmt::format("{}/prompt/{}?width={}&height={}&seed={}&model={}&nologo=true&enhance=true", origin,
        text::percentEncodedSegment(trimmedPrompt), width, height, seed, model);
}

std::optional<std::string> PollinationsBackend::outage() const
{
    std::lock_guard lock(m_outageMutex);
    // Once the time is past, m_outageCause keeps its old text but is not returned.
    if (std::chrono::steady_clock::now() >= m_outageEnds)
        return std::nullopt;
    return m_outageCause;
}

std::expected<HostedPicture, std::string> PollinationsBackend::generate(const std::string& prompt, std::int64_t width, std::int64_t height,
    std::optional<std::int64_t> seed, const std::string& model)
{
    auto trimmed = text::trimmedWhitespace(prompt);
    if (trimmed.empty())
        return std::unexpected("the prompt is empty");
    if (auto held = outage())
        return std::unexpected("Pollinations error: " + *held);
    auto url = requestURL(trimmed, width, height, seed.value_or(randomSeed()), model);
    auto answer = net::safefetch::dataAllowingNonSuccess(
        url, "GET", std::nullopt, { { "User-Agent", "Kiv/1.0" } }, std::nullopt, kMaxBytes, kIdleTimeout, kAbsoluteTimeout, m_session);
    if (!answer) {
        auto cause = withoutPrompt(answer.error().description());
        hold(cause);
        return std::unexpected("Pollinations error: " + cause);
    }
    const int status = answer->statusCode();
    auto body = std::move(*answer).body();
    if (status == 200 && body->size() > kSmallestPicture && base::startsAsPicture(*body))
        return HostedPicture { std::move(*body), width, height };
    // A 200 answer with a real picture of 800 bytes is refused too, and reads "HTTP 200, 800
    // bytes".
    auto cause = status == 200 && !base::startsAsPicture(*body)
        ? fmt::format("HTTP 200 with {} bytes that are no PNG, JPEG, WebP or GIF picture", body->size())
        : fmt::format("HTTP {}, {} bytes", status, body ? body->size() : body.error().data.size());
    // A client error is this request's own; anything else is the service's.
    if (status < 400 || status >= 500)
        hold(cause);
    return std::unexpected("Pollinations failed: " + cause);
}

// The address holds the whole prompt: the line names the service.
std::string PollinationsBackend::withoutPrompt(std::string description)
{
    constexpr std::string_view promptPath = "/prompt/";
    for (auto at = description.find(promptPath); at != std::string::npos; at = description.find(promptPath, at + promptPath.size())) {
        // Cuts from "/prompt/" to the next blank, line break or end of the text, but keeps a
        // closing colon: "h/prompt/cat?seed=1: timed out" becomes "h: timed out".
        auto end = std::min(description.find_first_of(" \n", at), description.size());
        if (end > at && description[end - 1] == ':')
            --end;
        description.erase(at, end - at);
    }
    return description;
}

void PollinationsBackend::hold(const std::string& cause)
{
    std::lock_guard lock(m_outageMutex);
    // Both fields change under one lock, so outage cannot pair a new end with an old cause. A
    // request already under way can fail later and start the hold anew.
    m_outageEnds = std::chrono::steady_clock::now() + kOutageHold;
    m_outageCause = cause;
}

} // namespace kiv::imagegen
