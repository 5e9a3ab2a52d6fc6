#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reading the one-key message objects of the module wire: which case a value
// holds, and the typed fields of that case. Every fault is an error naming the
// case and field; unknown keys are ignored.
namespace kiv::modxpc::wire {

inline constexpr std::string_view kOneKeyFault = "Invalid number of keys found, expected one.";

struct CaseValue {
    std::size_t index;
    std::string_view name;
    const nlohmann::json* fields;
};

// The one key of `value` that names a case in `caseNames`; keys naming no case
// are not counted.
Expected<CaseValue> singleCase(const nlohmann::json& value, std::span<const std::string_view> caseNames);

class CaseFields {
public:
    explicit CaseFields(const CaseValue& found)
        : m_fields(*found.fields)
        , m_case(found.name)
    {
    }

    Expected<std::uint64_t> unsigned64(std::string_view key) const;
    Expected<std::int64_t> signed64(std::string_view key) const;
    Expected<std::int32_t> signed32(std::string_view key) const;
    Expected<std::uint32_t> unsigned32(std::string_view key) const;
    Expected<std::uint16_t> unsigned16(std::string_view key) const;
    Expected<double> number(std::string_view key) const;
    Expected<bool> boolean(std::string_view key) const;
    Expected<std::string> text(std::string_view key) const;
    // Standard Base64 with padding; "" is no bytes.
    Expected<std::string> bytes(std::string_view key) const;
    Expected<std::optional<std::string>> optionalText(std::string_view key) const;
    Expected<std::optional<std::string>> optionalBytes(std::string_view key) const;
    Expected<const nlohmann::json*> member(std::string_view key) const;

private:
    template <typename Integer>
    Expected<Integer> integer(std::string_view key, std::string_view typeName) const;
    Error wrongType(std::string_view key, std::string_view wanted) const;

    const nlohmann::json& m_fields;
    std::string_view m_case;
};

} // namespace kiv::modxpc::wire
