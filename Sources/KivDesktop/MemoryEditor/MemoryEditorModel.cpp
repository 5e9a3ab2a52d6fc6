/*
 * Puts the view model behind Qt properties, signals and calls that QML can use. Calls from a view
 * go down to the view model with strings converted; its observer callbacks come back as signals
 * and as begin and end calls on the list model. Views name a scroll either by its row on the
 * current page or by a map they got earlier from scrollAt, which stays usable after the page has
 * changed.
 */
#include "MemoryEditorModel.h"

#include "KivMemoryEditorCore/EditorTexts.h"

#include <QStringList>

#include <fmt/format.h>

namespace kiv::memoryeditor {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

// The list model reads through m_model, which exists only once the body has run, so nothing may
// ask it for rows before that. The view model keeps a reference to the client, so the client must
// be in place first and go last.
MemoryEditorModel::MemoryEditorModel(std::unique_ptr<DiRArudirAzevizProtocol> client, Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_entries([this]() -> const std::vector<ZuZEditorEntry>& { return m_model->entries(); }, this)
{
    using Change = ZuZEditorViewModel::EntriesChange;
    m_model = std::make_unique<ZuZEditorViewModel>(*m_client, scheduler,
        ZuZEditorViewModel::Observer {
            .stateChanged = [this] { Q_EMIT changed(); },
            .entriesWillChange =
                [this](const Change& change) {
                    // Qt requires the begin call while the old rows are still there. Each kind
                    // must meet its own end call below, so a new kind needs a branch in both
                    // callbacks.
                    if (change.kind == Change::Kind::removed)
                        m_entries.beginRemove(static_cast<int>(change.row));
                    else if (change.kind == Change::Kind::inserted)
                        m_entries.beginInsert(static_cast<int>(change.row));
                    else
                        m_entries.beginReset();
                },
            .entriesDidChange =
                [this](const Change& change) {
                    if (change.kind == Change::Kind::removed)
                        m_entries.endRemove();
                    else if (change.kind == Change::Kind::inserted)
                        m_entries.endInsert();
                    else
                        m_entries.endReset();
                    // Sent after the end call, so a handler that reads the list finds it complete.
                    Q_EMIT changed();
                },
            .forgotten = [this] { Q_EMIT forgotten(); },
        });
}

// The view model goes first: its answers in flight then find it gone.
MemoryEditorModel::~MemoryEditorModel() { m_model.reset(); }

QString MemoryEditorModel::searchQuery() const { return qtText(m_model->searchQuery()); }

void MemoryEditorModel::setSearchQuery(const QString& query) { m_model->setSearchQuery(query.toStdString()); }

QString MemoryEditorModel::error() const { return m_model->error() ? qtText(*m_model->error()) : QString(); }

QString MemoryEditorModel::headerSubtitle() const { return qtText(memoryeditor::headerSubtitle(m_model->totalCount(), m_model->stats().entityCount)); }

QString MemoryEditorModel::pageText() const { return qtText(memoryeditor::pageText(m_model->page(), m_model->totalPages())); }

QString MemoryEditorModel::totalText() const { return qtText(memoryeditor::totalText(m_model->totalCount())); }

QString MemoryEditorModel::residentCapText() const { return qtText(m_model->residentCapText()); }

QString MemoryEditorModel::sortName() const { return qtText(displayName(m_model->sort())); }

QString MemoryEditorModel::sortRaw() const { return qtText(rawValue(m_model->sort())); }

// Each item pairs the raw value, which setSort takes back, with the name to display.
QVariantList MemoryEditorModel::sorts() const
{
    QVariantList list;
    for (auto sort : kAllBrowseSorts)
        list.append(QVariantMap { { "raw", qtText(rawValue(sort)) }, { "name", qtText(displayName(sort)) } });
    return list;
}

// The entity view comes first because it is not a category: there the filter is empty, and the
// label would otherwise read "All".
QString MemoryEditorModel::categoryLabel() const
{
    if (m_model->showsEntityScrolls())
        return QStringLiteral("Naming entities");
    return m_model->categoryFilter() ? qtText(*m_model->categoryFilter()) : QStringLiteral("All");
}

// Empty when no category is chosen, matching setCategoryFilter, where an empty name removes the
// filter.
QString MemoryEditorModel::categoryFilter() const { return m_model->categoryFilter() ? qtText(*m_model->categoryFilter()) : QString(); }

QVariantList MemoryEditorModel::sortedCategories() const
{
    QVariantList list;
    for (const auto& [name, count] : m_model->sortedCategories())
        list.append(QVariantMap { { "name", qtText(name) }, { "count", static_cast<qlonglong>(count) },
            { "label", qtText(fmt::format("{} ({})", name, count)) } });
    return list;
}

QString MemoryEditorModel::editingID() const
{
    return m_model->editingEntry() ? QStringLiteral("ID %1").arg(m_model->editingEntry()->id) : QString();
}

QString MemoryEditorModel::editText() const { return qtText(m_model->editText()); }

void MemoryEditorModel::setEditText(const QString& text) { m_model->setEditText(text.toStdString()); }

QString MemoryEditorModel::pendingDeleteMessage() const
{
    return m_model->pendingDelete() ? qtText(confirmationMessage(m_model->pendingDelete()->text)) : QString();
}

// A raw value that names no sort is ignored: the order stays and nothing is loaded.
void MemoryEditorModel::setSort(const QString& raw)
{
    if (auto sort = browseSortFromRaw(raw.toStdString()))
        m_model->setSort(*sort);
}

void MemoryEditorModel::setCategoryFilter(const QString& name)
{
    m_model->setCategoryFilter(name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString()));
}

// The pointer leads into the view model's list and holds only until the entries change, so callers
// use it at once. A negative row, such as the -1 of a view without a selection, gives null.
const ZuZEditorEntry* MemoryEditorModel::entryAt(int row) const
{
    const auto& entries = m_model->entries();
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size())
        return nullptr;
    return &entries[static_cast<std::size_t>(row)];
}

// Returns the display fields of one row, or an empty map when the row does not exist. It also
// remembers the entry, which is what lets the methods ending in "Of" work on the map later.
QVariantMap MemoryEditorModel::scrollAt(int row) const
{
    const auto* entry = entryAt(row);
    if (!entry)
        return {};
    // A full copy, since the map carries only display texts. An importance of 0.456 appears there
    // as "0.46", while an edit started from the map still begins at 0.456. Reading the same scroll
    // again replaces its older copy.
    m_handedOut[entry->id] = *entry;
    bool cut = false;
    auto shown = shownText(entry->text, cut);
    QStringList entities;
    for (const auto& name : entry->entities)
        entities << qtText("@" + name);
    return {
        { "entryID", QString::number(entry->id) },
        { "text", qtText(shown) },
        { "cut", cut },
        { "category", qtText(entry->category) },
        { "source", qtText(entry->source) },
        { "importance", qtText(fmt::format("{:.2f}", entry->importance)) },
        { "access", qtText(fmt::format("{}x", entry->accessCount)) },
        { "entities", entities },
        { "recordedDate", qtText(mediumDate(entry->timestamp)) },
        { "recordedTime", qtText(shortTime(entry->timestamp)) },
        { "pinned", entry->pinned },
    };
}

// Finds the entry behind a map by its id alone; the other fields are ignored. The result is the
// entry as it was when scrollAt last read it, not as the store holds it now.
std::optional<ZuZEditorEntry> MemoryEditorModel::entryOf(const QVariantMap& scroll) const
{
    bool read = false;
    auto id = scroll.value("entryID").toString().toLongLong(&read);
    auto found = m_handedOut.find(id);
    // A missing or malformed id converts to 0, so the flag is checked as well to keep it from
    // matching a scroll whose id is 0.
    if (!read || found == m_handedOut.end())
        return std::nullopt;
    return found->second;
}

// A row that has gone by the time of the click does nothing.
void MemoryEditorModel::beginEdit(int row)
{
    if (const auto* entry = entryAt(row))
        m_model->beginEdit(*entry);
}

// Works for a scroll that is no longer on the current page, for example after a search replaced
// the list while its details stayed open.
void MemoryEditorModel::beginEditOf(const QVariantMap& scroll)
{
    if (auto entry = entryOf(scroll))
        m_model->beginEdit(*entry);
}

void MemoryEditorModel::togglePin(int row)
{
    if (const auto* entry = entryAt(row))
        m_model->togglePin(*entry);
}

// Whether this pins or unpins depends on the remembered copy, so scrollAt must be read again after
// a toggle for the next one to go the other way.
void MemoryEditorModel::togglePinOf(const QVariantMap& scroll)
{
    if (auto entry = entryOf(scroll))
        m_model->togglePin(*entry);
}

void MemoryEditorModel::requestDelete(int row)
{
    if (const auto* entry = entryAt(row))
        m_model->requestDelete(*entry);
}

// Only opens the confirmation; nothing is forgotten until the view model's confirmDelete runs.
void MemoryEditorModel::requestDeleteOf(const QVariantMap& scroll)
{
    if (auto entry = entryOf(scroll))
        m_model->requestDelete(*entry);
}

} // namespace kiv::memoryeditor
