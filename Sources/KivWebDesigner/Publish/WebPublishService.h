#pragma once

#include "KivNet/SafeFetch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {

struct WranglerCommandResult {
    bool ok { false };
    std::string stdoutTail {};
    std::string stderrTail {};
    std::optional<std::string> errorMessage {};
};

// One run of wrangler in a folder, with all it printed.
struct WranglerRun {
    // Why it could not start: wrangler not found, or the start failed.
    std::optional<std::string> launchError {};
    int status { -1 };
    bool timedOut { false };
    std::string output {};
    std::string errorOutput {};
};

struct DeployResult {
    bool ok { false };
    std::optional<std::string> deploymentURL {};
    std::string stdoutTail {};
    std::string stderrTail {};
    std::optional<std::string> errorMessage {};
};

struct PagesProjectInfo {
    std::string name;
    std::vector<std::string> domains;
    // The first custom domain, else the first domain.
    std::optional<std::string> primaryDomain(std::string_view pagesDomain) const;
    friend bool operator==(const PagesProjectInfo&, const PagesProjectInfo&) = default;
};

// One custom domain of a Pages project, as the host's REST API lists it.
struct PagesDomainInfo {
    std::string name;
    // The host's status word ("active", "pending", ...); empty when it sent none.
    std::string status;
    friend bool operator==(const PagesDomainInfo&, const PagesDomainInfo&) = default;
};

struct DNSRecord {
    std::string type;
    std::string content;
};

struct ListProjectsResult {
    std::vector<PagesProjectInfo> projects {};
    std::optional<std::string> errorMessage {};
};

struct PublishSetup {
    // The program's home folder and environment (PATH, XDG_CONFIG_HOME).
    std::string homeDirectory;
    std::map<std::string, std::string> environment;
    // The host's default domain the deployment addresses end in.
    std::string pagesDomain { "pages.dev" };
    // Fetches "/" of a gated deployment to see the gate answer.
    net::FetchSession session {};
    std::function<std::chrono::system_clock::time_point()> now {};
    // The host's REST API origin, read at each call (a setting); the
    // public one when unset.
    std::function<std::string()> apiBase {};
    net::FetchSession apiSession {};
    // The DNS:Edit token the settings keep, read at each call and never
    // logged; KIV_CF_DNS_TOKEN in `environment` wins over it.
    std::function<std::string()> storedDNSToken {};
};

// Cloudflare Pages through its command-line tool, wrangler, run as a child
// process with an argument list (never a shell), an empty closed standard
// input and a time limit. A deploy uploads a staged copy of the project:
// the site without its record, its dotfiles, its functions and the
// preview's injected blocks, with the functions beside it where wrangler
// compiles them.
class WebPublishService {
public:
    static constexpr std::chrono::seconds kCommandTimeout { 60 };
    static constexpr std::chrono::seconds kDeployTimeout { 600 };
    static constexpr std::string_view kNotFound = "wrangler not found on PATH. Install with `npm i -g wrangler` then `wrangler login`.";
    static constexpr std::string_view kNotFoundForDeploy
        = "wrangler not found on PATH. Install with `npm i -g wrangler` then run `wrangler login`.";
    static constexpr std::string_view kGateMissing
        = "the deployed site did not answer with its password gate (a 303 to /login.html); nothing was recorded. "
          "Check that the Pages project runs Functions, then publish again.";
    static constexpr std::string_view kDefaultAPIBase = "https://api.cloudflare.com";
    static constexpr std::int64_t kMaxAnswerBytes = 5'242'880;
    static constexpr double kIdleTimeout = 30;
    static constexpr double kAbsoluteTimeout = 60;
    static constexpr int kZonesPerPage = 50;
    // The lines of standard error or of an answer an error message quotes.
    static constexpr std::size_t kErrorTailLines = 4;

    explicit WebPublishService(PublishSetup setup);

    std::optional<std::string> locateWrangler() const;
    WranglerCommandResult runWrangler(const std::vector<std::string>& arguments) const;
    // wrangler with the deploy's environment in `folder`, stopped after
    // `limit`; for a caller that reads the whole output itself.
    WranglerRun runWranglerIn(const std::string& folder, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) const;
    ListProjectsResult listPagesProjects() const;
    WranglerCommandResult createPagesProject(std::string_view name) const;
    DeployResult deployToCloudflare(const std::string& projectDir, std::string_view pagesProjectName, std::string_view branch) const;
    // Whether "/" of a deployment answers the gate's 303 to "/login.html".
    bool deploymentIsGated(std::string_view deploymentURL) const;
    // wrangler's sign-in token, refreshed once with "whoami" when it
    // expires within a minute.
    std::optional<std::string> cloudflareOAuthToken() const;
    // The first account the token sees, asked once per token.
    std::optional<std::string> cloudflareAccountID(const std::string& token) const;

    // Custom domains and DNS over the host's REST API, with the sign-in
    // token (the DNS records with the DNS token when there is one).
    std::vector<PagesDomainInfo> listPagesDomainsDetailed(std::string_view project) const;
    std::vector<std::string> listPagesDomains(std::string_view project) const;
    WranglerCommandResult addPagesCustomDomain(std::string_view project, std::string_view domain) const;
    // The zone with the longest name the domain lies in, on a label boundary.
    std::optional<std::string> findZoneID(std::string_view domain) const;
    // The project's own name under the host's default domain, the CNAME target.
    std::optional<std::string> pagesProjectSubdomain(std::string_view project) const;
    // A proxied CNAME from the domain to the target, made unless one is there.
    WranglerCommandResult ensureCNAMERecord(std::string_view zoneID, std::string_view domain, std::string_view target) const;

    static std::vector<PagesProjectInfo> parsePagesProjectList(std::string_view output);
    static bool isValidProjectSlug(std::string_view name);
    static std::string tail(std::string_view text, std::size_t lines);
    static std::optional<std::string> extractDeploymentURL(std::string_view text, std::string_view pagesDomain);

private:
    enum class RunKind { command, deploy };
    struct Ran;
    Ran run(const std::string& program, const std::vector<std::string>& arguments, const std::optional<std::string>& workingDirectory,
        std::chrono::milliseconds timeout, RunKind kind) const;
    std::map<std::string, std::string> environmentFor(RunKind kind) const;
    std::vector<std::string> configFiles() const;
    std::string apiURL(std::string_view path) const;
    std::optional<std::string> accountPath(const std::string& token, std::string_view project, std::string_view below) const;
    std::optional<std::string> dnsToken() const;
    std::vector<DNSRecord> listDNSRecords(std::string_view zoneID, std::string_view name, const std::string& token) const;

    // Account ids by a hash of the token that saw them, shared by copies.
    struct AccountCache {
        std::mutex mutex;
        std::map<std::string, std::string> ids;
    };
    PublishSetup m_setup;
    std::shared_ptr<AccountCache> m_accounts;
};

} // namespace kiv::webdesigner
