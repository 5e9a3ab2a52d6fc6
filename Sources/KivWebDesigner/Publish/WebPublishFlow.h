#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::webdesigner {

class WebDesignerStore;
class WebPublishService;

// What a publish reports as it goes: each status line, the end (the
// publish no longer runs) and the address to open once it is live.
struct PublishFlowReport {
    std::function<void(const std::string& status)> status;
    std::function<void()> finished;
    std::function<void(const std::string& url)> open;
};

// The Web Designer's Publish: the Pages name taken from any other project
// that holds it, the password gate written, the Pages project made when it
// is missing, a shared Pages project refused, the site deployed, its custom
// domain bound and its CNAME made, and the outcome kept on the project.
// Every record write goes through the store's read-change-save, so an edit
// made meanwhile survives. Runs on the caller's thread to the end; the
// report is called on that thread.
class WebPublishFlow {
public:
    static constexpr std::string_view kBranch = "main";
    static constexpr std::string_view kNotADomain = "Not a domain name.";

    WebPublishFlow(WebDesignerStore& store, const WebPublishService& service, std::string pagesDomain,
        std::function<std::chrono::system_clock::time_point()> now = {});

    void publish(const std::string& projectID, const std::string& pagesProjectName, const PublishFlowReport& report) const;

    static std::string deployingText(std::string_view name);
    // A host name with a dot and no scheme, path, space or port.
    static bool isDomainName(std::string_view domain);

private:
    struct Run;
    WebDesignerStore& m_store;
    const WebPublishService& m_service;
    std::string m_pagesDomain;
    std::function<std::chrono::system_clock::time_point()> m_now;
};

} // namespace kiv::webdesigner
