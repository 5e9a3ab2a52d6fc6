#pragma once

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

    explicit AppleNotesTools(std::shared_ptr<ScriptRunner> runner);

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
};

} // namespace kiv::appleapps
