#pragma once

#include "KivNet/SafeFetch.h"

#include <chrono>
#include <functional>
#include <map>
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

    explicit WebPublishService(PublishSetup setup);

    std::optional<std::string> locateWrangler() const;
    WranglerCommandResult runWrangler(const std::vector<std::string>& arguments) const;
    ListProjectsResult listPagesProjects() const;
    WranglerCommandResult createPagesProject(std::string_view name) const;
    DeployResult deployToCloudflare(const std::string& projectDir, std::string_view pagesProjectName, std::string_view branch) const;
    // Whether "/" of a deployment answers the gate's 303 to "/login.html".
    bool deploymentIsGated(std::string_view deploymentURL) const;
    // wrangler's sign-in token, refreshed once with "whoami" when it
    // expires within a minute.
    std::optional<std::string> cloudflareOAuthToken() const;

    static std::vector<PagesProjectInfo> parsePagesProjectList(std::string_view output);
    static bool isValidProjectSlug(std::string_view name);
    static std::string tail(std::string_view text, std::size_t lines);
    static std::optional<std::string> extractDeploymentURL(std::string_view text, std::string_view pagesDomain);

private:
    struct Ran;
    Ran run(const std::string& program, const std::vector<std::string>& arguments, const std::optional<std::string>& workingDirectory,
        std::chrono::seconds timeout) const;
    std::map<std::string, std::string> commandEnvironment() const;
    std::vector<std::string> configFiles() const;

    PublishSetup m_setup;
};

} // namespace kiv::webdesigner
