// The web project store on a real folder with a file keychain: projects,
// drafts, the change notice and the files inside each project's folder.

#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace kiv::webdesigner {
namespace {

namespace fs = std::filesystem;

// Knows the templates it is given, by id.
class NamedTemplates final : public TemplateSource {
public:
    // The transparent comparator lets a string_view id be looked up without building a string. The
    // map stays open to the tests because one adds a name after the store has been built and
    // expects the next draft to use it.
    std::map<std::string, std::string, std::less<>> names;
    // An id that is not in the map gives nullopt, which is how the tests get a draft whose
    // template has no known name.
    std::optional<std::string> templateName(std::string_view id) override
    {
        auto found = names.find(id);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    }
};

// Runs the store against a temporary folder and records its notices and log lines. Member order
// matters: the store is built from the keychain, center, queue and templates, so they are declared
// before it and outlive it. The observer is added in the constructor body, once every member it
// touches exists.
class WebDesignerStoreTest : public ::testing::Test {
protected:
    WebDesignerStoreTest()
    {
        // A notice without a projectID is recorded as an empty string, so it shows up as a wrong
        // entry in the comparison instead of being lost. The thread check runs at delivery, not
        // when the store posts.
        notices = center.addObserver(std::string(WebDesignerStore::didChangeNotification), [this](const notify::Notification& notice) {
            EXPECT_TRUE(queue.isMainThread());
            changed.push_back(notice.userInfo.value("projectID", ""));
        });
    }

    // Runs the queued work, then hands over the collected ids and leaves the list empty. Each call
    // therefore reports only what was announced since the previous one.
    std::vector<std::string> drainedNotices()
    {
        queue.drain();
        return std::exchange(changed, {});
    }
    // Joins the path as plain text, without the store's own path cleaning, so the tests can
    // inspect and plant files on disk independently of the code they check.
    std::string projectFile(const WebProject& project, const std::string& path) const
    {
        return home.path() + "/webdesigner/projects/" + project.id + "/" + path;
    }
    // Returns a copy taken under the lock, because the sink appends to the same vector under that
    // mutex and a reference would be read outside it.
    std::vector<std::string> logged()
    {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    test::TempDir home;
    keychain::FileKeychain keychain { home.path() + "/secrets" };
    notify::NotificationCenter center;
    ManualMainQueue queue;
    NamedTemplates templates;
    WebDesignerStore store { { .projectsDir = home.path() + "/webdesigner/projects",
        .keychain = keychain,
        .center = center,
        .mainQueue = queue,
        .templates = templates } };
    // Declared before the observer token, so the vector the observer appends to is destroyed after
    // the token.
    std::vector<std::string> changed;
    notify::ObserverToken notices;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // Declared last, so the scope ends before the mutex and the vector it writes to are destroyed.
    // Only the message text is kept, which is what the tests compare.
    base::KIVLog::SinkScope sink { [this](base::LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(message);
    } };
};

TEST_F(WebDesignerStoreTest, CreatesFromStartersAndTemplatesAndNamesDrafts)
{
    auto dark = store.createProjectFromTemplate("Night", "builtin.dark", false);
    // A missing file reads as an empty string here, so the search finds nothing and the
    // expectation fails instead of throwing.
    EXPECT_NE(base::readFile(projectFile(dark, "css/styles.css")).value_or("").find("--accent: #d8ff5a"), std::string::npos);
    // An unknown built-in id is no error: the project is still created, with a script and the
    // three usual folders.
    auto nope = store.createProjectFromTemplate("Nope", "builtin.nope", false);
    EXPECT_NE(base::readFile(projectFile(nope, "js/app.js")).value_or(""), "");
    for (const char* folder : { "css", "js", "assets" })
        EXPECT_TRUE(fs::is_directory(projectFile(nope, folder)));

    // With no name known for the template the draft is called Untitled, and the same text becomes
    // its page title.
    auto untitled = store.createDraftFromTemplate("imported.cafe");
    EXPECT_EQ(untitled.name, "Untitled");
    EXPECT_TRUE(untitled.meta.isDraft);
    EXPECT_EQ(untitled.meta.title, "Untitled");
    EXPECT_TRUE(fs::exists(projectFile(untitled, "js/app.js")));
    // The first draft already holds the plain name, so the second takes the next free number.
    EXPECT_EQ(store.createDraftFromTemplate("imported.cafe").name, "Untitled 2");

    // From here the id has a name. The two projects created next occupy Portfolio and Portfolio 2,
    // so the draft below has to count on to 3.
    templates.names["imported.folio"] = "Portfolio";
    (void)store.createProject("Portfolio", WebProjectTemplate::portfolio);
    (void)store.createProject("Portfolio 2", WebProjectTemplate::portfolio);
    EXPECT_EQ(store.createDraftFromTemplate("imported.folio").name, "Portfolio 3");
    // Night, Nope, Untitled, Untitled 2, Portfolio, Portfolio 2 and Portfolio 3 make seven; drafts
    // are listed along with saved projects.
    EXPECT_EQ(store.listProjects().size(), 7U);

    const auto log = logged();
    // The log identifies a project by id and template. The check below makes sure the quoted
    // project name does not appear in it.
    EXPECT_NE(std::ranges::find(log, "[WebDesigner] created project " + dark.id + " from the builtin.dark template"), log.end());
    EXPECT_NE(std::ranges::find(log, "[WebDesigner] created project " + untitled.id + " from the imported.cafe template, as a draft"), log.end());
    EXPECT_TRUE(std::ranges::none_of(log, [](const std::string& line) { return line.find("'Night'") != std::string::npos; }));
    auto saved = base::readFile(projectFile(dark, "project.json")).value_or("");
    // The line break and two-space indent before the key show that the record is written in
    // indented form.
    EXPECT_NE(saved.find("\n  \"meta\": {"), std::string::npos) << saved;
}

TEST_F(WebDesignerStoreTest, ListsNewestFirstAndSkipsUnreadableFolders)
{
    auto older = store.createProject("Older", WebProjectTemplate::blank);
    auto newer = store.createProject("Newer", WebProjectTemplate::blank);
    // A change moves a project to the front.
    auto updated = store.updateProject(newer.id, [](WebProject& project) { project.meta.description = "fresh"; });
    ASSERT_TRUE(updated);
    // Equal times are accepted, since the creation and the update can fall on the same clock
    // value.
    EXPECT_GE(updated->modifiedAt, newer.modifiedAt);
    // Edited by an earlier session, two hours ago.
    older.modifiedAt -= std::chrono::hours(2);
    // Written straight to disk because a change made through the store would set a new time and
    // move the project to the front.
    ASSERT_TRUE(base::writeFileAtomically(projectFile(older, "project.json"), projectRecordJSON(older).dump(2)));
    // Both folders have names shaped like real ids, so they are skipped for their content: the
    // first holds a truncated record, the second, ffff0000, holds none at all.
    ASSERT_TRUE(base::createDirectories(home.path() + "/webdesigner/projects/0badf00d"));
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/webdesigner/projects/0badf00d/project.json", "{"));
    ASSERT_TRUE(base::createDirectories(home.path() + "/webdesigner/projects/ffff0000"));
    auto listed = store.listProjects();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].id, newer.id);
    EXPECT_EQ(listed[1].id, older.id);
    EXPECT_FALSE(store.getProject("0badf00d"));
    // As a folder name this would mean the parent of the projects folder, so it must not resolve
    // to a project.
    EXPECT_FALSE(store.getProject(".."));
}

TEST_F(WebDesignerStoreTest, ChangesAreAnnouncedOnTheMainQueueAfterTheCallReturns)
{
    auto draft = store.createDraftFromTemplate("builtin.landing");
    // Nothing has arrived yet: the notice waits in the queue, so a caller never sees its observers
    // run in the middle of its own call.
    EXPECT_TRUE(changed.empty());
    // Creating a draft writes several files but announces the project once.
    EXPECT_EQ(drainedNotices(), std::vector<std::string> { draft.id });
    store.markSaved(draft.id);
    EXPECT_EQ(drainedNotices(), std::vector<std::string> { draft.id });
    EXPECT_FALSE(store.getProject(draft.id)->meta.isDraft);
    const auto before = base::readFile(projectFile(draft, "project.json")).value_or("");
    // The project is no longer a draft, so a second save changes nothing: no notice follows and
    // the record keeps the same bytes.
    store.markSaved(draft.id);
    EXPECT_TRUE(drainedNotices().empty());
    EXPECT_EQ(base::readFile(projectFile(draft, "project.json")).value_or(""), before);

    // An id that could leave the projects folder is refused without a notice, and the refusal is
    // logged with the id as it was given.
    EXPECT_FALSE(store.deleteProject("../x"));
    EXPECT_TRUE(drainedNotices().empty());
    const auto log = logged();
    EXPECT_NE(std::ranges::find(log, "[WebDesigner] blocked deleteProject with unsafe id: ../x"), log.end());
    EXPECT_TRUE(store.deleteProject(draft.id));
    // The notice still carries the id, although the project's folder is already gone when it is
    // delivered.
    EXPECT_EQ(drainedNotices(), std::vector<std::string> { draft.id });
    EXPECT_FALSE(fs::exists(home.path() + "/webdesigner/projects/" + draft.id));
}

TEST_F(WebDesignerStoreTest, AnOlderFilesSecretsMoveToTheKeychainAtTheNextWrite)
{
    auto project = store.createProject("Gate", WebProjectTemplate::blank);
    // Builds a record in the older form by adding both secrets to the JSON on disk, where a
    // current write would leave them out.
    auto json = nlohmann::json::parse(*base::readFile(projectFile(project, "project.json")));
    json["meta"]["accessPassword"] = "open sesame";
    json["meta"]["accessSessionSecret"] = "c0ffee";
    ASSERT_TRUE(base::writeFileAtomically(projectFile(project, "project.json"), json.dump()));

    auto loaded = store.getProject(project.id);
    ASSERT_TRUE(loaded);
    // Reading accepts the password from the file, so an older project keeps working before
    // anything has been moved.
    EXPECT_EQ(loaded->meta.accessPassword, "open sesame");
    // Writing an unrelated file is enough, because it also rewrites the project's record, and that
    // rewrite moves the secrets.
    ASSERT_TRUE(store.writeFile(project.id, "notes.txt", "moved"));
    const auto file = *base::readFile(projectFile(project, "project.json"));
    EXPECT_EQ(file.find("open sesame"), std::string::npos);
    // Both keys begin with this word, so a single search shows that neither key is left, whatever
    // its value.
    EXPECT_EQ(file.find("access"), std::string::npos);
    auto again = store.getProject(project.id);
    ASSERT_TRUE(again);
    // The record no longer holds the secrets, so these values can only have come back from the
    // keychain.
    EXPECT_EQ(again->meta.accessPassword, "open sesame");
    EXPECT_EQ(again->meta.accessSessionSecret, "c0ffee");
    // The lookup has two layers, one for a failed read and one for an absent entry. The fallback
    // folds both into an empty optional, so only a stored value passes.
    EXPECT_TRUE(keychain.get(WebDesignerStore::kCredentialService, project.id).value_or(std::nullopt));
    (void)store.deleteProject(project.id);
    EXPECT_FALSE(keychain.get(WebDesignerStore::kCredentialService, project.id).value_or(std::nullopt));
}

TEST_F(WebDesignerStoreTest, FilesStayInsideTheirProject)
{
    auto project = store.createProject("Files", WebProjectTemplate::blank);
    (void)drainedNotices();
    // Pairs of dots are removed wherever they stand, not only as whole path parts, so a harmless
    // name changes too. Callers must expect the stored name to differ from the one they passed.
    EXPECT_EQ(WebDesignerStore::sanitizedPath("notes..txt"), "notestxt");
    EXPECT_EQ(WebDesignerStore::sanitizedPath("../../deep/x.css"), "deep/x.css");
    // Slashes and backslashes are trimmed from both ends, while the one between the parts stays.
    EXPECT_EQ(WebDesignerStore::sanitizedPath("\\/a/b/\\"), "a/b");
    // Pairs are taken from left to right: three dots lose two and leave one, four dots lose both
    // pairs and leave none.
    EXPECT_EQ(WebDesignerStore::sanitizedPath("a...b....c"), "a.bc");

    ASSERT_TRUE(store.writeFile(project.id, "notes..txt", "hi"));
    EXPECT_TRUE(fs::exists(projectFile(project, "notestxt")));
    // The leading dots and slashes fall away, leaving pages/deep/site.html inside the project, and
    // the folders in between are created by the write.
    ASSERT_TRUE(store.writeFile(project.id, "../../pages/deep/site.html", "<p>deep</p>"));
    // Reading cleans its path in the same way, so the outer slashes do not matter.
    EXPECT_EQ(store.readFile(project.id, "/pages/deep/site.html/"), "<p>deep</p>");
    // One notice for each of the two writes; the creation's notice was drained above and the read
    // adds none.
    EXPECT_EQ(drainedNotices().size(), 2U);
    // Each of these comes down to the project folder itself. Accepting one would delete the whole
    // project through a call meant for single files.
    for (const char* path : { "", "/", ".", "./" })
        EXPECT_FALSE(store.deleteFile(project.id, path)) << path;
    EXPECT_TRUE(drainedNotices().empty());

    // The length is passed explicitly. The bytes 89, ff and fe are not valid UTF-8 here, and the
    // store returns no text for such a file.
    ASSERT_TRUE(base::writeFileAtomically(projectFile(project, "logo.png"), std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10)));
    EXPECT_FALSE(store.readFile(project.id, "logo.png"));
    ASSERT_TRUE(base::writeFileAtomically(projectFile(project, ".hidden"), "x"));
    // Naming a folder removes it with everything below it, so the deep page disappears from the
    // listing as well.
    ASSERT_TRUE(store.deleteFile(project.id, "pages"));
    ASSERT_TRUE(store.deleteFile(project.id, "notestxt"));
    ASSERT_TRUE(store.deleteFile(project.id, "logo.png"));
    ASSERT_TRUE(store.deleteFile(project.id, "js"));
    ASSERT_TRUE(store.deleteFile(project.id, "assets"));
    std::vector<std::string> listed;
    for (const auto& file : store.listFiles(project.id))
        listed.push_back(file.path);
    // The listing is sorted, gives folders their own entries and shows dot files, but leaves out
    // the store's own project.json.
    EXPECT_EQ(listed, (std::vector<std::string> { ".hidden", "css", "css/styles.css", "index.html" }));
    EXPECT_FALSE(store.deleteFile(project.id, "missing.txt"));
    EXPECT_TRUE(store.projectIndexURL(project.id).value_or("").ends_with("/" + project.id + "/index.html"));
    ASSERT_TRUE(store.deleteFile(project.id, "index.html"));
    // The address depends on the page being there: the same call gave one before index.html was
    // deleted.
    EXPECT_FALSE(store.projectIndexURL(project.id));
}

TEST_F(WebDesignerStoreTest, APlantedLinkLeadsNowhereOutside)
{
    auto project = store.createProject("Linked", WebProjectTemplate::blank);
    const auto outside = home.path() + "/outside";
    ASSERT_TRUE(base::createDirectories(outside));
    ASSERT_TRUE(base::writeFileAtomically(outside + "/secret.txt", "private"));
    // Replaces the project's own css folder with a link to a folder outside. The paths used below
    // contain no dots, so cleaning the text cannot stop them; the store has to look at where the
    // path really leads.
    fs::remove_all(projectFile(project, "css"));
    fs::create_directory_symlink(outside, projectFile(project, "css"));

    EXPECT_FALSE(store.writeFile(project.id, "css/x", "written"));
    EXPECT_FALSE(fs::exists(outside + "/x"));
    EXPECT_FALSE(store.readFile(project.id, "css/secret.txt"));
    EXPECT_FALSE(store.deleteFile(project.id, "css/secret.txt"));
    EXPECT_TRUE(fs::exists(outside + "/secret.txt"));
    // Listing must not walk through the link, or the names of outside files would appear as the
    // project's own.
    for (const auto& file : store.listFiles(project.id))
        EXPECT_NE(file.path, "css/secret.txt");
    // The link itself is the project's to remove; what it points at stays.
    EXPECT_TRUE(store.deleteFile(project.id, "css"));
    EXPECT_TRUE(fs::exists(outside + "/secret.txt"));

    // The third id starts like a real one but continues into a subfolder, and the empty one would
    // mean the projects folder itself. Writing and listing both refuse them.
    for (const char* id : { "..", "../x", "abcd1234/css", "" }) {
        EXPECT_FALSE(store.writeFile(id, "index.html", "x")) << id;
        EXPECT_TRUE(store.listFiles(id).empty()) << id;
    }
}

} // namespace
} // namespace kiv::webdesigner
