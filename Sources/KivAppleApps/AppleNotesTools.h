#pragma once

#include "KivAppleApps/ActionApproval.h"
#include "KivAppleApps/NotesDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "apple_notes" tool family over one Notes driver.
class AppleNotesTools {
public:
    static constexpr std::size_t maxNoteLines = 200;

    // `approval` is asked before a call that creates, changes, deletes or sends.
    explicit AppleNotesTools(std::shared_ptr<ScriptRunner> runner, ActionApproval approval = {});

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

    static std::string formatNotes(const std::vector<NotesDriver::NoteSummary>& notes);
    static std::string formatNote(const NotesDriver::Note& note);

private:
    Expected<std::string> listFolders(const ToolArgs& args);
    Expected<std::string> createFolder(const ToolArgs& args);
    Expected<std::string> listNotes(const ToolArgs& args);
    Expected<std::string> readNote(const ToolArgs& args);
    Expected<std::string> createNote(const ToolArgs& args);
    Expected<std::string> updateNote(const ToolArgs& args);
    Expected<std::string> deleteNote(const ToolArgs& args);

    NotesDriver m_driver;
    std::shared_ptr<ScriptRunner> m_runner;
    ActionApproval m_approval;
};

} // namespace kiv::appleapps
