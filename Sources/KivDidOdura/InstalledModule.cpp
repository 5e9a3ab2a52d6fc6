/*
 * Converts installed module rows to and from JSON, one at a time and as a whole index. Reading is
 * strict within a row but lenient across the list: a bad field drops its row and the others
 * survive. Writing sorts the rows by install time first, so the order on disk does not depend on
 * the caller.
 */
#include "KivDidOdura/InstalledModule.h"

#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::didodura {

namespace {

// A present member of the wrong type spoils the row; absence and null are
// the same.
const json::Value* optionalMember(const json::Value& object, std::string_view key)
{
    // Folds an absent key and an explicit null into one null pointer, so callers only have to
    // check the type of what remains.
    const auto* member = json::find(object, key);
    return member && !member->is_null() ? member : nullptr;
}

} // namespace

nlohmann::json toJson(const InstalledModule& row)
{
    json::Value value = {
        { "id", row.id.text() },
        { "manifestPath", row.manifestPath },
        { "bundleDir", row.bundleDir },
        { "targetAppId", row.targetAppId },
        { "displayName", row.displayName },
        { "shadowPackageDir", row.shadowPackageDir },
        { "dylibPath", row.dylibPath },
        { "installedAt", time::iso8601(row.installedAt) },
        { "quarantined", row.quarantined },
        { "loadMode", std::string(rawValue(row.loadMode)) },
    };
    // The key is left out instead of written as null; the reader takes both as no reason.
    if (row.quarantineReason)
        value["quarantineReason"] = *row.quarantineReason;
    return value;
}

std::optional<InstalledModule> installedModuleFromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto text = [&](std::string_view key) { return json::stringIfPresent(value, key); };
    auto id = text("id");
    // Text that is not a valid UUID leaves this empty and fails the row below, just like a missing
    // id.
    auto parsedID = id ? Uuid::parse(*id) : std::nullopt;
    auto manifestPath = text("manifestPath");
    auto bundleDir = text("bundleDir");
    auto targetAppId = text("targetAppId");
    auto displayName = text("displayName");
    auto shadowPackageDir = text("shadowPackageDir");
    auto dylibPath = text("dylibPath");
    auto installedAtText = text("installedAt");
    std::optional<time::TimePoint> installedAt;
    if (installedAtText) {
        if (auto moment = time::parseIso8601(*installedAtText))
            installedAt = *moment;
    }
    // All required fields are checked together before any is dereferenced.
    if (!parsedID || !manifestPath || !bundleDir || !targetAppId || !displayName || !shadowPackageDir || !dylibPath || !installedAt)
        return std::nullopt;

    // The last three values are the defaults for optional keys, so a row without them loads as not
    // quarantined, with no reason and in process.
    InstalledModule row { .id = *parsedID,
        .manifestPath = *manifestPath,
        .bundleDir = *bundleDir,
        .targetAppId = *targetAppId,
        .displayName = *displayName,
        .shadowPackageDir = *shadowPackageDir,
        .dylibPath = *dylibPath,
        .installedAt = *installedAt,
        .quarantined = false,
        .quarantineReason = std::nullopt,
        .loadMode = ModuleLoadMode::inProcess };
    // A boolean is required: the text "true" drops the whole row instead of being read as a flag.
    if (const auto* quarantined = optionalMember(value, "quarantined")) {
        if (!quarantined->is_boolean())
            return std::nullopt;
        row.quarantined = quarantined->get<bool>();
    }
    if (const auto* reason = optionalMember(value, "quarantineReason")) {
        if (!reason->is_string())
            return std::nullopt;
        row.quarantineReason = reason->get<std::string>();
    }
    if (const auto* mode = optionalMember(value, "loadMode")) {
        if (!mode->is_string())
            return std::nullopt;
        // Only the exact text "xpc" selects that mode. Any other string falls back to in process
        // and keeps the row.
        row.loadMode = mode->get<std::string>() == "xpc" ? ModuleLoadMode::xpc : ModuleLoadMode::inProcess;
    }
    return row;
}

std::vector<InstalledModule> decodeIndexTolerantly(std::string_view data)
{
    auto parsed = json::parse(data);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<InstalledModule> rows;
    // Ids are not compared, so two rows with the same id both come through. With three elements of
    // which the second lacks its dylibPath, the first and third are returned in that order.
    for (const auto& element : *parsed) {
        if (auto row = installedModuleFromJson(element))
            rows.push_back(std::move(*row));
    }
    return rows;
}

std::string encodeIndex(std::vector<InstalledModule> rows)
{
    // The rows arrive by value, so the caller's order is untouched. Rows with equal times keep the
    // order they were given in, which keeps the output stable from one write to the next.
    std::stable_sort(rows.begin(), rows.end(), [](const InstalledModule& a, const InstalledModule& b) { return a.installedAt > b.installedAt; });
    // Starts as an explicit array so that no rows give "[]" and not null, which the reader would
    // not accept as a list.
    json::Value array = json::Value::array();
    for (const auto& row : rows)
        array.push_back(toJson(row));
    return json::dump(array, json::Layout::pretty);
}

} // namespace kiv::didodura
