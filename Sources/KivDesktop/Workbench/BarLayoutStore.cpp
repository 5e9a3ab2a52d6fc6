/*
 * Keeps a bar's slots in memory and mirrors them to a JSON file. Construction starts from the
 * default layout and replaces it only when the file decodes to exactly ten entries, which first go
 * through the clean-up of retired content. Edits are bounds-checked, then reach change() or
 * moveSlot(), which alter the slots, signal and rewrite the whole file in that order. The slot
 * count therefore stays at ten after construction, and the index checks rely on nothing else.
 */
#include "BarLayoutStore.h"

#include "BarFiles.h"
#include "KivBase/Json.h"

#include <QVariantMap>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace kiv::workbench {

namespace {

constexpr std::array<std::string_view, 9> kRetiredAppIDs { "ai.qavo.apps.sculpture", "ai.qavo.apps.halftone", "ai.qavo.apps.spawner",
    "ai.qavo.apps.avatar", "ai.qavo.apps.zevud3e", "ai.qavo.apps.intersector", "ai.qavo.apps.vantiro", "ai.qavo.apps.motion-designer",
    "ai.qavo.apps.motion" };

BarSlot emptied(const BarSlot& slot)
{
    return { .id = slot.id };
}

// A slot with a kind is judged by the kind alone; its app id is looked up among the retired ones
// only when no kind is set.
bool isRetired(const BarSlot& slot)
{
    if (slot.kind)
        return *slot.kind == BarItemKind::walkieTalkie || *slot.kind == BarItemKind::moduleMaker;
    return slot.customAppID && std::ranges::find(kRetiredAppIDs, *slot.customAppID) != kRetiredAppIDs.end();
}

// Absent and null both mean nothing; any other type makes the file unusable.
bool readOptionalString(const json::Value& object, const char* key, std::optional<std::string>& out)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = found->get<std::string>();
    return true;
}

std::optional<BarSlot> decodeSlot(const json::Value& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string())
        return std::nullopt;
    auto uuid = Uuid::parse(id->get<std::string>());
    if (!uuid)
        return std::nullopt;
    BarSlot slot { .id = *uuid };
    std::optional<std::string> kind;
    if (!readOptionalString(entry, "kind", kind) || !readOptionalString(entry, "customAppID", slot.customAppID)
        || !readOptionalString(entry, "customAppIcon", slot.customAppIcon) || !readOptionalString(entry, "customAppName", slot.customAppName))
        return std::nullopt;
    // An unknown kind name rejects the entry rather than leaving the slot empty, and one rejected
    // entry rejects the whole layout.
    if (kind) {
        slot.kind = barItemKindFrom(*kind);
        if (!slot.kind)
            return std::nullopt;
    }
    return slot;
}

// A base-10 integer with an optional sign and nothing else, within 64 bits.
std::optional<std::int64_t> wholeInteger(std::string_view text)
{
    // std::from_chars takes a minus sign but no plus, so a single plus is removed here: "+5" gives
    // 5, while "++5" is refused below.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.starts_with('+'))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end has to be checked as well:
    // "12a" reads 12 but stops before the "a" and is refused. A number beyond 64 bits comes back
    // as an error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Narrows a dropped number without wrapping. Cast directly to a 32-bit int, 4294967297 would
// become 1 and move a real slot; here it becomes -1, which contains() refuses.
int clampedIndex(std::int64_t value)
{
    // Any index beyond an int is outside the ten slots anyway.
    return value < -1 || value > 1'000'000 ? -1 : static_cast<int>(value);
}

QString orEmpty(const std::optional<std::string>& text)
{
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

std::vector<BarSlot> defaultBarLayout()
{
    std::vector<BarSlot> slots;
    // Leaving the id out of the initializer runs the member's default, so each slot draws its own
    // random id.
    for (auto kind : { BarItemKind::newChat, BarItemKind::chatHistory, BarItemKind::notes, BarItemKind::canvas, BarItemKind::memory,
             BarItemKind::snapshot, BarItemKind::record })
        slots.push_back({ .kind = kind });
    while (slots.size() < kBarSlotCount)
        slots.push_back({});
    return slots;
}

std::vector<BarSlot> migrateBarLayout(std::vector<BarSlot> slots)
{
    // Retired slots are emptied before the search for a free one, so a vacated slot can take the
    // record action. In a full layout without record whose slot 3 holds a retired kind, slot 3
    // becomes record and keeps its id.
    for (auto& slot : slots)
        if (isRetired(slot))
            slot = emptied(slot);
    if (std::ranges::any_of(slots, [](const BarSlot& slot) { return slot.kind == BarItemKind::record; }))
        return slots;
    // With no empty slot the layout stays without a record action; nothing the user placed is
    // displaced.
    auto empty = std::ranges::find_if(slots, &BarSlot::isEmpty);
    if (empty != slots.end())
        *empty = { .id = empty->id, .kind = BarItemKind::record };
    return slots;
}

std::string encodeBarLayout(const std::vector<BarSlot>& slots)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto& slot : slots) {
        // The ordered JSON type writes members in the order they are added, so the id comes first
        // in each entry.
        nlohmann::ordered_json entry { { "id", slot.id.text() } };
        if (slot.kind)
            entry["kind"] = std::string(rawValue(*slot.kind));
        if (slot.customAppID)
            entry["customAppID"] = *slot.customAppID;
        if (slot.customAppIcon)
            entry["customAppIcon"] = *slot.customAppIcon;
        if (slot.customAppName)
            entry["customAppName"] = *slot.customAppName;
        array.push_back(std::move(entry));
    }
    // The replace handler puts the Unicode replacement character where a string isn't valid UTF-8;
    // the default handler would throw during a save.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<BarSlot>> decodeBarLayout(const std::string& text)
{
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<BarSlot> slots;
    for (const auto& entry : *parsed) {
        auto slot = decodeSlot(entry);
        if (!slot)
            return std::nullopt;
        slots.push_back(std::move(*slot));
    }
    return slots;
}

BarLayoutStore::BarLayoutStore(std::string dataDirectory, AppLookup lookup, QObject* parent)
    : QObject(parent)
    , m_dataDirectory(std::move(dataDirectory))
    , m_lookup(std::move(lookup))
{
    load();
}

std::string BarLayoutStore::filePath() const
{
    return barLayoutDirectory(m_dataDirectory) + "/" + kFileName;
}

void BarLayoutStore::load()
{
    // The defaults go in first, so each early return below still leaves a full set of slots.
    m_slots = defaultBarLayout();
    const auto path = filePath();
    auto bytes = readBarFile(path);
    if (!bytes)
        return;
    auto decoded = decodeBarLayout(*bytes);
    if (!decoded) {
        setAsideMalformed(path);
        return;
    }
    // Another count is an older bar's file, not a damaged one: it is
    // replaced at the first change.
    if (decoded->size() == kBarSlotCount)
        m_slots = migrateBarLayout(std::move(*decoded));
}

void BarLayoutStore::save()
{
    writeBarFile(filePath(), encodeBarLayout(m_slots));
}

// Replaces the content of one slot, then signals and saves. The index isn't checked here: callers
// must have tested it with contains() or taken it from a loop over the slots.
void BarLayoutStore::change(std::size_t index, BarSlot slot)
{
    // The incoming slot was built with a random id of its own, which gives way to the id already
    // at this place.
    slot.id = m_slots[index].id;
    m_slots[index] = std::move(slot);
    Q_EMIT slotsChanged();
    save();
}

void BarLayoutStore::moveSlot(int from, int to)
{
    if (from == to || !contains(from) || !contains(to))
        return;
    std::swap(m_slots[static_cast<std::size_t>(from)], m_slots[static_cast<std::size_t>(to)]);
    Q_EMIT slotsChanged();
    save();
}

void BarLayoutStore::assignKind(int index, const QString& kind)
{
    auto parsed = barItemKindFrom(kind.toStdString());
    if (!parsed || !contains(index))
        return;
    // The new slot starts blank apart from its kind, so app fields left from the previous content
    // are dropped with it.
    change(static_cast<std::size_t>(index), { .kind = parsed });
}

void BarLayoutStore::assignApp(int index, const QString& id, const QString& icon, const QString& name)
{
    if (!contains(index) || id.isEmpty())
        return;
    // The app is taken as given, without asking m_lookup. An empty icon or name is stored as an
    // empty string, not as an absent field.
    change(static_cast<std::size_t>(index), { .customAppID = id.toStdString(), .customAppIcon = icon.toStdString(), .customAppName = name.toStdString() });
}

void BarLayoutStore::bindCustomApp(const std::string& appID, int index)
{
    if (!contains(index))
        return;
    // The lookup comes before any slot is cleared, so an unknown app, or a store built without a
    // lookup, leaves the layout as it was.
    auto app = m_lookup ? m_lookup(appID) : std::nullopt;
    if (!app)
        return;
    // Each cleared slot goes through change() and so signals and saves by itself: an app found in
    // two other slots causes three signals and three writes, counting the final assignment.
    for (std::size_t other = 0; other < m_slots.size(); ++other)
        if (static_cast<int>(other) != index && m_slots[other].customAppID == appID)
            change(other, {});
    change(static_cast<std::size_t>(index), { .customAppID = appID, .customAppIcon = app->icon, .customAppName = app->displayName });
}

void BarLayoutStore::drop(const QString& text, int targetIndex)
{
    const auto trimmed = text.trimmed().toStdString();
    if (trimmed.empty())
        return;
    std::string_view payload = trimmed;
    // "slot:3" gives 3, and a bare "3" is caught by the second attempt. "slot:x" fails both and is
    // then looked up as an app id, prefix included.
    auto slotIndex = payload.starts_with("slot:") ? wholeInteger(payload.substr(5)) : std::nullopt;
    if (!slotIndex)
        slotIndex = wholeInteger(payload);
    if (slotIndex)
        moveSlot(clampedIndex(*slotIndex), targetIndex);
    else
        bindCustomApp(trimmed, targetIndex);
    // The hover ends even when the move or the binding was refused, because the drag is over
    // either way.
    setHoveredIndex(-1);
}

// Clears the hover only if this slot still holds it. When a drag passes from slot 2 to slot 3 and
// the enter arrives before the exit, the late exit of 2 must not wipe out 3.
void BarLayoutStore::dropExited(int index)
{
    if (m_hoveredIndex == index)
        setHoveredIndex(-1);
}

void BarLayoutStore::setHoveredIndex(int index)
{
    if (m_hoveredIndex == index)
        return;
    m_hoveredIndex = index;
    Q_EMIT hoveredIndexChanged();
}

// Absent fields reach the view as empty strings, so the view can't tell an absent icon from an
// empty one.
QVariantList BarLayoutStore::slotsForView() const
{
    QVariantList list;
    for (const auto& slot : m_slots)
        list.append(QVariantMap { { "id", QString::fromStdString(slot.id.text()) },
            { "kind", slot.kind ? QString::fromUtf8(rawValue(*slot.kind).data(), static_cast<qsizetype>(rawValue(*slot.kind).size())) : QString() },
            { "customAppID", orEmpty(slot.customAppID) }, { "customAppIcon", orEmpty(slot.customAppIcon) },
            { "customAppName", orEmpty(slot.customAppName) } });
    return list;
}

} // namespace kiv::workbench

#include "moc_BarLayoutStore.cpp"
