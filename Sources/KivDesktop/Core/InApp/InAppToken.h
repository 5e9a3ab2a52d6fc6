#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kiv::desktop {

// The secret the desktop's own clients show the brain of this process, made
// once per launch from 32 random bytes. It lives only in memory and is never
// logged; the brain's token check accepts it beside the paired devices'.
class InAppToken {
public:
    static constexpr std::size_t kRandomBytes = 32;

    // A token that accepts nothing when the system had no entropy to give.
    static std::shared_ptr<const InAppToken> mint();
    // A token of a known text; an empty one accepts nothing.
    explicit InAppToken(std::string text)
        : m_text(std::move(text))
    {
    }

    // Whether `presented` is this token, in a time that does not say where
    // they differ.
    bool accepts(std::string_view presented) const;
    // What the clients send after "Bearer "; empty when minting failed.
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace kiv::desktop
