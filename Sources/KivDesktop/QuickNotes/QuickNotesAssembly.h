#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivNotifications/NotificationCenter.h"

#include <chrono>
#include <memory>

namespace kiv::quicknotes {
class QuickNotesSheets;
class QuickNotesStore;
}

namespace kiv::desktop {

class SystemSheetsAssembly;

// Quick Notes for the whole program: one store over
// <data>/quick-notes.json, the models of the sheets the notes panel shows,
// the title bar's "New Note" and the assistant's "add_note", and the counts
// the Quick Notes control reports after every change. What is still unsaved
// is written when the program quits.
class QuickNotesAssembly {
public:
    static constexpr const char* kNewNote = "ai.qavo.quickNotes.newNote";
    static constexpr std::chrono::milliseconds kAddNoteWait { 10'000 };

    QuickNotesAssembly(DesktopCore& core, SystemSheetsAssembly& sheets);
    ~QuickNotesAssembly();
    QuickNotesAssembly(const QuickNotesAssembly&) = delete;
    QuickNotesAssembly& operator=(const QuickNotesAssembly&) = delete;

private:
    void onMainThread(std::function<void()> work);
    void reportCounts();

    DesktopCore& m_core;
    SystemSheetsAssembly& m_sheetsAssembly;
    std::unique_ptr<quicknotes::QuickNotesStore> m_store;
    std::unique_ptr<quicknotes::QuickNotesSheets> m_sheets;
    notify::ObserverToken m_newNote;
};

} // namespace kiv::desktop
