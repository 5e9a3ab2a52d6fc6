#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// A UUID kept in its canonical upper-case hyphenated text, the form the
// database and the wire use.
class Uuid {
public:
    static constexpr size_t kTextLength = 36;

    // A new random (version 4) UUID.
    static Uuid random();
    // Accepts the hyphenated form in either letter case; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    const std::string& text() const { return m_text; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    explicit Uuid(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

} // namespace kiv

template <>
struct std::hash<kiv::Uuid> {
    size_t operator()(const kiv::Uuid& uuid) const noexcept { return std::hash<std::string>()(uuid.text()); }
};
