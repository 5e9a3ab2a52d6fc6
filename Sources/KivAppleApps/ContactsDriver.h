/*
 * Declares the Contacts driver and the plain values it exchanges with its callers. An operation
 * builds its script with one static function, runs it under the driver's mutex and, for list,
 * search and read, parses the rows with another. The static functions need no runner, so they can
 * be called without a driver.
 */
#pragma once

#include "KivAppleApps/AppleScriptRunner.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The user's address book in the Contacts app, one script per operation.
class ContactsDriver {
public:
    static constexpr std::string_view appName = "Contacts";
    static constexpr int maxListLimit = 5000;
    static constexpr int maxSearchLimit = 500;

    // One row of a listing or search. `name` is the first and last name joined and trimmed, and
    // may be empty; the email and phone are nullopt when blank.
    struct Summary {
        std::string id;
        std::string name;
        std::optional<std::string> primaryEmail;
        std::optional<std::string> primaryPhone;
        bool operator==(const Summary&) const = default;
    };

    // The full record. Text that Contacts does not have is "", not an optional.
    struct Contact {
        std::string id;
        std::string firstName;
        std::string lastName;
        std::string organization;
        std::vector<std::string> emails;
        std::vector<std::string> phones;
        std::string note;
        bool operator==(const Contact&) const = default;
    };

    struct CreateRequest {
        std::string firstName;
        std::string lastName;
        std::vector<std::string> emails;
        std::vector<std::string> phones;
        std::string organization;
    };

    // Result of a delete that ran: notFound is an ordinary answer, separate from the AppleExpected
    // error of a script that failed.
    enum class Lookup { found, notFound };

    explicit ContactsDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<std::vector<Summary>> list(int limit);
    AppleExpected<std::vector<Summary>> search(const std::string& query, int limit);
    AppleExpected<Contact> read(const std::string& id);
    AppleExpected<std::string> create(const CreateRequest& request);
    AppleExpected<Lookup> deleteContact(const std::string& id);

    // Takes no lock, so it does not wait for a script that is running.
    bool canRunScripts() const { return m_runner->canRunScripts(); }

    static std::string listScript(int limit);
    static std::string searchScript(const std::string& query, int limit);
    static std::string readScript(const std::string& id);
    static std::string createScript(const CreateRequest& request);
    static std::string deleteScript(const std::string& id);

    static std::vector<Summary> parseSummaries(const ScriptRows& rows);
    static AppleExpected<Contact> parseContact(const ScriptRows& rows);
    // Comma-separated values, each trimmed of blanks and tabs, empty ones dropped.
    static std::vector<std::string> splitCSV(std::string_view text);

private:
    std::shared_ptr<ScriptRunner> m_runner;
    // Keeps this driver's scripts one at a time; another driver on the same runner has its own
    // mutex.
    std::mutex m_serial;
};

} // namespace kiv::appleapps
