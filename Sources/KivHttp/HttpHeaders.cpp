#include "KivHttp/HttpHeaders.h"

#include "KivBase/Ascii.h"

#include <algorithm>

namespace kiv::http {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return base::equalsIgnoringAsciiCase(a, b);
}

std::optional<std::string> notAnAPIAnswer(const HttpHeaders& headers)
{
    const auto declared = headers.find("content-type");
    if (!declared)
        return std::nullopt;
    std::string type = declared->substr(0, declared->find(';'));
    std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
    std::ranges::transform(type, type.begin(), base::asciiLowered);
    if (type.empty() || type == "application/json" || type.ends_with("+json") || type == "application/x-ndjson" || type == "text/event-stream")
        return std::nullopt;
    if (type == "text/html" || type == "application/xhtml+xml")
        return std::string("a web page");
    return "an answer of type " + type;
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
