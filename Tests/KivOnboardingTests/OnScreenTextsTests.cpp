// The texts the onboarding and Settings put on screen, read from their QML
// and C++ sources: they name the default agent as the agent registry does,
// never the makers' own name for the user, and no other system than this one.

#include "KivBase/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace kiv::onboarding {
namespace {

namespace fs = std::filesystem;

// One hit of the scan: where is the bare file name, a colon and the line number counted from 1,
// text is the literal without its outer quotes.
struct Finding {
    std::string where;
    std::string text;
};

// Every double-quoted literal of the lines that are not comments.
std::vector<std::string> quotedTexts(const std::string& line)
{
    // Looks at one line alone: it is a comment if its first non-blank characters are // or *. A
    // comment that follows code on the same line is still scanned, quotes and all.
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 2, "//") == 0 || line.compare(start, 1, "*") == 0)
        return {};
    // A backslash is taken together with the character after it, so \" does not end the literal.
    // The group leaves out the outer quotes but keeps escapes as the source spells them.
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<std::string> texts;
    for (auto match = std::sregex_iterator(line.begin(), line.end(), literal); match != std::sregex_iterator(); ++match)
        texts.push_back((*match)[1].str());
    return texts;
}

std::vector<Finding> untrueTexts(const fs::path& folder)
{
    // The names count only as whole words and in this letter case; macOS counts inside a longer
    // word too.
    static const std::regex untrue(R"(\bVee\b|\bBrenn\b|macOS)");
    std::vector<Finding> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".qml" && extension != ".cpp" && extension != ".h"))
            continue;
        auto source = base::readFile(entry.path().string());
        EXPECT_TRUE(source) << entry.path();
        std::size_t number = 0;
        std::size_t at = 0;
        // A file that cannot be read fails the expectation above, then counts as empty text, so
        // the scan goes on with the next file.
        const std::string& text = source.value_or(std::string());
        while (at < text.size()) {
            auto end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // A last line without a newline has no end: it is taken whole, and at moves to the
            // size, which ends the loop.
            at = end == std::string::npos ? text.size() : end + 1;
            ++number;
            for (const auto& quoted : quotedTexts(line))
                if (std::regex_search(quoted, untrue))
                    found.push_back({ entry.path().filename().string() + ":" + std::to_string(number), quoted });
        }
    }
    return found;
}

TEST(OnScreenTexts, TheOnboardingAndSettingsNameNeitherVeeNorBrennNorMacOS)
{
    for (const char* area : { "Onboarding", "Settings" }) {
        const fs::path folder = fs::path(KIV_DESKTOP_SOURCE_DIR) / area;
        // Stops here because the directory iterator would throw on a folder that does not exist.
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& finding : untrueTexts(folder))
            ADD_FAILURE() << finding.where << ": \"" << finding.text << "\"";
    }
}

// Guards the test above, which passes when nothing is found and so would also pass if the literals
// were no longer picked out.
TEST(OnScreenTexts, TheScanFindsWhatItLooksFor)
{
    EXPECT_EQ(quotedTexts(R"(    text: "Vee is warming up…" // "Brenn")"), (std::vector<std::string> { "Vee is warming up…", "Brenn" }));
    EXPECT_TRUE(quotedTexts(R"(    // "Vee" in a comment)").empty());
    EXPECT_EQ(quotedTexts(R"(return "say \"macOS\" here";)"), std::vector<std::string> { R"(say \"macOS\" here)" });
}

} // namespace
} // namespace kiv::onboarding
