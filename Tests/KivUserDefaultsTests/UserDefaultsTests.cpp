/*
 * Tests a key-value settings store kept as one JSON object per file: typed reads, registered
 * fallbacks, change observers and what reaches the disk. Handles opened on the same path share
 * values, fallbacks and observers, so several tests write through one handle and check through
 * another. Others read the file directly, because a value held in memory does not prove that it
 * was saved. Damaged files, refused values and failed saves are covered too, each with what memory
 * and disk must hold afterwards.
 */
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kiv::defaults::UserDefaults;

namespace {

// Goes round UserDefaults to see what is really on disk. Parsing runs with exceptions off, so
// broken text yields a discarded value that fails the caller's comparison instead of throwing.
nlohmann::json readJsonFile(const std::string& path)
{
    auto text = kiv::base::readFile(path);
    EXPECT_TRUE(text.has_value()) << path;
    return nlohmann::json::parse(text.value_or(""), nullptr, false);
}

} // namespace

TEST(UserDefaultsTest, RemovingAKeyTheFileDoesNotHoldWritesNothing)
{
    kiv::test::TempDir dir;
    auto path = dir.file("settings.json");
    UserDefaults defaults(path);
    // Removing an absent key counts as success, not as an error.
    ASSERT_TRUE(defaults.removeObject("kiv.legacy"));
    EXPECT_FALSE(kiv::base::readFile(path).has_value()) << "no file is made for nothing";
    ASSERT_TRUE(defaults.setBool("kiv.flag", true));
    ASSERT_TRUE(defaults.removeObject("kiv.flag"));
    // Taking out the last key leaves an empty object in the file; the file itself stays.
    EXPECT_EQ(readJsonFile(path), nlohmann::json::object()) << "a key it holds is still removed from the file";
}

TEST(UserDefaultsTest, ValuesSurviveReopeningTheFile)
{
    kiv::test::TempDir dir;
    auto path = dir.file("nested/settings.json");
    {
        UserDefaults defaults(path);
        ASSERT_TRUE(defaults.setBool("kiv.flag", true));
        ASSERT_TRUE(defaults.setInteger("kiv.count", -42));
        ASSERT_TRUE(defaults.setDouble("kiv.ratio", 0.25));
        ASSERT_TRUE(defaults.setString("kiv.name", "Grüße"));
        ASSERT_TRUE(defaults.setStringArray("kiv.list", { "b", "a" }));
        ASSERT_TRUE(defaults.setObject("kiv.dict", nlohmann::json { { "k", 1 } }));
        // Stored and then removed, so its absence after reopening shows that removals are saved as
        // well. It also leaves six keys of the seven set.
        ASSERT_TRUE(defaults.setString("kiv.gone", "x"));
        ASSERT_TRUE(defaults.removeObject("kiv.gone"));
    }
    UserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolForKey("kiv.flag"));
    EXPECT_EQ(reopened.integerForKey("kiv.count"), -42);
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("kiv.ratio"), 0.25);
    EXPECT_EQ(reopened.stringForKey("kiv.name"), "Grüße");
    EXPECT_EQ(reopened.stringArrayForKey("kiv.list"), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(reopened.dictionaryForKey("kiv.dict"), (nlohmann::json { { "k", 1 } }));
    EXPECT_FALSE(reopened.objectForKey("kiv.gone"));

    // Each write replaced the file whole: it parses, and no temporary is left.
    EXPECT_EQ(readJsonFile(path).size(), 6u);
    EXPECT_EQ(kiv::test::folderEntries(dir.file("nested")), std::vector<std::string> { "settings.json" });
}

TEST(UserDefaultsTest, MissingOrMistypedValuesAnswerThePlatformDefaults)
{
    kiv::test::TempDir dir;
    UserDefaults defaults(dir.file("d.json"));
    // Text is not parsed as a number: "7" reads as 0 and false below, just like a key that is
    // absent.
    ASSERT_TRUE(defaults.setString("kiv.text", "7"));
    // These braces make the array ["a", 1]; nlohmann builds an object only when every element is
    // itself a pair headed by a string. The single number makes the whole list unreadable as
    // strings, rather than being skipped.
    ASSERT_TRUE(defaults.setObject("kiv.mixedList", nlohmann::json { "a", 1 }));
    ASSERT_TRUE(defaults.setInteger("kiv.number", 3));

    for (const char* key : { "kiv.absent", "kiv.text" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(defaults.boolForKey(key));
        EXPECT_EQ(defaults.integerForKey(key), 0);
        EXPECT_EQ(defaults.doubleForKey(key), 0.0);
        EXPECT_FALSE(defaults.stringArrayForKey(key));
        EXPECT_FALSE(defaults.dictionaryForKey(key));
    }
    EXPECT_FALSE(defaults.stringForKey("kiv.absent"));
    // Conversion does not extend to strings: a stored 3 is not handed out as "3".
    EXPECT_FALSE(defaults.stringForKey("kiv.number"));
    EXPECT_FALSE(defaults.stringArrayForKey("kiv.mixedList"));
    // Numbers and Booleans convert into each other, as on the platform.
    EXPECT_TRUE(defaults.boolForKey("kiv.number"));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("kiv.number"), 3.0);
}

TEST(UserDefaultsTest, RegisteredDefaultsAnswerOnlyWhereNothingIsStoredAndAreNotSaved)
{
    kiv::test::TempDir dir;
    UserDefaults defaults(dir.file("d.json"));
    defaults.registerDefaults({ { "kiv.port", 1984 }, { "kiv.mode", "black" } });
    // Anything but an object is ignored, and the fallbacks registered before it stay in place.
    defaults.registerDefaults("not an object");
    ASSERT_TRUE(defaults.setString("kiv.mode", "white"));

    EXPECT_EQ(defaults.integerForKey("kiv.port"), 1984);
    EXPECT_EQ(defaults.stringForKey("kiv.mode"), "white");
    // Removing the stored "white" uncovers the registered "black" again. The file ends up empty,
    // so neither fallback was written to it.
    ASSERT_TRUE(defaults.removeObject("kiv.mode"));
    EXPECT_EQ(defaults.stringForKey("kiv.mode"), "black");
    EXPECT_EQ(readJsonFile(dir.file("d.json")), nlohmann::json::object());
}

TEST(UserDefaultsTest, HandlesOnOneDomainShareState)
{
    kiv::test::TempDir dir;
    UserDefaults first(dir.file("d.json"));
    UserDefaults second(dir.file("d.json"));
    ASSERT_TRUE(first.setInteger("kiv.n", 5));
    // Sharing works in both directions: the value set through the first handle shows in the
    // second, and this fallback shows in the first.
    second.registerDefaults({ { "kiv.r", true } });
    EXPECT_EQ(second.integerForKey("kiv.n"), 5);
    EXPECT_TRUE(first.boolForKey("kiv.r"));
}

TEST(UserDefaultsTest, SuitesAreSeparateFilesInsideTheSettingsFolder)
{
    kiv::test::TempDir dir;
    // Points the settings folder into the temporary one, before any domain is opened, so the test
    // does not touch the user's real settings.
    kiv::test::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    auto folder = dir.file("ai.qavo.Kiv");

    auto standard = UserDefaults::standard();
    EXPECT_EQ(standard.filePath(), folder + "/ai.qavo.Kiv.json");
    ASSERT_TRUE(standard.setString("kiv.where", "standard"));
    // Asking for the suite with the standard domain's own name reaches the same settings.
    EXPECT_EQ(UserDefaults::suite("ai.qavo.Kiv").stringForKey("kiv.where"), "standard");

    auto other = UserDefaults::suite("ai.qavo.Other");
    EXPECT_FALSE(other.stringForKey("kiv.where"));
    ASSERT_TRUE(other.setString("kiv.where", "other"));
    EXPECT_EQ(standard.stringForKey("kiv.where"), "standard");

    // Names with separators, parent steps or a leading dot must still map to a visible file
    // directly inside the settings folder.
    for (const char* hostile : { "../escape", "/etc/passwd", "..", ".hidden", "a/b" }) {
        SCOPED_TRACE(hostile);
        auto path = UserDefaults::filePathForDomain(hostile);
        EXPECT_EQ(kiv::base::parentDirectory(path), folder);
        // Skips the folder and its slash to look at the file name's first character.
        EXPECT_NE(path.substr(folder.size() + 1, 1), ".");
    }
    // Replacing the slash with an underscore alone would make these two names share one file.
    EXPECT_NE(UserDefaults::filePathForDomain("a/b"), UserDefaults::filePathForDomain("a_b"));
    // Working out a path creates nothing, so only the two domains that were written have files.
    EXPECT_EQ(kiv::test::folderEntries(folder), (std::vector<std::string> { "ai.qavo.Kiv.json", "ai.qavo.Other.json" }));
}

TEST(UserDefaultsTest, CorruptFileIsIgnoredForReadingAndKeptAsideBeforeTheFirstWrite)
{
    kiv::test::TempDir dir;
    auto path = dir.file("d.json");
    // One text is cut off in the middle; the other is valid JSON but an array, which cannot hold
    // keys.
    for (const std::string damaged : { "{\"kiv.a\": tru", "[1, 2]" }) {
        SCOPED_TRACE(damaged);
        // Each round starts with its damaged text in place and no copy set aside; a copy left from
        // the first round would push the second to another name.
        ASSERT_TRUE(kiv::base::writeFileAtomically(path, damaged));
        ::unlink((path + ".corrupt").c_str());

        // Capturing starts before the handle is built, because the complaint is written while the
        // file is loaded.
        testing::internal::CaptureStderr();
        {
            UserDefaults defaults(path);
            auto log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find(path), std::string::npos) << log;
            EXPECT_FALSE(defaults.boolForKey("kiv.a"));
            // Loading alone leaves the damaged file as it was; it is moved only when a write would
            // replace it.
            EXPECT_EQ(kiv::base::readFile(path).value_or(""), damaged);

            // Two writes, because only the first may set the file aside. If the second did so too,
            // the copy would not be the only thing kept and the first key could be lost from the
            // file.
            ASSERT_TRUE(defaults.setBool("kiv.b", true));
            ASSERT_TRUE(defaults.setBool("kiv.c", true));
        }
        EXPECT_EQ(kiv::base::readFile(path + ".corrupt").value_or(""), damaged);
        EXPECT_EQ(readJsonFile(path), (nlohmann::json { { "kiv.b", true }, { "kiv.c", true } }));
    }

    // An older copy set aside is never overwritten by a newer one.
    ASSERT_TRUE(kiv::base::writeFileAtomically(path, "older"));
    // With this name taken, the newer damaged file goes to the next free one, ending in
    // ".corrupt.1".
    ASSERT_TRUE(kiv::base::writeFileAtomically(path + ".corrupt", "oldest"));
    {
        UserDefaults defaults(path);
        ASSERT_TRUE(defaults.setBool("kiv.d", true));
    }
    EXPECT_EQ(kiv::base::readFile(path + ".corrupt").value_or(""), "oldest");
    EXPECT_EQ(kiv::base::readFile(path + ".corrupt.1").value_or(""), "older");
}

TEST(UserDefaultsTest, ValuesTheFileCannotHoldAreRefusedWithoutChangingAnything)
{
    kiv::test::TempDir dir;
    UserDefaults defaults(dir.file("d.json"));
    ASSERT_TRUE(defaults.setDouble("kiv.x", 1.5));
    ASSERT_TRUE(defaults.setString("kiv.s", "ok"));

    // JSON has no NaN or infinity, and nlohmann would write them as null, so the value is refused
    // up front, even when nested as in the next line.
    EXPECT_FALSE(defaults.setDouble("kiv.x", std::nan("")));
    EXPECT_FALSE(defaults.setObject("kiv.x", nlohmann::json { { "inner", INFINITY } }));
    // The bytes FF and FE never occur in UTF-8. The key below fails for a similar reason: C3 opens
    // a two-byte sequence that is never finished.
    auto invalidUtf8 = defaults.setString("kiv.s", "\xff\xfe");
    ASSERT_FALSE(invalidUtf8);
    EXPECT_NE(invalidUtf8.error().message.find("UTF-8"), std::string::npos);
    EXPECT_FALSE(defaults.setBool("\xc3", true));

    // The earlier values survive both in memory and on disk.
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("kiv.x"), 1.5);
    EXPECT_EQ(defaults.stringForKey("kiv.s"), "ok");
    EXPECT_EQ(readJsonFile(dir.file("d.json")), (nlohmann::json { { "kiv.s", "ok" }, { "kiv.x", 1.5 } }));
}

TEST(UserDefaultsTest, FailedSaveIsReportedAndTheValueStaysInMemory)
{
    kiv::test::TempDir dir;
    // The settings folder's place is taken by a file, so nothing can be saved.
    ASSERT_TRUE(kiv::base::writeFileAtomically(dir.file("blocked"), "x"));
    UserDefaults defaults(dir.file("blocked/d.json"));
    // The error reports the save alone; the new value is already in force for readers of this
    // handle.
    auto saved = defaults.setInteger("kiv.n", 9);
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_EQ(defaults.integerForKey("kiv.n"), 9);
}

TEST(UserDefaultsTest, ObserversOfAFileHearSetsAndRemovesThroughEveryHandle)
{
    kiv::test::TempDir dir;
    UserDefaults writer(dir.file("d.json"));
    UserDefaults other(dir.file("other.json"));
    std::vector<std::string> every;
    int portChanges = 0;
    // Both subscriptions live outside the block, so they outlast the handle they were made
    // through.
    kiv::Subscription all;
    kiv::Subscription port;
    {
        UserDefaults observed(dir.file("d.json"));
        all = observed.observeChanges([&](const std::string& key) {
            // The observer reads the key back, which shows that the new value is in place before
            // it is called. A removed key has no value and is recorded as null.
            every.push_back(key + "=" + observed.objectForKey(key).value_or(nullptr).dump());
        });
        port = observed.observeKey("kiv.port", [&] { ++portChanges; });
        ASSERT_TRUE(writer.setInteger("kiv.port", 8080));
        ASSERT_TRUE(writer.setBool("kiv.open", true));
        ASSERT_TRUE(other.setInteger("kiv.port", 1));
        ASSERT_TRUE(writer.removeObject("kiv.port"));
        writer.registerDefaults({ { "kiv.port", 3 } });
    }
    EXPECT_EQ(every, (std::vector<std::string> { "kiv.port=8080", "kiv.open=true", "kiv.port=null" }))
        << "the other file's set and the registration are not changes of this one";
    // Setting 8080 and removing it make two; the change to "kiv.open" is for another key.
    EXPECT_EQ(portChanges, 2);

    // The callback refers to the handle that ended with the block, so it must be unsubscribed
    // before the next write.
    all.reset();
    ASSERT_TRUE(writer.setBool("kiv.open", false));
    EXPECT_EQ(every.size(), 3u) << "an ended observer is never called again";
    EXPECT_EQ(portChanges, 2);
}

TEST(UserDefaultsTest, AnObserverMayWriteTheDomainAndEndItself)
{
    kiv::test::TempDir dir;
    UserDefaults settings(dir.file("d.json"));
    kiv::Subscription once;
    int calls = 0;
    once = settings.observeChanges([&](const std::string& key) {
        ++calls;
        // Unsubscribing comes before the write, since the write is itself a change and would call
        // this observer again for "kiv.echo".
        once.reset();
        ASSERT_TRUE(settings.setString("kiv.echo", key));
    });
    ASSERT_TRUE(settings.setBool("kiv.a", true));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(settings.stringForKey("kiv.echo"), "kiv.a");
}
