#include "KivWebDesigner/Publish/WebPublishFlow.h"

#include "KivWebDesigner/Publish/WebAccessGate.h"
#include "KivWebDesigner/Publish/WebPublishService.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::webdesigner {

namespace {

// The domain states in which a Pages project already serves a domain.
constexpr std::array<std::string_view, 4> kInUseStates { "active", "pending", "initializing", "verification_required" };

std::string errorOrLogs(const std::optional<std::string>& message)
{
    return message && !message->empty() ? *message : std::string("see logs");
}

std::string customDomainOf(const std::optional<WebProject>& project)
{
    if (!project)
        return {};
    return std::string(text::trimmedHorizontalSpace(project->meta.customDomain.value_or("")));
}

} // namespace

// One publish, from the name release to the final status.
struct WebPublishFlow::Run {
    const WebPublishFlow& flow;
    const std::string& id;
    const std::string& name;
    const PublishFlowReport& report;
    std::string dir;

    void say(const std::string& text) const
    {
        if (report.status)
            report.status(text);
    }
    void end(const std::optional<std::string>& text) const
    {
        if (text)
            say(*text);
        if (report.finished)
            report.finished();
    }

    void releaseNameFromOthers() const
    {
        const auto wanted = text::asciiLowercased(name);
        for (const auto& other : flow.m_store.listProjects())
            if (other.id != id && other.meta.pagesProjectName && text::asciiLowercased(*other.meta.pagesProjectName) == wanted)
                (void)flow.m_store.updateProject(other.id, [](WebProject& record) { record.meta.pagesProjectName.reset(); });
    }

    // Whether the site has a password to publish behind, or why its gate
    // could not be written.
    Expected<bool> applyGate() const
    {
        auto project = flow.m_store.getProject(id);
        if (!project)
            return false;
        const auto kept = KIV_TRY(WebAccessGate::apply(dir, project->meta));
        if (kept.accessSessionSecret != project->meta.accessSessionSecret)
            (void)flow.m_store.updateProject(id, [&kept](WebProject& record) { record.meta.accessSessionSecret = kept.accessSessionSecret; });
        return !text::trimmed(project->meta.accessPassword.value_or(""), text::kSpacesAndTabs).empty();
    }

    bool ensurePagesProject() const
    {
        const auto listed = flow.m_service.listPagesProjects();
        if (std::ranges::any_of(listed.projects, [&](const PagesProjectInfo& project) { return project.name == name; }))
            return true;
        say(fmt::format("Creating Pages project {}{}", name, text::kEllipsis));
        const auto created = flow.m_service.createPagesProject(name);
        if (created.ok || text::asciiLowercased(created.stderrTail + created.stdoutTail).find("already exists") != std::string::npos)
            return true;
        end(fmt::format("Couldn't create '{}': {}", name, errorOrLogs(created.errorMessage)));
        return false;
    }

    // The text that stops the publish when the Pages project serves another
    // custom domain already.
    std::optional<std::string> sharedProjectConflict(const std::string& domain) const
    {
        const auto wanted = text::asciiLowercased(domain);
        const auto ownSuffix = "." + flow.m_pagesDomain;
        for (const auto& listed : flow.m_service.listPagesDomainsDetailed(name)) {
            const auto lowered = text::asciiLowercased(listed.name);
            if (lowered.ends_with(ownSuffix) || lowered == wanted)
                continue;
            if (std::ranges::find(kInUseStates, text::asciiLowercased(listed.status)) != kInUseStates.end())
                return fmt::format("Pages project '{}' already serves {}. Pick a different Pages project for {} so they don't share content.", name,
                    listed.name, wanted);
        }
        return std::nullopt;
    }

    void record(const std::optional<std::string>& url) const
    {
        const auto at = std::chrono::floor<std::chrono::seconds>(flow.m_now());
        (void)flow.m_store.updateProject(id, [&](WebProject& project) {
            project.meta.pagesProjectName = name;
            if (url)
                project.meta.lastDeployURL = url;
            project.meta.lastDeployAt = at;
        });
    }

    // Binds the domain and points its DNS at the project; false when the
    // binding failed and the publish stops.
    bool bindDomain(const std::string& domain) const
    {
        const auto wanted = text::asciiLowercased(domain);
        const auto bound = flow.m_service.listPagesDomains(name);
        if (std::ranges::none_of(bound, [&](const std::string& listed) { return text::asciiLowercased(listed) == wanted; })) {
            say(fmt::format("Binding {}{}", domain, text::kEllipsis));
            const auto added = flow.m_service.addPagesCustomDomain(name, domain);
            if (!added.ok) {
                end(fmt::format("Deployed, but couldn't bind {}: {}", domain, errorOrLogs(added.errorMessage)));
                return false;
            }
        }
        const auto unresolved = fmt::format("Deployed, but couldn't resolve zone for {}. Add the CNAME manually.", domain);
        auto zone = flow.m_service.findZoneID(domain);
        auto target = zone ? flow.m_service.pagesProjectSubdomain(name) : std::nullopt;
        if (!zone || !target) {
            say(unresolved);
        } else {
            say(fmt::format("Wiring DNS {} \u2192 {}{}", domain, *target, text::kEllipsis));
            const auto cname = flow.m_service.ensureCNAMERecord(*zone, domain, *target);
            if (!cname.ok)
                say(fmt::format("Deployed at https://{}. DNS step: {}", *target, errorOrLogs(cname.errorMessage)));
        }
        record("https://" + domain);
        return true;
    }

    void finish(const DeployResult& deployed) const
    {
        auto project = flow.m_store.getProject(id);
        const auto url = project ? project->meta.lastDeployURL : std::nullopt;
        if (!deployed.ok) {
            end(fmt::format("Publish failed: {}", errorOrLogs(deployed.errorMessage)));
            return;
        }
        if (!url) {
            end(std::string("Deployed."));
            return;
        }
        end(fmt::format("Deployed: {}", *url));
        if (report.open && (url->starts_with("https://") || url->starts_with("http://")))
            report.open(*url);
    }

    void go() const
    {
        if (!WebPublishService::isValidProjectSlug(name)) {
            end("invalid Pages project name: " + name);
            return;
        }
        say(deployingText(name));
        releaseNameFromOthers();
        const auto gate = applyGate();
        if (!gate) {
            end(WebAccessGate::notPublishedText(gate.error()));
            return;
        }
        const bool gated = *gate;
        if (!ensurePagesProject())
            return;
        const auto domain = customDomainOf(flow.m_store.getProject(id));
        if (!domain.empty() && !isDomainName(domain)) {
            end(std::string(kNotADomain));
            return;
        }
        if (!domain.empty())
            if (auto conflict = sharedProjectConflict(domain)) {
                end(conflict);
                return;
            }
        say(deployingText(name));
        auto deployed = flow.m_service.deployToCloudflare(dir, name, kBranch);
        if (deployed.ok && gated && !(deployed.deploymentURL && flow.m_service.deploymentIsGated(*deployed.deploymentURL))) {
            deployed.ok = false;
            deployed.errorMessage = std::string(WebPublishService::kGateMissing);
        }
        if (deployed.ok) {
            auto project = flow.m_store.getProject(id);
            const auto current = customDomainOf(project);
            if (project && current.empty())
                record(deployed.deploymentURL);
            else if (project && !bindDomain(current))
                return;
        }
        finish(deployed);
    }
};

WebPublishFlow::WebPublishFlow(WebDesignerStore& store, const WebPublishService& service, std::string pagesDomain,
    std::function<std::chrono::system_clock::time_point()> now)
    : m_store(store)
    , m_service(service)
    , m_pagesDomain(text::asciiLowercased(pagesDomain))
    , m_now(now ? std::move(now) : [] { return std::chrono::system_clock::now(); })
{
}

void WebPublishFlow::publish(const std::string& projectID, const std::string& pagesProjectName, const PublishFlowReport& report) const
{
    Run { *this, projectID, pagesProjectName, report, m_store.projectDir(projectID) }.go();
}

std::string WebPublishFlow::deployingText(std::string_view name)
{
    return fmt::format("Deploying {}{}", name, text::kEllipsis);
}

bool WebPublishFlow::isDomainName(std::string_view domain)
{
    if (domain.empty() || domain.size() > 253 || domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.')
        return false;
    return std::ranges::all_of(domain, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }) && domain.find("..") == std::string_view::npos;
}

} // namespace kiv::webdesigner
