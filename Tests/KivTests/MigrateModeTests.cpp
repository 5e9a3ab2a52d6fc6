// "Kiv --migrate" against small databases of the earlier product, written by
// the test in the folder the program reads them from.

#include "KivProcess/ChildProcess.h"
#include "KivProcess/ProcessExchange.h"
#include "KivSQLite/Database.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

void writeDatabase(const std::string& path, const std::string& sql)
{
    auto db = sqlite::Database::open(path);
    ASSERT_TRUE(db) << db.error().message;
    auto done = (*db)->execute(sql);
    ASSERT_TRUE(done) << done.error().message;
}

struct MigrateModeTest : ::testing::Test {
    test::TempDir home;
    std::string source = home.path() + "/share/Kiv/memory";

    void SetUp() override
    {
        std::filesystem::create_directories(source);
        writeDatabase(source + "/vectors.db",
            "CREATE TABLE memories (id INTEGER PRIMARY KEY, text TEXT, category TEXT, source TEXT, timestamp TEXT, importance REAL);"
            "INSERT INTO memories (text, category, source, timestamp, importance) VALUES ('Likes tea', NULL, NULL, '2024-03-01T08:15:00Z', 0.6);");
        writeDatabase(source + "/entity_graph.db",
            "CREATE TABLE relationships (id INTEGER PRIMARY KEY, subject TEXT, predicate TEXT, object TEXT, confidence REAL, source TEXT);"
            "INSERT INTO relationships (subject, predicate, object, confidence, source) VALUES "
            "('Alice', 'knows', 'Bob', 0.9, NULL), ('alice', 'KNOWS', 'bob', 0.9, NULL), ('Ana', 'likes', NULL, 0.5, NULL);");
    }

    void writeZuZ(bool peopleHaveNotes)
    {
        writeDatabase(source + "/zuz.db",
            std::string("CREATE TABLE facts (category TEXT, key TEXT, value TEXT, confidence REAL, source TEXT);"
                        "INSERT INTO facts VALUES ('preference', 'drink', 'tea', 0.9, NULL);"
                        "CREATE TABLE open_loops (topic TEXT, priority INTEGER, resolved INTEGER);"
                        "INSERT INTO open_loops VALUES ('call mum', 2, 0), ('old', 1, 1);")
                + (peopleHaveNotes ? "CREATE TABLE people (name TEXT, relationship TEXT, last_contact TEXT, sentiment TEXT, notes TEXT);"
                                   : "CREATE TABLE people (name TEXT, relationship TEXT, last_contact TEXT, sentiment TEXT);"));
    }

    // Without any display: the import needs none.
    process::RunResult runMigrate(std::vector<std::string> arguments = { "--migrate" })
    {
        process::SpawnOptions options;
        options.program = KIV_PROGRAM_PATH;
        options.arguments = std::move(arguments);
        options.environmentMode = process::EnvironmentMode::Extend;
        options.environment = { { "HOME", home.path() }, { "XDG_DATA_HOME", home.path() + "/share" }, { "XDG_CONFIG_HOME", home.path() + "/config" },
            { "KIV_DATA_DIR", home.path() + "/kiv" }, { "DBUS_SESSION_BUS_ADDRESS", "disabled:" }, { "DISPLAY", "" },
            { "WAYLAND_DISPLAY", "" }, { "QT_QPA_PLATFORM", "" } };
        auto child = process::ChildProcess::spawn(options);
        EXPECT_TRUE(child) << child.error().message;
        if (!child)
            return {};
        process::RunOptions run;
        // A hang guard: the sanitized program can take minutes to start on
        // two busy cores.
        run.timeout = std::chrono::minutes(5);
        auto result = process::ProcessExchange(*child, run).run();
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : process::RunResult {};
    }
};

TEST_F(MigrateModeTest, ImportsOnceThenSkipsWhatIsAlreadyThere)
{
    writeZuZ(true);
    auto first = runMigrate();
    EXPECT_EQ(first.status, process::ExitStatus::exited(0)) << first.standardOutput << first.standardError;
    EXPECT_TRUE(first.standardOutput.starts_with("Importing the earlier product's memory into Kiv...\nMigration complete:\n")) << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("  Entities migrated:  1\n"), std::string::npos) << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("  Facts migrated:     2\n"), std::string::npos) << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("  Memories migrated:  1\n"), std::string::npos) << first.standardOutput;
    EXPECT_NE(first.standardOutput.find("  Errors:             0\n"), std::string::npos);

    auto second = runMigrate();
    EXPECT_EQ(second.status, process::ExitStatus::exited(0)) << second.standardOutput << second.standardError;
    EXPECT_NE(second.standardOutput.find("  Entities migrated:  0\n"), std::string::npos) << second.standardOutput;
    EXPECT_NE(second.standardOutput.find("  Memories migrated:  0\n"), std::string::npos) << second.standardOutput;
    EXPECT_NE(second.standardOutput.find("  Facts migrated:     0\n"), std::string::npos) << second.standardOutput << ": nothing was written again";
}

TEST_F(MigrateModeTest, ABrokenTableIsReportedAndExitsOne)
{
    writeZuZ(false);
    auto result = runMigrate();
    EXPECT_EQ(result.status, process::ExitStatus::exited(1)) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("  Errors:             1\n    - people: prepare failed\n"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("  Facts migrated:     2\n"), std::string::npos) << result.standardOutput;
}

TEST_F(MigrateModeTest, AFreshInstallHasNothingToImportAndExitsZeroWithoutMakingStores)
{
    std::filesystem::remove_all(home.path() + "/share");
    auto result = runMigrate();
    EXPECT_EQ(result.status, process::ExitStatus::exited(0)) << result.standardOutput << result.standardError;
    EXPECT_EQ(result.standardOutput,
        "Importing the earlier product's memory into Kiv...\nNothing to import: none of the earlier product's memory databases (vectors.db, zuz.db and entity_graph.db) is in "
            + source + ".\n")
        << result.standardError;
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/kiv/zuz.db"));
}

// A file that is not a database is an error of its own, not a database
// without tables; the others still go in.
TEST_F(MigrateModeTest, ACorruptDatabaseIsAnErrorAndExitsOne)
{
    writeZuZ(true);
    std::filesystem::remove(source + "/vectors.db");
    {
        std::ofstream garbage(source + "/vectors.db", std::ios::binary);
        garbage << std::string(4096, '\x5a');
    }
    auto result = runMigrate();
    EXPECT_EQ(result.status, process::ExitStatus::exited(1)) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("  Errors:             1\n    - vectors.db: " + source
                  + "/vectors.db cannot be read: file is not a database, so nothing of it was imported; put a sound copy of the file in its place and run "
                    "the import again\n"),
        std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("  Facts migrated:     2\n"), std::string::npos) << result.standardOutput;

    // A directory where the file should be is told as one, with its own fix.
    std::filesystem::remove(source + "/vectors.db");
    std::filesystem::create_directory(source + "/vectors.db");
    auto overFolder = runMigrate();
    EXPECT_EQ(overFolder.status, process::ExitStatus::exited(1)) << overFolder.standardOutput << overFolder.standardError;
    EXPECT_NE(overFolder.standardOutput.find("    - vectors.db: " + source
                  + "/vectors.db cannot be read: it is a directory, not a database file, so nothing of it was imported; move the directory out of the way, "
                    "put the earlier product's file in its place and run the import again\n"),
        std::string::npos)
        << overFolder.standardOutput;
}

// The earlier product's vectors.db of 2,000 memories with five pages in the
// middle overwritten, as a failing disk leaves it: its schema reads, and
// without a look at every page its rows would read as fewer memories and
// the import as complete.
TEST_F(MigrateModeTest, ALegacyVectorsDbWithFivePagesOverwrittenIsNamedWithItsDamageAndExitsNonZero)
{
    writeZuZ(true);
    const auto vectors = source + "/vectors.db";
    std::filesystem::remove(vectors);
    std::string rows = "CREATE TABLE memories (id INTEGER PRIMARY KEY, text TEXT, category TEXT, source TEXT, timestamp TEXT, importance REAL);BEGIN;";
    for (int at = 0; at < 2000; ++at)
        rows += "INSERT INTO memories (text, category, source, timestamp, importance) VALUES ('Memory " + std::to_string(at) + ": "
            + std::string(160, 'a' + static_cast<char>(at % 26)) + "', 'fact', NULL, '2024-03-01T08:15:00Z', 0.5);";
    writeDatabase(vectors, rows + "COMMIT;");
    ASSERT_EQ(test::damagePages(vectors, 60, 5), 5u);

    auto result = runMigrate();
    EXPECT_NE(result.status, process::ExitStatus::exited(0)) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("    - vectors.db: " + vectors + " is damaged ("), std::string::npos) << result.standardOutput;
    EXPECT_EQ(result.standardOutput.find("  Errors:             0\n"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("  Facts migrated:     2\n"), std::string::npos) << "the sound files still go in: " << result.standardOutput;
}

} // namespace
} // namespace kiv
