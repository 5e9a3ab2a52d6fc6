/*
 * Turns conversation records into JSON and back, and maps roles and the clock to their stored
 * forms. Writing builds a JSON object from a record's fields and leaves absent optionals out.
 * Reading wraps one object in a FieldReader, pulls the fields through it in order, and lets finish
 * decide between the filled record and the first problem met. An export nests the same per-record
 * functions through readList, so one bad element fails the whole snapshot. Folders have their own
 * pair of functions and are not part of an export.
 */
#include "KivConversation/ConversationRecords.h"

#include <chrono>
#include "KivBase/NlohmannJson.h"

namespace kiv::conversation {

Timestamp currentTimestamp()
{
    // The system clock counts from the Unix epoch, and converting to a double duration keeps the
    // fraction: 1500 ms after the epoch gives 1.5.
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

std::optional<Role> roleFromText(std::string_view text)
{
    if (text == "user")
        return Role::user;
    if (text == "assistant")
        return Role::assistant;
    if (text == "system")
        return Role::system;
    return std::nullopt;
}

std::string_view roleText(Role role)
{
    switch (role) {
    case Role::assistant:
        return "assistant";
    case Role::system:
        return "system";
    case Role::user:
        // Leaves the switch for the final return, so a value outside the enumerators also yields
        // "user" and the function has a result on every path.
        break;
    }
    return "user";
}

namespace {

// Reads fields of one JSON object; the first problem is kept and every later
// read becomes a no-op, so a record is either read whole or not at all.
class FieldReader {
public:
    // Keeps a reference to the object and a view of the record name, so both must outlive the
    // reader. A value that is not an object is recorded as the first problem here, which stops the
    // later reads before they look up a key in it.
    FieldReader(const nlohmann::json& object, std::string_view record)
        : m_object(object)
        , m_record(record)
    {
        if (!object.is_object())
            m_problem = std::string(record) + " must be a JSON object";
    }

    // Builds on optional, which returns null for an absent key, a JSON null and a wrong type
    // alike. Only the first two are reported as missing.
    const nlohmann::json* required(const char* key, nlohmann::json::value_t type)
    {
        auto value = optional(key, type);
        // A wrong type has already set the problem inside optional; the second test keeps that
        // more exact message.
        if (!value && !m_problem)
            m_problem = std::string(m_record) + " is missing \"" + key + "\"";
        return value;
    }

    const nlohmann::json* optional(const char* key, nlohmann::json::value_t type)
    {
        if (m_problem)
            return nullptr;
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return nullptr;
        // A float field takes any JSON number, so a timestamp written as 5 reads as 5.0. An
        // integer field takes signed and unsigned values, because the library stores a parsed
        // non-negative integer as unsigned, but refuses 5.0. Other types must match exactly.
        bool matches = type == nlohmann::json::value_t::number_float ? found->is_number() : type == nlohmann::json::value_t::number_integer ? found->is_number_integer() : found->type() == type;
        if (!matches) {
            m_problem = std::string(m_record) + " has a wrong type for \"" + key + "\"";
            return nullptr;
        }
        // Points into the caller's JSON value, so it holds only while that value is alive and
        // unchanged.
        return &*found;
    }

    // Like the other required readers, returns a placeholder on failure so that the record can
    // still be built. The recorded problem makes finish discard it.
    std::string text(const char* key)
    {
        auto value = required(key, nlohmann::json::value_t::string);
        return value ? value->get<std::string>() : std::string();
    }
    std::optional<std::string> optionalText(const char* key)
    {
        auto value = optional(key, nlohmann::json::value_t::string);
        return value ? std::optional(value->get<std::string>()) : std::nullopt;
    }
    double number(const char* key)
    {
        auto value = required(key, nlohmann::json::value_t::number_float);
        return value ? value->get<double>() : 0.0;
    }
    std::optional<double> optionalNumber(const char* key)
    {
        auto value = optional(key, nlohmann::json::value_t::number_float);
        return value ? std::optional(value->get<double>()) : std::nullopt;
    }
    int64_t integer(const char* key)
    {
        auto value = required(key, nlohmann::json::value_t::number_integer);
        return value ? value->get<int64_t>() : 0;
    }
    std::optional<int64_t> optionalInteger(const char* key)
    {
        auto value = optional(key, nlohmann::json::value_t::number_integer);
        return value ? std::optional(value->get<int64_t>()) : std::nullopt;
    }
    bool boolean(const char* key)
    {
        auto value = required(key, nlohmann::json::value_t::boolean);
        return value ? value->get<bool>() : false;
    }
    // The random UUID only fills the field when there is nothing to parse or parsing failed. In
    // both cases a problem is already recorded, so finish never hands it out.
    Uuid uuid(const char* key)
    {
        auto parsed = parseUuid(key, text(key));
        return parsed ? *parsed : Uuid::random();
    }
    // Absent or null gives no value and no problem, but text that is present and malformed fails
    // the record.
    std::optional<Uuid> optionalUuid(const char* key)
    {
        auto value = optionalText(key);
        return value ? parseUuid(key, *value) : std::nullopt;
    }
    Role role(const char* key)
    {
        auto value = text(key);
        auto parsed = roleFromText(value);
        // When the text itself could not be read, value is empty and the problem is already set,
        // so the unknown-role message does not replace the real cause.
        if (!parsed && !m_problem)
            m_problem = std::string(m_record) + " has an unknown role \"" + value + "\"";
        return parsed.value_or(Role::user);
    }
    // Lets readList report an element's error through the enclosing reader, under the same rule
    // that the first problem stays.
    void fail(std::string problem)
    {
        if (!m_problem)
            m_problem = std::move(problem);
    }

    // Must be the last call on a reader: it is the one place where the kept problem becomes an
    // error, and until then the values read may be placeholders.
    template <typename T>
    Expected<T> finish(T value) const
    {
        if (m_problem)
            return kiv::fail(*m_problem);
        return value;
    }

private:
    std::optional<Uuid> parseUuid(const char* key, const std::string& text)
    {
        // An earlier failure leaves an empty placeholder in text; parsing it would blame the wrong
        // thing.
        if (m_problem)
            return std::nullopt;
        auto parsed = Uuid::parse(text);
        if (!parsed)
            m_problem = std::string(m_record) + " has a malformed UUID in \"" + key + "\"";
        return parsed;
    }

    const nlohmann::json& m_object;
    std::string_view m_record;
    std::optional<std::string> m_problem;
};

// Leaves the key out rather than writing null, so the value type must be one the JSON library
// converts by itself.
template <typename T>
void putOptional(nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

// Reads a required array by handing each element to the given function. An empty array is valid
// and gives an empty list, while a missing key or a bad element records a problem in the reader
// and also gives an empty list, so the caller has to go through finish to tell them apart.
template <typename T, typename Reader>
std::vector<T> readList(FieldReader& reader, const char* key, Reader read)
{
    std::vector<T> list;
    auto array = reader.required(key, nlohmann::json::value_t::array);
    // Also taken when an earlier field has failed, so the elements are then not parsed at all.
    if (!array)
        return list;
    for (const auto& element : *array) {
        auto item = read(element);
        if (!item) {
            reader.fail(item.error().message);
            return {};
        }
        list.push_back(std::move(*item));
    }
    return list;
}

} // namespace

nlohmann::json toJson(const Turn& turn)
{
    // A braced list whose items are all pairs starting with a string becomes a JSON object, not an
    // array.
    nlohmann::json object = {
        { "id", turn.id.text() },
        { "conversationId", turn.conversationId.text() },
        { "role", roleText(turn.role) },
        { "content", turn.content },
        { "createdAt", turn.createdAt },
    };
    putOptional(object, "agentId", turn.agentId);
    putOptional(object, "costUSD", turn.costUSD);
    putOptional(object, "surface", turn.surface);
    return object;
}

nlohmann::json toJson(const Conversation& conversation)
{
    nlohmann::json object = {
        { "id", conversation.id.text() },
        { "createdAt", conversation.createdAt },
        { "updatedAt", conversation.updatedAt },
        { "isPinned", conversation.isPinned },
    };
    putOptional(object, "title", conversation.title);
    putOptional(object, "folderId", conversation.folderId);
    putOptional(object, "colorLabel", conversation.colorLabel);
    // A UUID is written as its text, which putOptional would not do, so this field is handled by
    // hand.
    if (conversation.parentConversationId)
        object["parentConversationId"] = conversation.parentConversationId->text();
    putOptional(object, "branchedAtIndex", conversation.branchedAtIndex);
    putOptional(object, "canvasTitle", conversation.canvasTitle);
    putOptional(object, "canvasContent", conversation.canvasContent);
    return object;
}

nlohmann::json toJson(const Folder& folder)
{
    nlohmann::json object = {
        { "id", folder.id },
        { "name", folder.name },
        { "createdAt", folder.createdAt },
        { "updatedAt", folder.updatedAt },
    };
    putOptional(object, "parentId", folder.parentId);
    return object;
}

nlohmann::json toJson(const AppliedMigration& migration) { return { { "version", migration.version }, { "appliedAt", migration.appliedAt } }; }

nlohmann::json toJson(const ConversationExport& snapshot)
{
    nlohmann::json object = { { "schemaVersion", snapshot.schemaVersion } };
    // Set to an array before the loop, so an empty history is written as [] and the key is
    // present. The reader requires the key and would refuse a null; the two lists below follow the
    // same rule.
    object["migrationHistory"] = nlohmann::json::array();
    for (const auto& migration : snapshot.migrationHistory)
        object["migrationHistory"].push_back(toJson(migration));
    object["conversations"] = nlohmann::json::array();
    for (const auto& conversation : snapshot.conversations)
        object["conversations"].push_back(toJson(conversation));
    object["turns"] = nlohmann::json::array();
    for (const auto& turn : snapshot.turns)
        object["turns"].push_back(toJson(turn));
    return object;
}

Expected<Turn> turnFromJson(const nlohmann::json& object)
{
    FieldReader read(object, "Turn");
    // Braces evaluate their items from left to right, so the calls must stand in the order of the
    // struct's members, and the first bad field in that order is the one reported. With both "id"
    // and "role" missing, the error names "id".
    Turn turn { read.uuid("id"), read.uuid("conversationId"), read.role("role"), read.text("content"), read.optionalText("agentId"), read.number("createdAt"), read.optionalNumber("costUSD"), read.optionalText("surface") };
    return read.finish(std::move(turn));
}

Expected<Conversation> conversationFromJson(const nlohmann::json& object)
{
    FieldReader read(object, "Conversation");
    // The items fill the members by position. Several neighbours share a type, so swapping two of
    // them would compile and put values in the wrong fields.
    Conversation conversation { read.uuid("id"), read.optionalText("title"), read.number("createdAt"), read.number("updatedAt"), read.optionalText("folderId"), read.boolean("isPinned"), read.optionalText("colorLabel"), read.optionalUuid("parentConversationId"), read.optionalInteger("branchedAtIndex"), read.optionalText("canvasTitle"), read.optionalText("canvasContent") };
    return read.finish(std::move(conversation));
}

Expected<Folder> folderFromJson(const nlohmann::json& object)
{
    FieldReader read(object, "Folder");
    Folder folder { read.text("id"), read.text("name"), read.optionalText("parentId"), read.number("createdAt"), read.number("updatedAt") };
    return read.finish(std::move(folder));
}

Expected<AppliedMigration> appliedMigrationFromJson(const nlohmann::json& object)
{
    FieldReader read(object, "AppliedMigration");
    AppliedMigration migration { read.integer("version"), read.number("appliedAt") };
    return read.finish(migration);
}

Expected<ConversationExport> conversationExportFromJson(const nlohmann::json& object)
{
    FieldReader read(object, "ConversationExport");
    ConversationExport snapshot;
    // Read in sequence through one reader: once a field or list fails, the remaining lists come
    // back empty and finish returns that first error.
    snapshot.schemaVersion = read.integer("schemaVersion");
    snapshot.migrationHistory = readList<AppliedMigration>(read, "migrationHistory", appliedMigrationFromJson);
    snapshot.conversations = readList<Conversation>(read, "conversations", conversationFromJson);
    snapshot.turns = readList<Turn>(read, "turns", turnFromJson);
    return read.finish(std::move(snapshot));
}

} // namespace kiv::conversation
