/*
 * Reads the Messages app's database and preferences to support the iMessage setup. Handles travel
 * from a size-capped file read through an XML property list walk to marker removal, deduplication
 * and sorting. The test message comes from one read-only query whose lower time bound is computed
 * from the injected clock. Failures along the way collapse into false, an empty list or no value,
 * so callers cannot tell a missing file from an unreadable one.
 */
#include "KivSettingsCore/MessagesProbes.h"

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"

#include <QChar>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <fstream>

namespace kiv::settings {

namespace {

// 2001-01-01T00:00:00Z, the Messages database's epoch, in seconds since 1970.
constexpr std::int64_t kReferenceDateSeconds = 978'307'200;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// SQLite's LIKE ignores case for ASCII letters, which is why "Kiv Test" matches too. The
// placeholder takes nanoseconds since 2001, and the bound itself is excluded.
constexpr std::string_view kTestMessageQuery = "SELECT text FROM message WHERE is_from_me = 0 AND date > ? AND text LIKE '%kiv test%' "
                                               "ORDER BY date DESC LIMIT 1;";

// At most `limit` bytes of the file; none when it is missing, unreadable or longer.
std::optional<std::string> readCapped(const std::string& path, std::size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // The one extra byte reveals a file over the limit without asking for its size: a file of
    // exactly `limit` bytes passes, one byte more is refused.
    std::string bytes(limit + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto read = static_cast<std::size_t>(file.gcount());
    // Reaching the end early sets the eof and fail bits but not bad, so a normal short file is
    // accepted.
    if (read > limit || file.bad())
        return std::nullopt;
    bytes.resize(read);
    return bytes;
}

// The strings of the <array> the reader stands on; none when it holds
// anything else.
std::optional<std::vector<std::string>> readStringArray(QXmlStreamReader& reader)
{
    std::vector<std::string> strings;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("string"))
            return std::nullopt;
        strings.push_back(reader.readElementText().toStdString());
    }
    // The loop stops both at the closing tag and on a parse error; only this test tells them
    // apart. An element nested in a string raises such an error as well.
    if (reader.hasError())
        return std::nullopt;
    return strings;
}

// "LoginAliases" of the top-level dictionary.
std::optional<std::vector<std::string>> loginAliases(std::string_view xml)
{
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict"))
        return std::nullopt;
    // Takes a key and its value on each round. Skipping the whole value keeps the reader at the
    // top level, so a "LoginAliases" inside a nested dictionary is not matched.
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key"))
            return std::nullopt;
        auto key = reader.readElementText();
        if (!reader.readNextStartElement())
            return std::nullopt;
        if (key != QLatin1String("LoginAliases")) {
            reader.skipCurrentElement();
            continue;
        }
        if (reader.name() != QLatin1String("array"))
            return std::nullopt;
        return readStringArray(reader);
    }
    return std::nullopt;
}

// Removes the marker wherever it stands, not only at the start. The marker must not be empty, or
// the search would find the same place forever.
void removeAll(std::string& text, std::string_view marker)
{
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.erase(at, marker.size());
}

// Moves the origin from 1970 to 2001: 978307201 seconds after 1970 become 1000000000 nanoseconds.
// The product, about 9.8e17, fits in 64 bits.
std::int64_t nanosecondsSinceReferenceDate(std::chrono::system_clock::time_point now)
{
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return sinceEpoch - kReferenceDateSeconds * kNanosecondsPerSecond;
}

} // namespace

MessagesProbes::MessagesProbes(HomeDir home, WallClock now)
    : m_home(std::move(home))
    , m_now(std::move(now))
{
}

bool MessagesProbes::databaseExists() const
{
    return base::fileExists(m_home.messagesDatabase());
}

// Actually reads, since a file can exist and still be closed to this program. Fewer than four
// bytes, as in an empty file, count as no access.
bool MessagesProbes::probeFullDiskAccess() const
{
    std::ifstream file(m_home.messagesDatabase(), std::ios::binary);
    if (!file)
        return false;
    char head[4];
    file.read(head, sizeof head);
    return file.gcount() == static_cast<std::streamsize>(sizeof head);
}

std::vector<std::string> MessagesProbes::detectiMessageHandles() const
{
    auto xml = readCapped(m_home.iMessagePreferences(), kMaxPreferencesBytes);
    return xml ? handlesFromPreferences(*xml) : std::vector<std::string> {};
}

std::vector<std::string> MessagesProbes::handlesFromPreferences(std::string_view xml)
{
    auto aliases = loginAliases(xml);
    if (!aliases)
        return {};
    std::vector<std::string> handles;
    // Works on a copy of each alias. Duplicates are looked for after the markers are gone, so
    // "E:ann" and "ann" yield one handle, and an alias that was only a marker disappears.
    for (auto alias : *aliases) {
        removeAll(alias, "E:");
        removeAll(alias, "P:");
        if (!alias.empty() && std::find(handles.begin(), handles.end(), alias) == handles.end())
            handles.push_back(std::move(alias));
    }
    // UTF-8 bytes compare in code-point order.
    std::sort(handles.begin(), handles.end(), [](const std::string& a, const std::string& b) {
        bool phoneA = isPhoneLike(a);
        bool phoneB = isPhoneLike(b);
        // Phone-like handles win when the kinds differ, otherwise the bytes decide: "bob",
        // "+1555", "ann" become "+1555", "ann", "bob".
        return phoneA != phoneB ? phoneA : a < b;
    });
    return handles;
}

// A leading plus is enough, whatever follows. Otherwise each code point must be a plus or a
// Unicode number, so "555 12" fails on its space. An empty handle would pass, but
// handlesFromPreferences drops those first.
bool MessagesProbes::isPhoneLike(std::string_view handle)
{
    if (handle.starts_with('+'))
        return true;
    auto codePoints = QString::fromUtf8(handle.data(), static_cast<qsizetype>(handle.size())).toUcs4();
    return std::all_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return c == U'+' || QChar::isNumber(c); });
}

std::optional<std::string> MessagesProbes::findRecentInboundTestMessage() const
{
    const auto path = m_home.messagesDatabase();
    if (!base::fileExists(path))
        return std::nullopt;
    auto database = sqlite::Database::open(path,
        { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = kBusyTimeoutMs });
    if (!database)
        return std::nullopt;
    auto statement = (*database)->prepare(kTestMessageQuery);
    if (!statement)
        return std::nullopt;
    // The window is 300 seconds, so a message from four minutes ago counts and one from six does
    // not. Parameters count from 1, columns below from 0.
    statement->bind(1, nanosecondsSinceReferenceDate(m_now()) - kTestWindowNanoseconds);
    auto step = statement->step();
    // A failed step, such as a lock outlasting the busy timeout, gives the same answer as no
    // matching row.
    if (!step || *step != sqlite::Statement::Step::row || statement->isNull(0))
        return std::nullopt;
    auto raw = statement->columnText(0);
    if (!text::isValidUtf8(raw))
        return std::nullopt;
    // The name before `::` is looked up among namespaces and types only, so the new variable
    // `text` does not hide the namespace here.
    auto text = text::trimmedWhitespace(raw);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace kiv::settings
