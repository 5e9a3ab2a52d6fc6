/*
 * Declares the driver for the Notes app and the values it returns. Each operation pairs a static
 * script builder with a method that runs the script; those that return records also have a static
 * parser. The static parts can be used without a runner, while the running methods share m_runner
 * and take turns through m_serial.
 */
#pragma once

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivBase/Time.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The user's notes in the Notes app, one script per operation.
class NotesDriver {
public:
    static constexpr std::string_view appName = "Notes";

    struct Folder {
        std::string id;
        std::string name;
        std::string account;
        bool operator==(const Folder&) const = default;
    };

    // What a folder listing gives for one note. The body is left out, so read has to be called
    // with the id to get it.
    struct NoteSummary {
        std::string id;
        std::string name;
        // Empty when the date text from the app could not be read.
        std::optional<time::TimePoint> modificationDate;
        std::string folderName;
        bool operator==(const NoteSummary&) const = default;
    };

    // One note in full, as read returns it.
    struct Note {
        std::string id;
        std::string name;
        std::string body;
        std::optional<time::TimePoint> creationDate;
        std::optional<time::TimePoint> modificationDate;
        // Empty when the script could not read the note's container.
        std::string folderName;
    };

    // Lets deleteNote report an id that names no note as a normal result, apart from a script that
    // failed.
    enum class Lookup { found, notFound };

    explicit NotesDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<std::vector<Folder>> listFolders(const std::optional<std::string>& account);
    // On success holds the id of the new folder, as the app answered it.
    AppleExpected<std::string> createFolder(const std::string& name, const std::optional<std::string>& account);
    AppleExpected<std::vector<NoteSummary>> listNotes(const std::string& folderName);
    AppleExpected<Note> read(const std::string& id);
    AppleExpected<std::string> create(const std::string& name, const std::string& body, const std::string& folderName);
    // Nothing runs when neither a body nor a name is given.
    AppleExpected<void> update(const std::string& id, const std::optional<std::string>& body, const std::optional<std::string>& name);
    AppleExpected<Lookup> deleteNote(const std::string& id);

    bool canRunScripts() const { return m_runner->canRunScripts(); }

    static std::string listFoldersScript(const std::optional<std::string>& account);
    static std::string createFolderScript(const std::string& name, const std::optional<std::string>& account);
    static std::string listNotesScript(const std::string& folderName);
    static std::string readScript(const std::string& id);
    static std::string createScript(const std::string& name, const std::string& body, const std::string& folderName);
    // Gives nothing when there is nothing to change, which update treats as success.
    static std::optional<std::string> updateScript(const std::string& id, const std::optional<std::string>& body, const std::optional<std::string>& name);
    static std::string deleteScript(const std::string& id);

    static std::vector<Folder> parseFolders(const ScriptRows& rows);
    static std::vector<NoteSummary> parseNotes(const ScriptRows& rows);
    static AppleExpected<Note> parseNote(const ScriptRows& rows);

private:
    std::shared_ptr<ScriptRunner> m_runner;
    // Held while a script runs. It orders calls on this object only; two drivers do not wait for
    // each other. It also makes the driver impossible to copy or move.
    std::mutex m_serial;
};

} // namespace kiv::appleapps
