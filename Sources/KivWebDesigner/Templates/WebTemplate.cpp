/*
 * Writes and reads the template.json record, makes folder-ready ids from display names, and adds a
 * base element to fetched pages. What templateRecordText writes, parseTemplateRecord is meant to
 * read back, so a change of keys or of the date form has to be made in both. The functions keep no
 * state.
 */
#include "KivWebDesigner/Templates/WebTemplate.h"

#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivText/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <vector>

namespace kiv::webdesigner {

namespace {

// dump() quotes and escapes the value. A "/" can occur in its output only inside a string, where
// "\/" means the same character, so "a/b" is written "a\/b".
std::string jsonText(const nlohmann::json& value)
{
    std::string text = value.dump();
    std::string escaped;
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool isKeptCharacter(UChar32 c)
{
    const auto category = U_GET_GC_MASK(c);
    return (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || c == '-' || c == '_' || c == '.';
}

} // namespace

std::string templateRecordText(const WebTemplate& record)
{
    // Written in this order with no sorting afterwards, so a new key must go in at its
    // alphabetical place. "sourceURL" sorts last and can simply be appended.
    std::vector<std::pair<std::string_view, nlohmann::json>> entries {
        { "createdAt", time::iso8601(record.createdAt) },
        { "description", record.description },
        { "id", record.id },
        { "isBuiltin", record.isBuiltin },
        { "name", record.name },
        { "rootFile", record.rootFile },
        { "source", record.source },
    };
    if (record.sourceURL)
        entries.emplace_back("sourceURL", *record.sourceURL);
    std::string text = "{";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        text += index == 0 ? "\n" : ",\n";
        text += "  " + jsonText(std::string(entries[index].first)) + " : " + jsonText(entries[index].second);
    }
    text += "\n}";
    return text;
}

std::optional<WebTemplate> parseTemplateRecord(std::string_view text)
{
    // With exceptions switched off, broken JSON gives a discarded value, which is no object and so
    // fails the next test.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    for (const char* key : { "id", "name", "description", "source", "rootFile", "createdAt" })
        if (!json.contains(key) || !json[key].is_string())
            return std::nullopt;
    if (!json.contains("isBuiltin") || !json["isBuiltin"].is_boolean())
        return std::nullopt;
    const auto& created = json["createdAt"].get_ref<const std::string&>();
    auto moment = time::parseIso8601(created);
    // The separate test for "." refuses fractions of a second, whatever the date parser itself
    // accepts.
    if (created.find('.') != std::string::npos || !moment)
        return std::nullopt;
    WebTemplate record;
    record.id = json["id"].get<std::string>();
    record.name = json["name"].get<std::string>();
    record.description = json["description"].get<std::string>();
    record.source = json["source"].get<std::string>();
    record.rootFile = json["rootFile"].get<std::string>();
    record.createdAt = *moment;
    record.isBuiltin = json["isBuiltin"].get<bool>();
    // The only lenient key: a "sourceURL" of another type is dropped and the record still counts.
    if (auto url = json.find("sourceURL"); url != json.end() && url->is_string())
        record.sourceURL = url->get<std::string>();
    return record;
}

std::string sanitizeTemplateID(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString kept;
    for (int32_t index = 0; index < unicode.length();) {
        const UChar32 c = unicode.char32At(index);
        kept.append(isKeptCharacter(c) ? c : static_cast<UChar32>('-'));
        // Steps by whole code points, so a character stored as a surrogate pair becomes one "-"
        // and not two.
        index += U16_LENGTH(c);
    }
    kept.toLower();
    std::string id;
    kept.toUTF8String(id);
    // Each pass halves the runs, so it repeats until none is left: "a----b" becomes "a--b", then
    // "a-b".
    while (id.find("--") != std::string::npos) {
        std::string merged;
        for (std::size_t index = 0; index < id.size(); ++index) {
            if (id.compare(index, 2, "--") == 0) {
                merged += '-';
                ++index;
            } else {
                merged += id[index];
            }
        }
        id = std::move(merged);
    }
    // Trimming comes last because replacement can leave hyphens at the ends: "My Site!" becomes
    // "my-site-", then "my-site". The result has no slash and no leading dot, so it works as a
    // visible folder name.
    id = std::string(text::trimmed(id, "-_."));
    if (id.empty())
        return Uuid::random().text().substr(0, 8);
    return id;
}

std::string injectBase(std::string_view html, std::string_view baseHref)
{
    // Searched in place of the page itself; its offsets are used on `html`, which works because
    // changing ASCII case keeps every byte's position.
    const std::string lowered = text::asciiLowercased(html);
    if (lowered.find("<base") != std::string::npos)
        return std::string(html);
    const std::string element = "<base href=\"" + std::string(baseHref) + "\">";
    auto head = lowered.find("<head>");
    if (head == std::string::npos)
        return element + "\n" + std::string(html);
    std::string page(html);
    // 6 is the length of "<head>". A head tag with attributes is not matched above, and the
    // element then goes in front of the page.
    page.insert(head + 6, "\n" + element);
    return page;
}

} // namespace kiv::webdesigner
