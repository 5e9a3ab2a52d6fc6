/*
 * Plays the active draft as a small scene for QML: tiles typing code, then a glitch, then a module
 * card. Two chains of scheduled steps run side by side while it is shown: schedule() and pulse()
 * move the phase and hold m_step, revealStepAll() types the tiles and holds m_reveal. A store
 * change is judged by its key; a new key re-reads the tiles and, if the scene is shown, restarts
 * both chains.
 */
#include "KivDidOduraWorkspace/SketchTheater.h"

#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOduraWorkspace/WorkspaceText.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <QVariantMap>

namespace kiv::didodura::workspace {

namespace {

constexpr std::size_t kTileLines = 14;
constexpr std::size_t kLineCharacters = 64;

} // namespace

std::string displayedSource(std::string_view content)
{
    auto pieces = text::split(content, '\n');
    std::string shown;
    for (std::size_t index = 0; index < pieces.size() && index < kTileLines; ++index) {
        if (index > 0)
            shown += '\n';
        auto line = pieces[index];
        // A line of exactly 64 characters stays whole; one of 65 becomes its first 63 and the
        // ellipsis.
        shown += text::characterCount(line) > kLineCharacters ? text::characterPrefix(line, kLineCharacters - 1) + std::string(text::kEllipsis)
                                                               : std::string(line);
    }
    return shown;
}

// Long texts grow by about an eightieth per step: 800 characters by 10 at a time. Integer division
// makes 159 the slowest length, still 1 per step; 159 steps at 22 ms are about 3.5 s, inside the
// 4.5 s code phase.
std::size_t revealStep(std::size_t length)
{
    return length < 80 ? 1 : length / 80;
}

SketchTheaterModel::SketchTheaterModel(ModuleDraftStore& store, Scheduler& scheduler, FileTextCache& texts, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_scheduler(scheduler)
    , m_texts(texts)
{
    m_key = currentKey();
    m_watch = m_store.observe([this] { storeChanged(); });
    readTiles();
}

std::string SketchTheaterModel::currentKey() const
{
    auto active = m_store.activeDraftId();
    auto count = active ? m_store.listFiles(*active).size() : 0;
    // Gives the id, a bar and the file count, or "-|0" without an active draft. Names and contents
    // are left out, so editing them keeps the key.
    return (active ? active->text() : std::string("-")) + "|" + std::to_string(count);
}

QString SketchTheaterModel::phase() const
{
    switch (m_phase) {
    case Phase::code: return QStringLiteral("code");
    case Phase::glitch: return QStringLiteral("glitch");
    case Phase::module: return QStringLiteral("module");
    }
    return {};
}

// Each step updates the tiles in place, so their delegates stay.
void SketchTheaterModel::updateTileRows()
{
    QList<QVariantMap> rows;
    for (const auto& tile : m_tiles) {
        auto typed = text::characterPrefix(tile.displayed, tile.revealed);
        rows.push_back({ { "path", qText(tile.path) }, { "typed", qText(typed) }, { "typing", tile.revealed < tile.length } });
    }
    m_tileRows.setRows(std::move(rows));
}

QVariantMap SketchTheaterModel::card() const
{
    auto active = m_store.activeDraftId();
    if (!active)
        return {};
    for (const auto& draft : m_store.drafts()) {
        if (draft.id != *active)
            continue;
        auto count = m_store.listFiles(draft.id).size();
        auto initial = draft.name.empty() ? std::string() : text::uppercased(text::characterPrefix(draft.name, 1));
        return { { "initial", qText(initial) }, { "name", qText(draft.name) }, { "targetAppId", qText(draft.targetAppId) },
            { "files", QStringLiteral("%1 file%2").arg(count).arg(count == 1 ? "" : "s") } };
    }
    return {};
}

std::vector<std::size_t> SketchTheaterModel::revealed() const
{
    std::vector<std::size_t> counts;
    for (const auto& tile : m_tiles)
        counts.push_back(tile.revealed);
    return counts;
}

void SketchTheaterModel::show()
{
    m_shown = true;
    m_key = currentKey();
    readTiles();
    schedule();
}

void SketchTheaterModel::hide()
{
    m_shown = false;
    // Dropping both handles stops the two chains; the phase stays where it was until show() starts
    // over.
    m_step = {};
    m_reveal = {};
}

// A new draft or a file more or less starts over; an edit does not.
void SketchTheaterModel::storeChanged()
{
    auto key = currentKey();
    if (key == m_key) {
        // The card may still have changed, for example the draft's name, so QML is told even
        // though the tiles stay.
        Q_EMIT changed();
        return;
    }
    m_key = key;
    readTiles();
    if (m_shown)
        schedule();
    Q_EMIT changed();
}

void SketchTheaterModel::readTiles()
{
    m_tiles.clear();
    auto active = m_store.activeDraftId();
    if (active) {
        for (const auto& path : m_store.listFiles(*active)) {
            auto location = m_store.urlForRelative(path, *active);
            auto text = m_texts.textOf(location);
            // An unreadable file keeps its tile, with length 0 and so nothing to type.
            if (text == draftfiles::kUnreadable)
                text.clear();
            auto shown = displayedSource(text);
            m_tiles.push_back({ path, shown, text::characterCount(shown), 0 });
        }
    }
    if (m_shown)
        revealStepAll();
    else
        updateTileRows();
}

void SketchTheaterModel::schedule()
{
    m_phase = Phase::code;
    m_pulse = 0;
    m_step = m_scheduler.schedule(kCodeAct, [this] {
        m_phase = Phase::glitch;
        pulse(0);
    });
    Q_EMIT changed();
}

void SketchTheaterModel::pulse(int index)
{
    // Indexes 0 to 13 each draw a new pulse and wait 60 ms; index 14 ends the glitch after 840 ms.
    if (index == kPulses) {
        m_phase = Phase::module;
        Q_EMIT changed();
        return;
    }
    m_pulse = std::uniform_real_distribution<double>(0, 1)(m_random);
    Q_EMIT changed();
    m_step = m_scheduler.schedule(kPulse, [this, index] { pulse(index + 1); });
}

// Every tile still typing takes one step, then the next step is due in 22 ms.
void SketchTheaterModel::revealStepAll()
{
    bool typing = false;
    for (auto& tile : m_tiles) {
        if (tile.revealed >= tile.length)
            continue;
        // The minimum keeps the last step from overshooting: at length 165 the step is 2, and the
        // last one goes from 164 to 165.
        tile.revealed = std::min(tile.revealed + revealStep(tile.length), tile.length);
        typing = typing || tile.revealed < tile.length;
    }
    updateTileRows();
    Q_EMIT changed();
    if (typing)
        m_reveal = m_scheduler.schedule(kRevealStep, [this] { revealStepAll(); });
    else
        m_reveal = {};
}

} // namespace kiv::didodura::workspace
