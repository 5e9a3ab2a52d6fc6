/*
 * Makes the sheets' models and passes store changes and new-note requests to those still alive.
 * The pointers are weak, since a sheet goes with its owner.
 */
#include "QuickNotesSheets.h"

#include "QuickNotesSheetModel.h"

namespace kiv::quicknotes {

QuickNotesSheets::QuickNotesSheets(QuickNotesStore& store, std::function<time::TimePoint()> now, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_now(std::move(now))
{
}

QuickNotesSheets::~QuickNotesSheets() = default;

QObject* QuickNotesSheets::makeSheet(QObject* owner)
{
    std::erase_if(m_sheets, [](const QPointer<QuickNotesSheetModel>& sheet) { return sheet.isNull(); });
    auto* sheet = new QuickNotesSheetModel(m_store, m_now, owner);
    m_sheets.emplace_back(sheet);
    return sheet;
}

void QuickNotesSheets::storeDidChange()
{
    for (const auto& sheet : m_sheets)
        if (sheet)
            sheet->storeDidChange();
}

void QuickNotesSheets::newNoteInOpenSheets()
{
    // A copy is walked, because newNote calls back through the store while the loop runs and
    // m_sheets could change. Each open sheet makes its own note.
    auto open = m_sheets;
    for (const auto& sheet : open)
        if (sheet)
            sheet->newNote();
}

} // namespace kiv::quicknotes
