// The REST side of the Pages publishing: a project's custom domains, the
// DNS zone of a domain and the CNAME that points it at the project.

#include "KivWebDesigner/Publish/WebPublishService.h"

#include "KivBase/Hash.h"
#include "KivText/PercentEncoding.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::webdesigner {

namespace pagesrest {

// Enough for any account; a runaway listing ends here.
constexpr int kMaxZonePages = 200;

constexpr std::string_view kNoLoginToken
    = "Couldn't read Cloudflare OAuth token from ~/.wrangler/config/default.toml. Run `wrangler login` once.";
constexpr std::string_view kNoAccount = "Cloudflare API didn't return an account ID. Token may be expired — try `wrangler whoami`.";
constexpr std::string_view kNoToken
    = "No Cloudflare token. Settings → Web hosting → paste a DNS:Edit token, or run `wrangler login`.";

// The `result` member of an answer, when it is a list of objects.
std::optional<nlohmann::json> resultList(const std::string& body)
{
    auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    auto result = answer.find("result");
    if (result == answer.end() || !result->is_array())
        return std::nullopt;
    nlohmann::json objects = nlohmann::json::array();
    for (const auto& entry : *result)
        if (entry.is_object())
            objects.push_back(entry);
    return objects;
}

std::optional<std::string> textMember(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

WranglerCommandResult failed(std::string message, std::string body = {})
{
    return { .ok = false, .stdoutTail = std::move(body), .errorMessage = std::move(message) };
}

std::string utf8Body(std::string body)
{
    return text::isValidUtf8(body) ? body : std::string();
}

} // namespace pagesrest

std::string WebPublishService::apiURL(std::string_view path) const
{
    auto base = m_setup.apiBase ? m_setup.apiBase() : std::string();
    if (base.empty())
        base = std::string(kDefaultAPIBase);
    while (base.ends_with('/'))
        base.pop_back();
    return base + std::string(path);
}

std::optional<std::string> WebPublishService::cloudflareAccountID(const std::string& token) const
{
    const auto key = base::sha256Hex(token);
    {
        std::lock_guard lock(m_accounts->mutex);
        if (auto found = m_accounts->ids.find(key); found != m_accounts->ids.end())
            return found->second;
    }
    auto body = net::safefetch::data(
        apiURL("/client/v4/accounts"), "GET", std::nullopt, {}, token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!body)
        return std::nullopt;
    auto accounts = pagesrest::resultList(*body);
    if (!accounts || accounts->empty())
        return std::nullopt;
    auto id = pagesrest::textMember(accounts->front(), "id");
    if (!id)
        return std::nullopt;
    std::lock_guard lock(m_accounts->mutex);
    m_accounts->ids[key] = *id;
    return id;
}

// "/client/v4/accounts/<account>/pages/projects/<project><below>", or
// nothing when the token sees no account.
std::optional<std::string> WebPublishService::accountPath(const std::string& token, std::string_view project, std::string_view below) const
{
    auto account = cloudflareAccountID(token);
    if (!account)
        return std::nullopt;
    return fmt::format("/client/v4/accounts/{}/pages/projects/{}{}", text::percentEncodedSegment(*account),
        text::percentEncodedSegment(project), below);
}

std::vector<PagesDomainInfo> WebPublishService::listPagesDomainsDetailed(std::string_view project) const
{
    auto token = cloudflareOAuthToken();
    auto path = token ? accountPath(*token, project, "/domains") : std::nullopt;
    if (!path)
        return {};
    auto body = net::safefetch::data(apiURL(*path), "GET", std::nullopt, {}, *token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!body)
        return {};
    std::vector<PagesDomainInfo> domains;
    for (const auto& entry : pagesrest::resultList(*body).value_or(nlohmann::json::array()))
        if (auto name = pagesrest::textMember(entry, "name"))
            domains.push_back({ *name, pagesrest::textMember(entry, "status").value_or("") });
    return domains;
}

std::vector<std::string> WebPublishService::listPagesDomains(std::string_view project) const
{
    std::vector<std::string> names;
    for (auto& domain : listPagesDomainsDetailed(project))
        names.push_back(std::move(domain.name));
    return names;
}

WranglerCommandResult WebPublishService::addPagesCustomDomain(std::string_view project, std::string_view domain) const
{
    auto token = cloudflareOAuthToken();
    if (!token)
        return pagesrest::failed(std::string(pagesrest::kNoLoginToken));
    auto path = accountPath(*token, project, "/domains");
    if (!path)
        return pagesrest::failed(std::string(pagesrest::kNoAccount));
    const auto request = nlohmann::json { { "name", std::string(domain) } }.dump();
    auto answer = net::safefetch::dataAllowingNonSuccess(apiURL(*path), "POST", request, { { "Content-Type", "application/json" } },
        *token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!answer)
        return pagesrest::failed("Cloudflare API call pagesrest::failed: " + answer.error().description());
    auto reply = std::move(*answer).body();
    if (reply)
        return { .ok = true, .stdoutTail = pagesrest::utf8Body(std::move(*reply)) };
    const int status = reply.error().statusCode;
    auto body = pagesrest::utf8Body(std::move(reply.error().data));
    // "Already exists" is only a binding when this project is the one that
    // now lists the domain; another account's domain says much the same.
    const auto lowered = text::asciiLowercased(body);
    if (lowered.find("already") != std::string::npos || lowered.find("exists") != std::string::npos) {
        const auto wanted = text::asciiLowercased(domain);
        const auto listed = listPagesDomains(project);
        if (std::ranges::any_of(listed, [&](const std::string& name) { return text::asciiLowercased(name) == wanted; }))
            return { .ok = true, .stdoutTail = std::move(body) };
    }
    auto message = fmt::format("Cloudflare returned HTTP {}. {}", status, tail(body, kErrorTailLines));
    return pagesrest::failed(std::move(message), std::move(body));
}

std::optional<std::string> WebPublishService::findZoneID(std::string_view domain) const
{
    auto token = cloudflareOAuthToken();
    if (!token)
        return std::nullopt;
    const auto wanted = text::asciiLowercased(domain);
    std::optional<std::string> best;
    std::size_t bestLength = 0;
    for (int page = 1; page <= pagesrest::kMaxZonePages; ++page) {
        auto body = net::safefetch::data(apiURL(fmt::format("/client/v4/zones?per_page={}&page={}", kZonesPerPage, page)), "GET",
            std::nullopt, {}, *token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
        if (!body)
            return best;
        auto zones = pagesrest::resultList(*body);
        if (!zones)
            return best;
        for (const auto& zone : *zones) {
            auto id = pagesrest::textMember(zone, "id");
            auto name = pagesrest::textMember(zone, "name");
            if (!id || !name)
                continue;
            const auto lowered = text::asciiLowercased(*name);
            const bool holds = wanted == lowered || wanted.ends_with("." + lowered);
            if (holds && (!best || lowered.size() > bestLength)) {
                best = *id;
                bestLength = lowered.size();
            }
        }
        // No zone can be longer than the domain itself.
        if (bestLength == wanted.size() || zones->size() < static_cast<std::size_t>(kZonesPerPage))
            return best;
    }
    return best;
}

std::optional<std::string> WebPublishService::pagesProjectSubdomain(std::string_view project) const
{
    auto token = cloudflareOAuthToken();
    auto path = token ? accountPath(*token, project, "") : std::nullopt;
    if (!path)
        return std::nullopt;
    auto body = net::safefetch::data(apiURL(*path), "GET", std::nullopt, {}, *token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!body)
        return std::nullopt;
    auto answer = nlohmann::json::parse(*body, nullptr, false);
    if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_object())
        return std::nullopt;
    return pagesrest::textMember(answer["result"], "subdomain");
}

std::optional<std::string> WebPublishService::dnsToken() const
{
    if (auto found = m_setup.environment.find("KIV_CF_DNS_TOKEN"); found != m_setup.environment.end())
        if (auto token = text::trimmedWhitespace(found->second); !token.empty())
            return token;
    if (m_setup.storedDNSToken)
        if (auto token = text::trimmedWhitespace(m_setup.storedDNSToken()); !token.empty())
            return token;
    return std::nullopt;
}

std::vector<DNSRecord> WebPublishService::listDNSRecords(std::string_view zoneID, std::string_view name, const std::string& token) const
{
    const auto url = apiURL(
        fmt::format("/client/v4/zones/{}/dns_records?name={}", text::percentEncodedSegment(zoneID), text::percentEncodedSegment(name)));
    auto body = net::safefetch::data(url, "GET", std::nullopt, {}, token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!body)
        return {};
    std::vector<DNSRecord> records;
    for (const auto& entry : pagesrest::resultList(*body).value_or(nlohmann::json::array())) {
        auto type = pagesrest::textMember(entry, "type");
        auto content = pagesrest::textMember(entry, "content");
        if (type && content)
            records.push_back({ *type, *content });
    }
    return records;
}

WranglerCommandResult WebPublishService::ensureCNAMERecord(std::string_view zoneID, std::string_view domain, std::string_view target) const
{
    auto token = dnsToken();
    if (!token)
        token = cloudflareOAuthToken();
    if (!token)
        return pagesrest::failed(std::string(pagesrest::kNoToken));
    const auto wanted = text::asciiLowercased(target);
    std::optional<std::string> otherTarget;
    for (const auto& record : listDNSRecords(zoneID, domain, *token)) {
        if (record.type != "CNAME")
            continue;
        if (text::asciiLowercased(record.content) == wanted)
            return { .ok = true, .stdoutTail = "CNAME exists" };
        if (!otherTarget)
            otherTarget = record.content;
    }
    if (otherTarget)
        return pagesrest::failed(fmt::format("A CNAME for {} already points at {}. Delete it manually if you want {} instead.", domain, *otherTarget, target));
    const auto request = nlohmann::json { { "type", "CNAME" }, { "name", std::string(domain) }, { "content", std::string(target) },
        { "proxied", true }, { "comment", "kiv webdesigner: " + std::string(target) } }
                             .dump();
    auto answer = net::safefetch::dataAllowingNonSuccess(apiURL(fmt::format("/client/v4/zones/{}/dns_records", text::percentEncodedSegment(zoneID))),
        "POST", request, { { "Content-Type", "application/json" } }, *token, kMaxAnswerBytes, kIdleTimeout, kAbsoluteTimeout, m_setup.apiSession);
    if (!answer)
        return pagesrest::failed("Cloudflare DNS API call pagesrest::failed: " + answer.error().description());
    auto reply = std::move(*answer).body();
    if (reply)
        return { .ok = true, .stdoutTail = pagesrest::utf8Body(std::move(*reply)) };
    const int status = reply.error().statusCode;
    auto body = pagesrest::utf8Body(std::move(reply.error().data));
    if (status == 403 || text::asciiLowercased(body).find("authentication error") != std::string::npos)
        return pagesrest::failed(fmt::format("Pages domain bound, but I can't create the CNAME automatically — current token has zone:read only. "
                                  "Settings → Web hosting → paste a DNS:Edit token, or add CNAME {} → {} (proxied) in the Cloudflare "
                                  "dashboard yourself.",
                          domain, target),
            std::move(body));
    auto message = fmt::format("Cloudflare DNS API returned HTTP {}. {}", status, tail(body, kErrorTailLines));
    return pagesrest::failed(std::move(message), std::move(body));
}

} // namespace kiv::webdesigner
