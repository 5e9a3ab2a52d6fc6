#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::http {

// Header fields in the order they were added. Names compare without regard to
// ASCII case, as HTTP defines them; a name may occur more than once.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    void add(std::string name, std::string value);
    // Replaces every field of that name with one field.
    void set(std::string name, std::string value);

    // The first value under `name`, or nothing.
    std::optional<std::string> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    const std::vector<Field>& fields() const { return m_fields; }
    bool empty() const { return m_fields.empty(); }
    void clear() { m_fields.clear(); }

private:
    std::vector<Field> m_fields;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// What an answer is instead of the JSON or event stream an API sends, read
// from its Content-Type: "a web page" for HTML (a sign-in page, a proxy's or
// a router's page), "an answer of type <type>" for any other type, nothing
// for JSON, NDJSON, an event stream or an answer that declares no type.
std::optional<std::string> notAnAPIAnswer(const HttpHeaders& headers);

} // namespace kiv::http
