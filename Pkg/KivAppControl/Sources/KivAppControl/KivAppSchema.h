#pragma once

#include "KivBase/Error.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv::appcontrol {

struct KivAppEnumCase {
    std::string value;
    std::string label;
    std::optional<std::string> help;

    friend bool operator==(const KivAppEnumCase&, const KivAppEnumCase&) = default;
};

// The type of a parameter's value and its constraints.
struct KivAppParamKind {
    struct Bool {
        friend bool operator==(const Bool&, const Bool&) = default;
    };
    struct Int {
        std::int64_t min;
        std::int64_t max;
        std::int64_t step;
        friend bool operator==(const Int&, const Int&) = default;
    };
    struct Double {
        double min;
        double max;
        double step;
        friend bool operator==(const Double&, const Double&) = default;
    };
    struct String {
        friend bool operator==(const String&, const String&) = default;
    };
    struct Enumeration {
        std::vector<KivAppEnumCase> cases;
        friend bool operator==(const Enumeration&, const Enumeration&) = default;
    };
    struct Color {
        friend bool operator==(const Color&, const Color&) = default;
    };

    std::variant<Bool, Int, Double, String, Enumeration, Color> value;

    friend bool operator==(const KivAppParamKind&, const KivAppParamKind&) = default;
};

struct KivAppParam {
    // The key in the state map and in patches; may be a dot path.
    std::string path;
    std::string label;
    std::optional<std::string> help;
    KivAppParamKind kind;
};

struct KivAppAction {
    std::string name;
    std::string label;
    std::optional<std::string> help;
    std::vector<KivAppParam> args;
};

struct KivAppSchema {
    std::int64_t version { 1 };
    std::vector<KivAppParam> params;
    std::vector<KivAppAction> actions;
};

// The JSON forms. Writing fails only for a non-finite double bound. Reading
// requires every member but "help" (missing or null is absent) and ignores
// members it does not know.
Expected<nlohmann::json> toJson(const KivAppParamKind& kind);
Expected<nlohmann::json> toJson(const KivAppEnumCase& enumCase);
Expected<nlohmann::json> toJson(const KivAppParam& param);
Expected<nlohmann::json> toJson(const KivAppAction& action);
Expected<nlohmann::json> toJson(const KivAppSchema& schema);

Expected<KivAppParamKind> kindFromJson(const nlohmann::json& json);
Expected<KivAppEnumCase> enumCaseFromJson(const nlohmann::json& json);
Expected<KivAppParam> paramFromJson(const nlohmann::json& json);
Expected<KivAppAction> actionFromJson(const nlohmann::json& json);
Expected<KivAppSchema> schemaFromJson(const nlohmann::json& json);

} // namespace kiv::appcontrol
