#include "KivHttp/HttpHeaders.h"

#include "KivBase/Ascii.h"

#include <algorithm>

namespace kiv::http {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return base::equalsIgnoringAsciiCase(a, b);
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
    : m_fields(fields)
{
}

void HttpHeaders::add(std::string name, std::string value)
{
    m_fields.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value)
{
    std::erase_if(m_fields, [&](const Field& field) { return equalsIgnoringCase(field.first, name); });
    add(std::move(name), std::move(value));
}

std::optional<std::string> HttpHeaders::find(std::string_view name) const
{
    for (const auto& [fieldName, value] : m_fields) {
        if (equalsIgnoringCase(fieldName, name))
            return value;
    }
    return std::nullopt;
}

} // namespace kiv::http
