#pragma once

#include "KivBase/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

struct StraightUpLink {
    std::string label;
    std::string url;

    friend bool operator==(const StraightUpLink&, const StraightUpLink&) = default;
};

// One block of the privacy disclosure: an optional bold lead, the text and
// an optional link. Every section built gets a fresh id, so two built from
// the same text differ; `sameWording` compares the words alone.
struct StraightUpSection {
    Uuid id { Uuid::random() };
    std::optional<std::string> lead;
    // May hold a blank line between two paragraphs (the intro only).
    std::string body;
    std::optional<StraightUpLink> link;

    friend bool operator==(const StraightUpSection&, const StraightUpSection&) = default;
};

// The page that says plainly which outside services can see the user's
// data, read from a small Markdown-like file:
//
//   ## Title / ## Subhead / ## Body headings; under the body, paragraphs
//   split by blank lines: the first one or two are the intro, a "*(...)*"
//   paragraph is the italic note, every other one a section with an
//   optional "**lead**" and one "[label →](address)" link. A "---" line
//   after the body heading ends the file.
struct StraightUpContent {
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    std::string title;
    std::string subhead;
    StraightUpSection intro;
    std::vector<StraightUpSection> sections;
    // Empty: none.
    std::string italicNote;

    friend bool operator==(const StraightUpContent&, const StraightUpContent&) = default;

    // Nothing when the text lacks a title, a subhead or two body paragraphs.
    static std::optional<StraightUpContent> parse(std::string_view text);
    // The file's text parsed; the built-in content when there is no text,
    // it is over the size cap, or it does not parse.
    static StraightUpContent fromFile(const std::optional<std::string>& text);
    // The built-in content, made once.
    static const StraightUpContent& fallback();

    // Equal but for the sections' ids.
    bool sameWording(const StraightUpContent& other) const;
};

} // namespace kiv::onboarding
