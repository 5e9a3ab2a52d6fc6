/*
 * Declares the driver for the Reminders app with its records and its request type. Static
 * functions build scripts and parse answers without touching the app; the other methods run them
 * through m_runner, one at a time under m_serial.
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

// The user's reminders in the Reminders app, one script per operation.
class RemindersDriver {
public:
    static constexpr std::string_view appName = "Reminders";
    // Indent that createScript passes on for the lines of the due date assignment.
    static constexpr int dateIndent = 12;

    struct ReminderList {
        std::string name;
        bool operator==(const ReminderList&) const = default;
    };

    // One reminder as listed. The id is what setCompleted and deleteReminder expect.
    struct Reminder {
        std::string id;
        std::string name;
        std::string body;
        // Empty when the reminder has no due date.
        std::optional<time::TimePoint> dueDate;
        bool completed { false };
        std::string listName;
        bool operator==(const Reminder&) const = default;
    };

    struct CreateRequest {
        std::string name;
        std::string body;
        std::optional<time::TimePoint> due;
        // Without a name the reminder goes into the app's default list.
        std::optional<std::string> listName;
    };

    // Tells an id that names no reminder from a script that failed, which is returned as an error
    // instead.
    enum class Lookup { found, notFound };

    explicit RemindersDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<std::vector<ReminderList>> listLists();
    AppleExpected<std::vector<Reminder>> list(const std::optional<std::string>& listName, bool includeCompleted);
    AppleExpected<std::string> create(const CreateRequest& request);
    AppleExpected<Lookup> setCompleted(const std::string& id, bool completed);
    AppleExpected<Lookup> deleteReminder(const std::string& id);

    static std::string listListsScript();
    static std::string listScript(const std::optional<std::string>& listName, bool includeCompleted);
    static std::string createScript(const CreateRequest& request);
    static std::string setCompletedScript(const std::string& id, bool completed);
    static std::string deleteScript(const std::string& id);

    static std::vector<ReminderList> parseLists(std::string_view text);
    static std::vector<Reminder> parseReminders(const ScriptRows& rows);

private:
    AppleExpected<Lookup> runLookup(const std::string& script);

    std::shared_ptr<ScriptRunner> m_runner;
    // Guards the running of scripts, not data: it is held from before a script starts until its
    // answer is in.
    std::mutex m_serial;
};

} // namespace kiv::appleapps
