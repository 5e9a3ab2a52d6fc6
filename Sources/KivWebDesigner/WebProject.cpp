/*
 * Turns web projects into JSON and back, and holds the names of the starter sites. Reading starts
 * at parseProjectRecord, which checks the required keys and then passes "meta" to readMeta and its
 * small field readers; a value that one of them refuses makes the whole record unreadable. Writing
 * goes the other way, through projectRecordJSON and metaJSON. Dates pass through parseDate, which
 * takes no fractions, so new projects get times already cut to the second.
 */
#include "KivWebDesigner/WebProject.h"

#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <algorithm>
#include <chrono>

namespace kiv::webdesigner {

namespace {

// The order must match both WebProjectTemplate and kAllTemplates, because rawValue uses the
// enumerator as an index here and templateFromRawValue carries a position found here over to
// kAllTemplates. "Article" at index 3, for example, belongs to WebProjectTemplate::article.
constexpr std::array<std::string_view, 9> kRawValues { "Blank", "Landing Page", "Portfolio", "Article", "Product", "Links", "Dark Portfolio",
    "3D Showroom", "Multipage Site" };

time::TimePoint wholeSecond(time::TimePoint moment)
{
    // Floor always goes to the earlier second, so 12:00:05.9 becomes 12:00:05 and a new project is
    // never dated ahead of the clock.
    return std::chrono::floor<std::chrono::seconds>(moment);
}

// Whole seconds only: a fraction makes the record unreadable.
std::optional<time::TimePoint> parseDate(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    // Tested before parsing, so that a text such as "2024-01-01T00:00:00.5Z" is refused whatever
    // parseIso8601 itself accepts.
    if (text.find('.') != std::string::npos)
        return std::nullopt;
    auto moment = time::parseIso8601(text);
    if (!moment)
        return std::nullopt;
    return *moment;
}

// Reads `key` of `meta` into `field`. Absent or null keeps the default; a
// value of another type makes the whole record unreadable.
bool readText(const nlohmann::json& meta, const char* key, std::string& field)
{
    auto found = meta.find(key);
    if (found == meta.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    field = found->get<std::string>();
    return true;
}

bool readOptionalText(const nlohmann::json& meta, const char* key, std::optional<std::string>& field)
{
    std::string value;
    auto found = meta.find(key);
    // This test cannot be left to readText, which also returns true for an absent key: the
    // assignment below would then turn a missing setting into a present but empty one.
    if (found == meta.end() || found->is_null())
        return true;
    if (!readText(meta, key, value))
        return false;
    field = std::move(value);
    return true;
}

// Only JSON true and false count; a 0 or 1 makes the record unreadable.
bool readFlag(const nlohmann::json& meta, const char* key, bool& field)
{
    auto found = meta.find(key);
    if (found == meta.end() || found->is_null())
        return true;
    if (!found->is_boolean())
        return false;
    field = found->get<bool>();
    return true;
}

bool readMeta(const nlohmann::json& json, WebProjectMeta& meta)
{
    if (!json.is_object())
        return false;
    // The chain stops at the first bad value, with the earlier fields already filled in, so `meta`
    // may be used only when the result is true.
    bool ok = readText(json, "title", meta.title) && readText(json, "description", meta.description)
        && readOptionalText(json, "pagesProjectName", meta.pagesProjectName) && readOptionalText(json, "customDomain", meta.customDomain)
        && readOptionalText(json, "lastDeployURL", meta.lastDeployURL) && readFlag(json, "isDraft", meta.isDraft)
        && readText(json, "backgroundColor", meta.backgroundColor) && readText(json, "textColor", meta.textColor)
        && readText(json, "bodyFont", meta.bodyFont) && readText(json, "headingFont", meta.headingFont)
        && readOptionalText(json, "accessPassword", meta.accessPassword)
        && readOptionalText(json, "accessSessionSecret", meta.accessSessionSecret)
        && readFlag(json, "ignoreCreationBackgrounds", meta.ignoreCreationBackgrounds)
        && readText(json, "faviconRelPath", meta.faviconRelPath);
    if (!ok)
        return false;
    if (auto deployed = json.find("lastDeployAt"); deployed != json.end() && !deployed->is_null()) {
        auto moment = parseDate(*deployed);
        if (!moment)
            return false;
        meta.lastDeployAt = *moment;
    }
    // Any JSON number will do, so a whole 2 is read as 2.0; no range is checked.
    if (auto scale = json.find("halftoneScale"); scale != json.end() && !scale->is_null()) {
        if (!scale->is_number())
            return false;
        meta.halftoneScale = scale->get<double>();
    }
    return true;
}

// The access password and session secret are left out on purpose. A record that was read with them
// loses them when it is written back through here.
nlohmann::json metaJSON(const WebProjectMeta& meta)
{
    nlohmann::json json = {
        { "title", meta.title },
        { "description", meta.description },
        { "isDraft", meta.isDraft },
        { "backgroundColor", meta.backgroundColor },
        { "textColor", meta.textColor },
        { "bodyFont", meta.bodyFont },
        { "headingFont", meta.headingFont },
        { "halftoneScale", meta.halftoneScale },
        { "ignoreCreationBackgrounds", meta.ignoreCreationBackgrounds },
        { "faviconRelPath", meta.faviconRelPath },
    };
    // An unset optional leaves its key out instead of writing null; the readers treat both the
    // same way.
    if (meta.pagesProjectName)
        json["pagesProjectName"] = *meta.pagesProjectName;
    if (meta.customDomain)
        json["customDomain"] = *meta.customDomain;
    if (meta.lastDeployURL)
        json["lastDeployURL"] = *meta.lastDeployURL;
    if (meta.lastDeployAt)
        json["lastDeployAt"] = time::iso8601(*meta.lastDeployAt);
    return json;
}

} // namespace

WebProject WebProject::named(std::string name)
{
    // One clock reading serves both dates, so a project that was never changed has equal creation
    // and modification times.
    const auto now = wholeSecond(time::Clock::now());
    WebProject project;
    // The first eight characters of a UUID's text come before its first hyphen, which leaves hex
    // digits only. Whether the id is already in use is not checked here.
    project.id = text::asciiLowercased(Uuid::random().text().substr(0, 8));
    project.name = std::move(name);
    project.createdAt = now;
    project.modifiedAt = now;
    return project;
}

std::string WebProjectFile::name() const
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WebProjectFile::ext() const
{
    const std::string last = name();
    auto dot = last.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".htaccess" gives nothing,
    // "archive.tar.GZ" gives "gz", and "notes." gives an empty text as well.
    if (dot == std::string::npos || dot == 0)
        return {};
    return text::asciiLowercased(last.substr(dot + 1));
}

std::string_view rawValue(WebProjectTemplate kind)
{
    return kRawValues[static_cast<std::size_t>(kind)];
}

std::optional<WebProjectTemplate> templateFromRawValue(std::string_view text)
{
    auto found = std::ranges::find(kRawValues, text);
    if (found == kRawValues.end())
        return std::nullopt;
    return kAllTemplates[static_cast<std::size_t>(found - kRawValues.begin())];
}

nlohmann::json projectRecordJSON(const WebProject& project)
{
    return {
        { "id", project.id },
        { "name", project.name },
        { "createdAt", time::iso8601(project.createdAt) },
        { "modifiedAt", time::iso8601(project.modifiedAt) },
        { "rootFile", project.rootFile },
        { "meta", metaJSON(project.meta) },
    };
}

std::optional<WebProject> parseProjectRecord(std::string_view text)
{
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so ends at the next test.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    for (const char* key : { "id", "name", "rootFile" })
        if (!json.contains(key) || !json[key].is_string())
            return std::nullopt;
    // Only presence is tested here; the types are left to parseDate and readMeta. A null "meta"
    // therefore passes this line but is refused below, unlike a null setting inside it.
    if (!json.contains("createdAt") || !json.contains("modifiedAt") || !json.contains("meta"))
        return std::nullopt;
    auto created = parseDate(json["createdAt"]);
    auto modified = parseDate(json["modifiedAt"]);
    if (!created || !modified)
        return std::nullopt;
    WebProject project;
    project.id = json["id"].get<std::string>();
    project.name = json["name"].get<std::string>();
    project.rootFile = json["rootFile"].get<std::string>();
    project.createdAt = *created;
    project.modifiedAt = *modified;
    if (!readMeta(json["meta"], project.meta))
        return std::nullopt;
    return project;
}

nlohmann::json fileJSON(const WebProjectFile& file)
{
    return { { "path", file.path }, { "isDirectory", file.isDirectory }, { "size", file.size }, { "modifiedAt", time::iso8601(file.modifiedAt) } };
}

} // namespace kiv::webdesigner
