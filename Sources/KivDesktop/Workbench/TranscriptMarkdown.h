#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the prose of a message becomes rich text. Model output is never handed
// to the rich-text engine as markup: every character of it is escaped, and
// only the tags made here (a line break, a code span, a link) are markup.
namespace kiv::workbench {

// Lines that are a bare shell command ("$ ls", "% make") or a bare path of at
// least two parts ("/etc/hosts", "~/a/b") become inline code, keeping their
// indentation; a line holding a backtick stays as it is.
std::string wrapBareEvidenceLines(std::string_view text);

// Only these schemes open when their link is clicked.
bool isOpenableLink(std::string_view url);

// Inline Markdown only, as rich text: code spans in a monospaced font,
// emphasis markers consumed, links with an openable scheme kept as links
// (any other link stays as the text it was written as), backslash escapes
// honoured; block syntax stays literal, and every space and line break
// stays. `codeFontPixels` sizes the code spans; a `linkColor` ("#rrggbb")
// inks the links, which otherwise take the rich-text default blue, unreadable
// on a dark ground. Never fails.
std::string renderInlineMarkdown(std::string_view text, int codeFontPixels, std::string_view linkColor = {});

// A prose segment cut after each run of blank lines, each piece keeping the
// line feeds that end it, so that the pieces render one after another as
// the whole would: a growing reply changes only its last piece.
std::vector<std::string_view> proseChunks(std::string_view prose);

} // namespace kiv::workbench
