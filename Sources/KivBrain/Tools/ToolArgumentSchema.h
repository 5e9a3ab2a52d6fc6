#pragma once

#include "KivBase/NlohmannJson.h"

#include <expected>
#include <string>
#include <string_view>

namespace kiv::brain {

// The first argument of a call that does not fit its tool's schema.
struct ArgumentMismatch {
    std::string member; // where it stands: "query", "options.size", "entities[2]"
    std::string expected; // what the schema declares there: "string", "integer", "one of the listed values", ...
    std::string message; // the sentence naming both, e.g. "`query` must be a string, not a number"

    bool operator==(const ArgumentMismatch&) const = default;
};

// The refusal of a call whose arguments are no object at all (an array, a
// scalar, text that is no JSON), naming what was sent: every road refuses
// such a call with this one sentence, where running the tool with none
// would answer a question that was not asked. `kind` is the JSON type's
// name, or "text that is not JSON".
ArgumentMismatch argumentsNotAnObject(std::string_view kind, std::string_view sent);

// The argument schema a tool declares, as far as a call's arguments are
// checked against it: the type of each member given (one or a list; an
// integer is a whole number, 5 or 5.0, never 1.5) through
// an object's "properties" and an array's "items", at every depth, so no tool
// runs with a value of another type that it would read as not given, and a
// member the schema requires left out (or null where null is not declared)
// is refused naming the type it needs. A value outside a member's "enum" is
// refused naming the list (a listed text in another case is taken as the
// listed one), and a number beyond a declared "minimum" or "maximum" naming
// the bound. A member the schema does not declare is refused
// naming it and the members there are wherever "additionalProperties" is
// false, and checked against the schema it gives where it gives one; a null
// optional member counts as not given, as the tools read it.
class ToolArgumentSchema {
public:
    // Accepts every argument object.
    ToolArgumentSchema() = default;
    // A schema text that is no JSON object accepts every argument object.
    static ToolArgumentSchema fromText(std::string_view schemaText);
    // A tool's schema that declares its members ("properties") and does not
    // say what it does with others refuses them: one that takes free-form
    // members says so with an "additionalProperties" schema whose
    // description gives the reason.
    static ToolArgumentSchema fromJSON(nlohmann::json schema);

    // The schema as calls are checked against it, and so as it is offered.
    const nlohmann::json& declared() const { return m_schema; }

    // The arguments as the tool is handed them, with a whole number sent as
    // 5.0 where an integer is declared turned into 5, a number written as
    // text ("250") where a number is declared turned into that number, and a
    // number where a text is declared turned into its digits ("12345"); or
    // the first member that does not fit.
    std::expected<nlohmann::json::object_t, ArgumentMismatch> fit(const nlohmann::json::object_t& arguments) const;

private:
    nlohmann::json m_schema = nlohmann::json::object();
};

} // namespace kiv::brain
