#pragma once

#include "KivBase/Time.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::webdesigner {

// The site settings of a project, in the order the record lists them.
struct WebProjectMeta {
    std::string title;
    std::string description;
    std::optional<std::string> pagesProjectName;
    std::optional<std::string> customDomain;
    std::optional<std::string> lastDeployURL;
    std::optional<time::TimePoint> lastDeployAt;
    bool isDraft { false };
    std::string backgroundColor;
    std::string textColor;
    std::string bodyFont;
    std::string headingFont;
    // Kept in the keychain layer, never in project.json.
    std::optional<std::string> accessPassword;
    std::optional<std::string> accessSessionSecret;
    double halftoneScale { 1.0 };
    bool ignoreCreationBackgrounds { false };
    std::string faviconRelPath;

    friend bool operator==(const WebProjectMeta&, const WebProjectMeta&) = default;
};

// One project: the content of its project.json.
struct WebProject {
    std::string id;
    std::string name;
    time::TimePoint createdAt;
    time::TimePoint modifiedAt;
    std::string rootFile { "index.html" };
    WebProjectMeta meta;

    // A new record: a fresh eight-hex-digit id, both dates now (whole
    // seconds), "index.html" as root and default settings.
    static WebProject named(std::string name);

    friend bool operator==(const WebProject&, const WebProject&) = default;
};

// One entry of a project's file listing.
struct WebProjectFile {
    std::string path;
    bool isDirectory { false };
    std::int64_t size { 0 };
    time::TimePoint modifiedAt {};

    // The last path component.
    std::string name() const;
    // The last component's extension in lower case, empty when it has none.
    std::string ext() const;

    friend bool operator==(const WebProjectFile&, const WebProjectFile&) = default;
};

// The nine built-in starter sites; the raw value is also the display name.
enum class WebProjectTemplate {
    blank,
    landingPage,
    portfolio,
    article,
    product,
    links,
    darkPortfolio,
    showroom3d,
    multipage,
};

inline constexpr std::array<WebProjectTemplate, 9> kAllTemplates { WebProjectTemplate::blank, WebProjectTemplate::landingPage,
    WebProjectTemplate::portfolio, WebProjectTemplate::article, WebProjectTemplate::product, WebProjectTemplate::links,
    WebProjectTemplate::darkPortfolio, WebProjectTemplate::showroom3d, WebProjectTemplate::multipage };

std::string_view rawValue(WebProjectTemplate kind);
// Exact match of the raw value, case and spaces included.
std::optional<WebProjectTemplate> templateFromRawValue(std::string_view text);

// The record as project.json holds it: sorted keys, optional settings left
// out when absent, the two credentials never written, whole-second UTC dates.
nlohmann::json projectRecordJSON(const WebProject& project);
// The record of a project.json text; nothing when the text is not JSON, a
// required key is missing, a value has the wrong type or a date is not a
// whole-second internet date-time. Credentials in an older file are read.
std::optional<WebProject> parseProjectRecord(std::string_view text);

nlohmann::json fileJSON(const WebProjectFile& file);

} // namespace kiv::webdesigner
