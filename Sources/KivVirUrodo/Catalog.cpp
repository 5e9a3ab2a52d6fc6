#include "KivVirUrodo/Catalog.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::virurodo {

namespace {

using json::Value;

// Reading one object: each accessor names the path of what it refused.
class Reader {
public:
    Reader(const Value& object, std::string path)
        : m_object(object)
        , m_path(std::move(path))
    {
    }

    Expected<std::string> text(std::string_view key) const
    {
        auto value = optionalText(key);
        if (!value)
            return std::unexpected(value.error());
        if (!*value)
            return missing(key);
        return std::move(**value);
    }
    Expected<std::optional<std::string>> optionalText(std::string_view key) const
    {
        const auto* value = present(key);
        if (!value)
            return std::optional<std::string> {};
        if (!value->is_string())
            return wrongType(key, "a string");
        return std::optional<std::string>(value->get<std::string>());
    }
    Expected<std::optional<bool>> optionalBoolean(std::string_view key) const
    {
        const auto* value = present(key);
        if (!value)
            return std::optional<bool> {};
        if (!value->is_boolean())
            return wrongType(key, "true or false");
        return std::optional<bool>(value->get<bool>());
    }
    Expected<std::int64_t> integer(std::string_view key) const
    {
        const auto* value = present(key);
        if (!value)
            return missing(key);
        if (value->is_number_integer())
            return value->get<std::int64_t>();
        return wrongType(key, "a whole number");
    }
    // The member, which must be an object; nothing when absent or null.
    Expected<const Value*> optionalObject(std::string_view key) const
    {
        const auto* value = present(key);
        if (!value)
            return static_cast<const Value*>(nullptr);
        if (!value->is_object())
            return wrongType(key, "an object");
        return value;
    }
    Expected<const Value*> requiredObject(std::string_view key) const
    {
        auto value = optionalObject(key);
        if (value && !*value)
            return missing(key);
        return value;
    }
    Expected<std::vector<std::string>> texts(std::string_view key) const
    {
        const auto* value = present(key);
        if (!value)
            return missing(key);
        if (!value->is_array())
            return wrongType(key, "an array of strings");
        std::vector<std::string> result;
        for (const auto& element : *value) {
            if (!element.is_string())
                return wrongType(key, "an array of strings");
            result.push_back(element.get<std::string>());
        }
        return result;
    }
    std::string child(std::string_view key) const { return m_path.empty() ? std::string(key) : fmt::format("{}.{}", m_path, key); }

private:
    const Value* present(std::string_view key) const
    {
        const auto* value = json::find(m_object, key);
        return value && !value->is_null() ? value : nullptr;
    }
    std::unexpected<Error> missing(std::string_view key) const
    {
        return std::unexpected(Error { fmt::format("The catalogue is missing \"{}\".", child(key)) });
    }
    std::unexpected<Error> wrongType(std::string_view key, std::string_view wanted) const
    {
        return std::unexpected(Error { fmt::format("The catalogue's \"{}\" is not {}.", child(key), wanted) });
    }

    const Value& m_object;
    std::string m_path;
};

Expected<PriorBundleSnapshot> decodePrior(const Reader& reader)
{
    PriorBundleSnapshot prior;
    prior.bundleURL = KIV_TRY(reader.optionalText("bundleURL"));
    prior.bundleHash = KIV_TRY(reader.optionalText("bundleHash"));
    prior.modVersion = KIV_TRY(reader.optionalText("modVersion"));
    prior.supersededAt = KIV_TRY(reader.optionalText("supersededAt"));
    return prior;
}

Expected<CatalogMod> decodeMod(const Reader& reader)
{
    CatalogMod mod;
    mod.displayName = KIV_TRY(reader.text("displayName"));
    mod.icon = KIV_TRY(reader.text("icon"));
    mod.status = KIV_TRY(reader.text("status"));
    mod.description = KIV_TRY(reader.text("description"));
    mod.creatorHandle = KIV_TRY(reader.optionalText("creatorHandle"));
    mod.creatorPubkey = KIV_TRY(reader.optionalText("creatorPubkey"));
    mod.bundleURL = KIV_TRY(reader.optionalText("bundleURL"));
    mod.bundleHash = KIV_TRY(reader.optionalText("bundleHash"));
    mod.modVersion = KIV_TRY(reader.optionalText("modVersion"));
    mod.priceUSD = KIV_TRY(reader.optionalText("priceUSD"));
    const auto* prior = KIV_TRY(reader.optionalObject("priorBundle"));
    if (prior) {
        mod.priorBundle = KIV_TRY(decodePrior(Reader(*prior, reader.child("priorBundle"))));
    }
    return mod;
}

Expected<HandleBinding> decodeBinding(const Reader& reader)
{
    HandleBinding binding;
    binding.pubkey = KIV_TRY(reader.text("pubkey"));
    binding.claimedAt = KIV_TRY(reader.optionalText("claimedAt"));
    binding.verified = KIV_TRY(reader.optionalBoolean("verified"));
    return binding;
}

void putOptional(Value& object, const char* key, const std::optional<std::string>& value)
{
    if (value)
        object[key] = *value;
}

Value encodeMod(const CatalogMod& mod)
{
    Value object = Value::object();
    object["displayName"] = mod.displayName;
    object["icon"] = mod.icon;
    object["status"] = mod.status;
    object["description"] = mod.description;
    putOptional(object, "creatorHandle", mod.creatorHandle);
    putOptional(object, "creatorPubkey", mod.creatorPubkey);
    putOptional(object, "bundleURL", mod.bundleURL);
    putOptional(object, "bundleHash", mod.bundleHash);
    putOptional(object, "modVersion", mod.modVersion);
    putOptional(object, "priceUSD", mod.priceUSD);
    if (mod.priorBundle) {
        Value prior = Value::object();
        putOptional(prior, "bundleURL", mod.priorBundle->bundleURL);
        putOptional(prior, "bundleHash", mod.priorBundle->bundleHash);
        putOptional(prior, "modVersion", mod.priorBundle->modVersion);
        putOptional(prior, "supersededAt", mod.priorBundle->supersededAt);
        object["priorBundle"] = std::move(prior);
    }
    return object;
}

} // namespace

Expected<Catalog> decodeCatalog(std::string_view bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed)
        return std::unexpected(Error { fmt::format("The catalogue is not JSON: {}", parsed.error().message) });
    if (!parsed->is_object())
        return std::unexpected(Error { "The catalogue is not a JSON object." });
    Reader top(*parsed, "");
    Catalog catalog;
    catalog.version = KIV_TRY(top.integer("version"));
    catalog.updated = KIV_TRY(top.optionalText("updated"));
    catalog.note = KIV_TRY(top.optionalText("note"));
    catalog.curation = KIV_TRY(top.texts("curation"));
    const auto* mods = KIV_TRY(top.requiredObject("mods"));
    for (const auto& [id, entry] : mods->items()) {
        auto path = top.child(fmt::format("mods.{}", id));
        if (!entry.is_object())
            return std::unexpected(Error { fmt::format("The catalogue's \"{}\" is not an object.", path) });
        auto mod = KIV_TRY(decodeMod(Reader(entry, path)));
        catalog.mods.emplace(id, std::move(mod));
    }
    const auto* handles = KIV_TRY(top.optionalObject("handles"));
    if (handles) {
        catalog.handles.emplace();
        for (const auto& [handle, entry] : handles->items()) {
            auto path = fmt::format("handles.{}", handle);
            if (!entry.is_object())
                return std::unexpected(Error { fmt::format("The catalogue's \"{}\" is not an object.", path) });
            auto binding = KIV_TRY(decodeBinding(Reader(entry, path)));
            catalog.handles->emplace(handle, std::move(binding));
        }
    }
    return catalog;
}

std::string encodeCatalog(const Catalog& catalog)
{
    Value document = Value::object();
    document["version"] = catalog.version;
    putOptional(document, "updated", catalog.updated);
    putOptional(document, "note", catalog.note);
    document["curation"] = catalog.curation;
    Value mods = Value::object();
    for (const auto& [id, mod] : catalog.mods)
        mods[id] = encodeMod(mod);
    document["mods"] = std::move(mods);
    if (catalog.handles) {
        Value handles = Value::object();
        for (const auto& [handle, binding] : *catalog.handles) {
            Value entry = Value::object();
            entry["pubkey"] = binding.pubkey;
            putOptional(entry, "claimedAt", binding.claimedAt);
            if (binding.verified)
                entry["verified"] = *binding.verified;
            handles[handle] = std::move(entry);
        }
        document["handles"] = std::move(handles);
    }
    return json::dump(document, json::Layout::pretty);
}

bool shouldBumpToV2(const Catalog& catalog)
{
    if (catalog.handles && !catalog.handles->empty())
        return true;
    for (const auto& [id, mod] : catalog.mods) {
        if (mod.creatorHandle || mod.creatorPubkey || mod.bundleURL || mod.bundleHash || mod.modVersion || mod.priceUSD)
            return true;
    }
    return false;
}

} // namespace kiv::virurodo
