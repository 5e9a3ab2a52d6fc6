/*
 * Converts skill manifests and tool definitions between JSON and their structs, and words a
 * skill's origin for display. Decoding hands each JSON object to a Reader, which checks presence
 * and type and carries the path used in error texts; the first failure ends the whole decode.
 * Encoding mirrors this with the write functions and leaves out optional texts that are unset. The
 * bytes to be signed come from the same encoder, so a change to what it writes also changes what
 * signatures cover.
 */
#include "KivSkills/SkillManifest.h"

#include "KivBase/Time.h"
#include "KivText/Text.h"

#include <fmt/format.h>

namespace kiv::skills {

namespace {

// Reads one object of the manifest, naming every failure by its place in the
// document ("tools.0.executor.kind").
class Reader {
public:
    // Keeps a reference to the object, not a copy, so the JSON document must outlive the reader
    // and the pointers it hands out.
    Reader(const json::Value& object, std::string path)
        : m_object(object)
        , m_path(std::move(path))
    {
    }

    // The checked way to make a reader: a value that is not an object is reported once, here,
    // instead of key by key later. An empty path stands for the top of the document and is shown
    // as "(root)".
    static Expected<Reader> of(const json::Value& value, std::string path)
    {
        if (!value.is_object())
            return fail(fmt::format("type mismatch at {}: expected an object", path.empty() ? "(root)" : path));
        return Reader(value, std::move(path));
    }

    // Within "tools.0" the key "name" becomes "tools.0.name"; at the top of the document the key
    // stands alone, with no leading dot.
    std::string pathOf(std::string_view key) const { return m_path.empty() ? std::string(key) : m_path + "." + std::string(key); }

    // The member, or nothing when it is absent or null (optional keys).
    const json::Value* optional(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    // Tells an absent key from a null one: the first is reported by its bare name, the second by
    // its full path.
    Expected<const json::Value*> required(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end())
            return fail(fmt::format("missing key '{}'", key));
        if (found->is_null())
            return fail("missing value at " + pathOf(key));
        return &*found;
    }

    Expected<std::string> string(std::string_view key) const
    {
        const auto* value = KIV_TRY(required(key));
        return stringValue(*value, pathOf(key));
    }

    Expected<std::optional<std::string>> optionalString(std::string_view key) const
    {
        const auto* value = optional(key);
        // Absent and null both give no text, but a member of another type, such as a number, is
        // still an error.
        if (!value)
            return std::optional<std::string>();
        return std::optional<std::string>(KIV_TRY(stringValue(*value, pathOf(key))));
    }

    Expected<bool> boolean(std::string_view key) const
    {
        const auto* value = KIV_TRY(required(key));
        if (!value->is_boolean())
            return mismatch(pathOf(key), "a boolean");
        return value->get<bool>();
    }

    Expected<std::int64_t> integer(std::string_view key) const
    {
        const auto* value = KIV_TRY(required(key));
        // What counts as an integer is settled by JSONValue::decode, the same conversion the
        // free-form members go through. A value it cannot decode is reported as a mismatch too.
        auto decoded = JSONValue::decode(*value);
        if (!decoded || !decoded->ifInteger())
            return mismatch(pathOf(key), "an integer");
        return *decoded->ifInteger();
    }

    // A free-form member: JSON null reads as the null value, only an absent
    // key fails.
    Expected<JSONValue> value(std::string_view key) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end())
            return fail(fmt::format("missing key '{}'", key));
        return decodeValue(*found, pathOf(key));
    }

    Expected<std::optional<JSONValue>> optionalValue(std::string_view key) const
    {
        // Unlike value(), this goes through optional(), so an explicit null reads as no value at
        // all rather than as the null value.
        const auto* found = optional(key);
        if (!found)
            return std::optional<JSONValue>();
        return std::optional<JSONValue>(KIV_TRY(decodeValue(*found, pathOf(key))));
    }

    Expected<std::vector<std::string>> strings(std::string_view key) const
    {
        const auto* value = KIV_TRY(required(key));
        auto path = pathOf(key);
        if (!value->is_array())
            return mismatch(path, "an array");
        std::vector<std::string> result;
        // The element's index becomes part of the path, so a number in second place under "tags"
        // is reported at "tags.1".
        for (std::size_t index = 0; index < value->size(); ++index)
            result.push_back(KIV_TRY(stringValue((*value)[index], fmt::format("{}.{}", path, index))));
        return result;
    }

    // The elements of an array member, each with its path; an absent
    // optional array is empty.
    enum class Presence { required, optional };
    // The pairs point into the document and copy nothing but the paths; they hold only while the
    // document stays alive and unchanged.
    Expected<std::vector<std::pair<const json::Value*, std::string>>> elements(std::string_view key, Presence presence) const
    {
        const json::Value* value = nullptr;
        if (presence == Presence::optional)
            value = optional(key);
        else
            value = KIV_TRY(required(key));
        std::vector<std::pair<const json::Value*, std::string>> result;
        if (!value)
            return result;
        auto path = pathOf(key);
        // Being optional excuses absence and null, not a wrong type: an object or a text in place
        // of the array fails in both modes.
        if (!value->is_array())
            return mismatch(path, "an array");
        for (std::size_t index = 0; index < value->size(); ++index)
            result.emplace_back(&(*value)[index], fmt::format("{}.{}", path, index));
        return result;
    }

    static std::unexpected<Error> mismatch(const std::string& path, std::string_view wanted)
    {
        return fail(fmt::format("type mismatch at {}: expected {}", path, wanted));
    }

private:
    static Expected<std::string> stringValue(const json::Value& value, const std::string& path)
    {
        if (!value.is_string())
            return mismatch(path, "a string");
        return value.get<std::string>();
    }

    static Expected<JSONValue> decodeValue(const json::Value& value, const std::string& path)
    {
        auto decoded = JSONValue::decode(value);
        if (!decoded)
            return fail(fmt::format("{} at {}", decoded.error().message, path));
        return decoded;
    }

    const json::Value& m_object;
    std::string m_path;
};

Expected<SkillPermissions> readPermissions(const json::Value& value, const std::string& path)
{
    auto reader = KIV_TRY(Reader::of(value, path));
    SkillPermissions permissions;
    // All four flags must be present. A missing flag fails the manifest instead of being taken as
    // granted or refused.
    permissions.network = KIV_TRY(reader.boolean("network"));
    permissions.filesystem = KIV_TRY(reader.boolean("filesystem"));
    permissions.subprocess = KIV_TRY(reader.boolean("subprocess"));
    permissions.requiresUserConfirmation = KIV_TRY(reader.boolean("requiresUserConfirmation"));
    return permissions;
}

Expected<SkillProvenance> readProvenance(const json::Value& value, const std::string& path)
{
    auto reader = KIV_TRY(Reader::of(value, path));
    SkillProvenance provenance;
    auto originText = KIV_TRY(reader.string("origin"));
    auto origin = SkillProvenance::originNamed(originText);
    // An origin that is present but unknown is an error; it does not fall back to the default that
    // an absent provenance gets.
    if (!origin)
        return fail(fmt::format("unknown origin '{}' at {}; expected selfAuthored, learnedFromUser, derivedFromWork or communityShared",
            originText, reader.pathOf("origin")));
    provenance.origin = *origin;
    provenance.attribution = KIV_TRY(reader.string("attribution"));
    provenance.sourceURL = KIV_TRY(reader.optionalString("sourceURL"));
    provenance.notes = KIV_TRY(reader.optionalString("notes"));
    return provenance;
}

Expected<SkillToolExample> readExample(const json::Value& value, const std::string& path)
{
    auto reader = KIV_TRY(Reader::of(value, path));
    SkillToolExample example;
    example.title = KIV_TRY(reader.string("title"));
    // The key must be there, but its value may be null, which suits a tool that takes no input.
    example.input = KIV_TRY(reader.value("input"));
    example.expectedOutputSummary = KIV_TRY(reader.optionalString("expectedOutputSummary"));
    return example;
}

Expected<SkillToolExecutor> readExecutor(const json::Value& value, const std::string& path)
{
    auto reader = KIV_TRY(Reader::of(value, path));
    auto kind = KIV_TRY(reader.string("kind"));
    // The kind is read first because it decides which other keys are required. Keys belonging to
    // the other kind are ignored: a "text" beside a prompt's "template" is neither checked nor
    // kept.
    if (kind == "prompt") {
        auto templateText = KIV_TRY(reader.string("template"));
        auto systemPrompt = KIV_TRY(reader.optionalString("systemPrompt"));
        return SkillToolExecutor::prompt(std::move(templateText), std::move(systemPrompt));
    }
    if (kind == "staticOutput")
        return SkillToolExecutor::staticOutput(KIV_TRY(reader.string("text")));
    return fail(fmt::format("unknown executor kind '{}' at {}; expected prompt or staticOutput", kind, reader.pathOf("kind")));
}

Expected<SkillToolDefinition> readTool(const json::Value& value, const std::string& path)
{
    auto reader = KIV_TRY(Reader::of(value, path));
    SkillToolDefinition tool;
    tool.name = KIV_TRY(reader.string("name"));
    tool.displayName = KIV_TRY(reader.string("displayName"));
    tool.description = KIV_TRY(reader.string("description"));
    tool.inputSchema = KIV_TRY(reader.value("inputSchema"));
    tool.outputSchema = KIV_TRY(reader.optionalValue("outputSchema"));
    // Paths grow with the nesting, so a bad title in the first tool's second example is reported
    // at "tools.0.examples.1.title".
    for (const auto& [element, elementPath] : KIV_TRY(reader.elements("examples", Reader::Presence::optional)))
        tool.examples.push_back(KIV_TRY(readExample(*element, elementPath)));
    tool.category = KIV_TRY(reader.optionalString("category"));
    // Without an executor the tool keeps the one a new SkillToolDefinition starts with.
    if (const auto* executor = reader.optional("executor"))
        tool.executor = KIV_TRY(readExecutor(*executor, reader.pathOf("executor")));
    return tool;
}

void putOptional(json::Value& object, const char* key, const std::optional<std::string>& value)
{
    // An unset text leaves no key behind, not even a null. The signing bytes depend on this: a
    // cleared signature field must vanish from the document.
    if (value)
        object[key] = *value;
}

json::Value writePermissions(const SkillPermissions& permissions)
{
    return json::Value {
        { "network", permissions.network },
        { "filesystem", permissions.filesystem },
        { "subprocess", permissions.subprocess },
        { "requiresUserConfirmation", permissions.requiresUserConfirmation },
    };
}

json::Value writeProvenance(const SkillProvenance& provenance)
{
    json::Value object {
        { "origin", std::string(SkillProvenance::originName(provenance.origin)) },
        { "attribution", provenance.attribution },
    };
    putOptional(object, "sourceURL", provenance.sourceURL);
    putOptional(object, "notes", provenance.notes);
    return object;
}

json::Value writeExecutor(const SkillToolExecutor& executor)
{
    if (const auto* prompt = executor.ifPrompt()) {
        json::Value object { { "kind", "prompt" }, { "template", prompt->templateText } };
        putOptional(object, "systemPrompt", prompt->systemPrompt);
        return object;
    }
    // An executor that is not a prompt is taken to be a static output, so a new kind needs a
    // branch above this dereference.
    return json::Value { { "kind", "staticOutput" }, { "text", executor.ifStaticOutput()->text } };
}

std::string displayedAttribution(const std::string& attribution)
{
    auto trimmed = text::trimmedWhitespace(attribution);
    // Attribution made up of whitespace alone counts as empty, the same test isComplete() applies.
    return trimmed.empty() ? "an unnamed source" : trimmed;
}

} // namespace

std::string_view SkillProvenance::originName(Origin origin)
{
    // These names are written into manifests and matched again by originNamed(), so renaming one
    // makes existing manifests fail to decode.
    switch (origin) {
    case Origin::selfAuthored:
        return "selfAuthored";
    case Origin::learnedFromUser:
        return "learnedFromUser";
    case Origin::derivedFromWork:
        return "derivedFromWork";
    case Origin::communityShared:
        return "communityShared";
    }
    return "selfAuthored";
}

std::optional<SkillProvenance::Origin> SkillProvenance::originNamed(std::string_view name)
{
    // Matches against originName(), so reading and writing share one table. The comparison is
    // exact: "selfauthored" is not found.
    for (auto origin : allCases)
        if (originName(origin) == name)
            return origin;
    return std::nullopt;
}

std::string_view SkillProvenance::label(Origin origin)
{
    // Wording for display; unlike originName() it plays no part in the manifest and can change
    // without touching stored skills.
    switch (origin) {
    case Origin::selfAuthored:
        return "Self-authored";
    case Origin::learnedFromUser:
        return "Learned from user";
    case Origin::derivedFromWork:
        return "Derived from another's work";
    case Origin::communityShared:
        return "Community / marketplace";
    }
    return "";
}

std::string_view SkillProvenance::shortLabel(Origin origin)
{
    switch (origin) {
    case Origin::selfAuthored:
        return "Self";
    case Origin::learnedFromUser:
        return "Learned";
    case Origin::derivedFromWork:
        return "Derived";
    case Origin::communityShared:
        return "Community";
    }
    return "";
}

bool SkillProvenance::isComplete() const
{
    // The user's own work needs no credit; the other origins need an attribution with something
    // besides whitespace in it.
    if (origin == Origin::selfAuthored)
        return true;
    return !text::trimmedWhitespace(attribution).empty();
}

std::string SkillProvenance::creditLine(std::string_view skillName) const
{
    std::string_view connector;
    switch (origin) {
    case Origin::selfAuthored:
        // An empty line means there is no one to credit, so the skill name is left out as well.
        return "";
    case Origin::learnedFromUser:
        connector = " \u2014 learned from ";
        break;
    case Origin::derivedFromWork:
        connector = " \u2014 derived from work by ";
        break;
    case Origin::communityShared:
        connector = " \u2014 shared via community by ";
        break;
    }
    // The connector brings its own spaces. For the name "Summary", origin derivedFromWork and
    // attribution " Docs team ", the line reads "Summary", a dash, then "derived from work by Docs
    // team".
    return std::string(skillName) + std::string(connector) + displayedAttribution(attribution);
}

Expected<SkillToolDefinition> SkillToolDefinition::fromFoundation(std::string name, std::string displayName, std::string description,
    const json::Value& inputSchema, const std::optional<json::Value>& outputSchema, std::optional<std::string> category)
{
    // Examples and executor are not parameters, so they keep the values a new definition starts
    // with. A schema that cannot be converted fails the whole call.
    SkillToolDefinition tool;
    tool.name = std::move(name);
    tool.displayName = std::move(displayName);
    tool.description = std::move(description);
    tool.inputSchema = KIV_TRY(JSONValue::from(inputSchema));
    if (outputSchema)
        tool.outputSchema = KIV_TRY(JSONValue::from(*outputSchema));
    tool.category = std::move(category);
    return tool;
}

Expected<std::string> SkillManifest::canonicalBytesForSigning() const
{
    // Works on a copy, so the manifest keeps its signature. The three signing fields are cleared
    // because they are filled in by signing: the bytes must come out equal before the signature is
    // added and after.
    auto unsigned_ = *this;
    unsigned_.signature.reset();
    unsigned_.signerPublicKey.reset();
    unsigned_.signerNodeID.reset();
    auto document = KIV_TRY(encodeManifest(unsigned_));
    // Signer and verifier must get identical bytes, so the layout, the key names and the set of
    // keys written are part of the signature's contract. The pretty layout used for the file on
    // disk would give different bytes.
    return json::dump(document, json::Layout::compact);
}

Expected<SkillToolDefinition> decodeToolDefinition(const json::Value& document)
{
    // With an empty path, errors are placed relative to the tool itself: "name" rather than
    // "tools.0.name".
    return readTool(document, "");
}

Expected<json::Value> encodeToolDefinition(const SkillToolDefinition& tool)
{
    // Encoding a free-form value can fail, so the schema is encoded before the object is put
    // together.
    auto inputSchema = KIV_TRY(tool.inputSchema.encode());
    json::Value object {
        { "name", tool.name },
        { "displayName", tool.displayName },
        { "description", tool.description },
        { "inputSchema", std::move(inputSchema) },
        { "executor", writeExecutor(tool.executor) },
    };
    if (tool.outputSchema)
        object["outputSchema"] = KIV_TRY(tool.outputSchema->encode());
    auto examples = json::Value::array();
    for (const auto& example : tool.examples) {
        auto input = KIV_TRY(example.input.encode());
        json::Value entry { { "title", example.title }, { "input", std::move(input) } };
        putOptional(entry, "expectedOutputSummary", example.expectedOutputSummary);
        examples.push_back(std::move(entry));
    }
    // Written even when empty, although decoding accepts a tool without it. A tool read without
    // "examples" therefore comes back out with an empty array.
    object["examples"] = std::move(examples);
    putOptional(object, "category", tool.category);
    return object;
}

// Checks shape, not meaning: any integer passes as the manifest version and any text as a date or
// an id. Keys not read here are dropped, so they do not reappear when the manifest is encoded
// again.
Expected<SkillManifest> decodeManifest(const json::Value& document)
{
    auto reader = KIV_TRY(Reader::of(document, ""));
    SkillManifest manifest;
    manifest.manifestVersion = KIV_TRY(reader.integer("manifestVersion"));
    manifest.id = KIV_TRY(reader.string("id"));
    manifest.name = KIV_TRY(reader.string("name"));
    manifest.description = KIV_TRY(reader.string("description"));
    manifest.version = KIV_TRY(reader.string("version"));
    manifest.author = KIV_TRY(reader.string("author"));
    manifest.icon = KIV_TRY(reader.string("icon"));
    manifest.tags = KIV_TRY(reader.strings("tags"));
    // The inner step rejects an absent or null "permissions", the outer one anything that is not
    // an object holding the four flags.
    manifest.permissions = KIV_TRY(readPermissions(*KIV_TRY(reader.required("permissions")), "permissions"));
    // When absent, the default of a new manifest stays in place, and encodeManifest() then writes
    // that default out explicitly.
    if (const auto* provenance = reader.optional("provenance"))
        manifest.provenance = KIV_TRY(readProvenance(*provenance, "provenance"));
    // The key is required but the array may be empty. Tools keep the order they have in the
    // document.
    for (const auto& [element, path] : KIV_TRY(reader.elements("tools", Reader::Presence::required)))
        manifest.tools.push_back(KIV_TRY(readTool(*element, path)));
    manifest.createdAt = KIV_TRY(reader.string("createdAt"));
    manifest.updatedAt = KIV_TRY(reader.string("updatedAt"));
    manifest.signature = KIV_TRY(reader.optionalString("signature"));
    manifest.signerPublicKey = KIV_TRY(reader.optionalString("signerPublicKey"));
    manifest.signerNodeID = KIV_TRY(reader.optionalString("signerNodeID"));
    return manifest;
}

Expected<json::Value> encodeManifest(const SkillManifest& manifest)
{
    // Tools come first because encoding one can fail; the first failure ends the call with no
    // partial document returned.
    auto tools = json::Value::array();
    for (const auto& tool : manifest.tools)
        tools.push_back(KIV_TRY(encodeToolDefinition(tool)));
    json::Value object {
        { "manifestVersion", manifest.manifestVersion },
        { "id", manifest.id },
        { "name", manifest.name },
        { "description", manifest.description },
        { "version", manifest.version },
        { "author", manifest.author },
        { "icon", manifest.icon },
        { "tags", manifest.tags },
        { "permissions", writePermissions(manifest.permissions) },
        { "provenance", writeProvenance(manifest.provenance) },
        { "tools", std::move(tools) },
        { "createdAt", manifest.createdAt },
        { "updatedAt", manifest.updatedAt },
    };
    // Present only in signed manifests. canonicalBytesForSigning() clears all three and relies on
    // them being left out here.
    putOptional(object, "signature", manifest.signature);
    putOptional(object, "signerPublicKey", manifest.signerPublicKey);
    putOptional(object, "signerNodeID", manifest.signerNodeID);
    return object;
}

} // namespace kiv::skills
