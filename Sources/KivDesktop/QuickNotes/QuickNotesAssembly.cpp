/*
 * Ties the store to the sheets, the assistant's add-note action, the new-note notification and the
 * reported counts. A store change first refreshes the open sheets and then reports the counts.
 * Work arriving from another thread is taken to the main queue before it touches the store or the
 * sheets.
 */
#include "KivDesktop/QuickNotes/QuickNotesAssembly.h"

#include "KivDesktop/Workbench/SystemSheetAppControls.h"
#include "KivDesktop/Workbench/SystemSheetsAssembly.h"
#include "KivQuickNotes/QuickNotesSheets.h"
#include "KivQuickNotesCore/QuickNotesFile.h"
#include "KivQuickNotesCore/QuickNotesStore.h"

#include "KivBase/KIVLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop {

// The sheets keep a reference to the store, so m_store is declared before m_sheets and outlives
// it.
QuickNotesAssembly::QuickNotesAssembly(DesktopCore& core, SystemSheetsAssembly& sheets)
    : m_core(core)
    , m_sheetsAssembly(sheets)
    , m_store(std::make_unique<quicknotes::QuickNotesStore>(core.layout.data + "/" + std::string(quicknotes::kQuickNotesFileName), core.scheduler))
    , m_sheets(std::make_unique<quicknotes::QuickNotesSheets>(*m_store, [] { return std::chrono::system_clock::now(); }))
{
    m_store->changed = [this] {
        m_sheets->storeDidChange();
        reportCounts();
    };
    // Waited for, so the assistant's action answers only once the note is
    // on disk; the limit only keeps a quitting program from hanging.
    sheets.controls().quickNotes().setAddNote([this](const std::string& text) -> Expected<void> {
        auto added = m_core.mainQueue.runAndWaitFor(kAddNoteWait, [this, text] { return m_store->addNoteWithText(text); });
        // Two results are nested: an empty outer one means the wait ran out, an inner error is the
        // store's own answer.
        if (!added)
            return fail("The window did not confirm the note within 10 s; look in Quick Notes before adding it again.");
        if (!*added) {
            base::KIVLog::error(fmt::format("quick notes: add_note: {}", added->error().message), "QuickNotes");
            return std::unexpected(added->error());
        }
        return {};
    });
    m_newNote = core.center.addObserver(kNewNote, [this](const notify::Notification&) { onMainThread([this] { m_sheets->newNoteInOpenSheets(); }); });
    core.hooks.windowProperties.insert(QStringLiteral("quickNotes"), QVariant::fromValue<QObject*>(m_sheets.get()));
    // Gives the control its counts once without waiting for a first change.
    core.hooks.afterBuiltinApps.push_back([this] { reportCounts(); });
}

QuickNotesAssembly::~QuickNotesAssembly()
{
    // The handler captures this, so it is taken out before the members go.
    m_sheetsAssembly.controls().quickNotes().setAddNote(nullptr);
    m_store->flush();
}

void QuickNotesAssembly::onMainThread(std::function<void()> work)
{
    // On the main thread the work is done before this returns; from elsewhere it is only queued.
    if (m_core.mainQueue.isMainThread())
        return work();
    m_core.mainQueue.post(std::move(work));
}

void QuickNotesAssembly::reportCounts()
{
    m_sheetsAssembly.controls().quickNotes().setCounts(
        static_cast<std::int64_t>(m_store->notes().size()), static_cast<std::int64_t>(m_store->folders().size()));
}

} // namespace kiv::desktop
