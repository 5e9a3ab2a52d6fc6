#pragma once

#include "BarItemKind.h"
// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Uuid.h"
#endif

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::workbench {

// One slot of the bar: an action (`kind`), an installed app
// (`customAppID`), or nothing. The id stays with the slot's place in the
// user's arrangement: changing the content keeps it, a swap moves it.
struct BarSlot {
    Uuid id { Uuid::random() };
    std::optional<BarItemKind> kind {};
    std::optional<std::string> customAppID {};
    std::optional<std::string> customAppIcon {};
    std::optional<std::string> customAppName {};

    bool isEmpty() const { return !kind && !customAppID; }
    friend bool operator==(const BarSlot&, const BarSlot&) = default;
};

// What the bar needs of an installed app.
struct BarApp {
    std::string id;
    std::string icon;
    std::string displayName;
};

inline constexpr std::size_t kBarSlotCount = 10;

// newChat, chatHistory, notes, canvas, memory, snapshot, record, then three
// empty slots, each with a fresh id.
std::vector<BarSlot> defaultBarLayout();
// The clean-up every loaded layout goes through: retired kinds and apps
// become empty slots, and a layout without a record slot gets one in its
// first empty slot.
std::vector<BarSlot> migrateBarLayout(std::vector<BarSlot> slots);
// The compact JSON array of the file: upper-case ids, absent fields left out.
std::string encodeBarLayout(const std::vector<BarSlot>& slots);
// Nothing when any entry is not a slot.
std::optional<std::vector<BarSlot>> decodeBarLayout(const std::string& text);

// The ten slots of one bar, kept in `<data>/layout/workbench-bar.json`. The
// file is read once; nothing is written until the first change, and every
// change writes it. Main thread only.
class BarLayoutStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ slotsForView NOTIFY slotsChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex WRITE setHoveredIndex NOTIFY hoveredIndexChanged)

public:
    static constexpr const char* kFileName = "workbench-bar.json";
    using AppLookup = std::function<std::optional<BarApp>(const std::string& id)>;

    BarLayoutStore(std::string dataDirectory, AppLookup lookup, QObject* parent = nullptr);

    const std::vector<BarSlot>& slots() const { return m_slots; }
    std::string filePath() const;

    // Swaps two slots; the same or an outside index changes nothing.
    Q_INVOKABLE void moveSlot(int from, int to);
    Q_INVOKABLE void assignKind(int index, const QString& kind);
    // From the empty slot's menu: other slots holding the app keep it.
    Q_INVOKABLE void assignApp(int index, const QString& id, const QString& icon, const QString& name);
    // From a drop: the app leaves every other slot; an unknown app changes nothing.
    void bindCustomApp(const std::string& appID, int index);

    // A drop's text on a slot: "slot:<n>" or a bare index swaps, anything
    // else names an app. Blank text changes nothing and keeps the hover.
    Q_INVOKABLE void drop(const QString& text, int targetIndex);
    Q_INVOKABLE void dropEntered(int index) { setHoveredIndex(index); }
    Q_INVOKABLE void dropExited(int index);

    // -1 while no drag is over the row.
    int hoveredIndex() const { return m_hoveredIndex; }
    void setHoveredIndex(int index);

Q_SIGNALS:
    void slotsChanged();
    void hoveredIndexChanged();

private:
    void load();
    void change(std::size_t index, BarSlot slot);
    void save();
    bool contains(int index) const { return index >= 0 && static_cast<std::size_t>(index) < m_slots.size(); }
    QVariantList slotsForView() const;

    std::string m_dataDirectory;
    AppLookup m_lookup;
    std::vector<BarSlot> m_slots;
    int m_hoveredIndex { -1 };
};

} // namespace kiv::workbench
