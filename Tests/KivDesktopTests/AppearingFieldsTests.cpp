// Every text field of the program's views, read from the QML the program
// carries: a field that appears at a person's request (a popup, a sheet of
// its own, an inline rename or new folder) takes the keyboard the moment
// it shows through the field's one mechanism (`takesKeysWhenShown`), which
// also makes Escape the field's own; every other field stands in its view
// and is named below with where it stands. A field added to a view that is
// in neither list fails here until it is put in one.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace kiv::desktop::test {
namespace {

// What was found under one key. Several declarations can share a key, so takesKeys holds once one
// of them asks for the keys.
struct DeclaredField {
    bool takesKeys = false;
    int count = 0;
};

// The editable text types of the program's QML: the toolkit's four, a
// file whose root is one of them (PlainTextField.qml), and an inline
// `component Field: TextField`, which only its own file names so.
struct FieldTypes {
    // Names that count as a field in every file. The set starts with the toolkit's types and grows
    // as learnFieldTypes() finds files built on them.
    std::set<QString> names { "TextField", "TextInput", "TextArea", "TextEdit" };
    // Inline component names by the bare name of the file that defines them, so the same name in
    // another file is not taken for a field.
    std::map<QString, std::set<QString>> inlineNames;

    // Matches the start of a field declaration in `file`, from the type name through its opening
    // brace, so a match ends just inside the body. The pattern holds the names known at the time
    // of the call; it has to be built again after a name is learned.
    QRegularExpression declaration(const QString& file) const
    {
        QStringList alternatives(names.begin(), names.end());
        if (auto local = inlineNames.find(file); local != inlineNames.end())
            alternatives.append(QStringList(local->second.begin(), local->second.end()));
        // The lookbehind refuses a name that is the tail of a longer or qualified one: "TextField"
        // does not match inside "PlainTextField {" or "Controls.TextField {". A longer name has to
        // be learned before it counts.
        return QRegularExpression(QStringLiteral(R"((?<![\w.])(%1)\s*\{)").arg(alternatives.join('|')));
    }
};

// The text between the start of the line and `at`. Indentation is kept, so a nested declaration
// gives at least its spaces, while the callers read an empty result as the root type of a file.
QString lineBefore(const QString& source, qsizetype at)
{
    const auto start = source.lastIndexOf('\n', at - 1) + 1;
    return source.mid(start, at - start);
}

// The lines of the declaration `found` itself, without what its children
// and grouped properties hold.
QString ownLines(const QString& source, const QRegularExpressionMatch& found)
{
    // The match has already taken the opening brace, so the count starts at 1. The loop stops one
    // past the brace that brings it back to 0, which is why the copy below runs to `end - 1`.
    qsizetype end = found.capturedEnd();
    for (int depth = 1; end < source.size() && depth > 0; ++end)
        depth += source[end] == '{' ? 1 : source[end] == '}' ? -1 : 0;
    QString own;
    // Copies only what stands at depth 0. An opening brace raises the depth before the test and so
    // is left out; a closing one returns it to 0 and needs the extra check. From "id: f; Item { x:
    // 1 } y: 2" this keeps "id: f; Item  y: 2": the child's type name stays, its properties go.
    // Without this a child's objectName could be taken for the field's.
    for (qsizetype at = found.capturedEnd(), depth = 0; at < end - 1; ++at) {
        depth += source[at] == '{' ? 1 : source[at] == '}' ? -1 : 0;
        if (depth == 0 && source[at] != '}')
            own.append(source[at]);
    }
    return own;
}

// Takes the result of ownLines(), so a read-only child does not count. Only a literal `true`
// matches: a field whose readOnly is bound to an expression can become editable and is still a
// field.
bool onlyRead(const QString& own)
{
    static const QRegularExpression readOnly(QStringLiteral(R"(\breadOnly:\s*true\b)"));
    return readOnly.match(own).hasMatch();
}

// Names the types `source` makes over a field type; true when it made one
// not known before.
bool learnFieldTypes(const QString& file, const QString& source, FieldTypes& types)
{
    // Anchored at the end, because it is applied to the text before the type name: in "component
    // Field: TextField {" that text is "component Field: ", and "Field" is captured.
    static const QRegularExpression inlineComponent(QStringLiteral(R"(component\s+(\w+)\s*:\s*$)"));
    bool learned = false;
    // The pattern is built once, before the loop, so a name learned here is not searched for until
    // the next call. programFields() therefore repeats the pass.
    for (auto match = types.declaration(file).globalMatch(source); match.hasNext();) {
        const auto found = match.next();
        const auto before = lineBefore(source, found.capturedStart());
        auto component = inlineComponent.match(before);
        // A type that is read-only by definition is not learned, so its uses are not collected as
        // fields either.
        if (onlyRead(ownLines(source, found)))
            continue;
        // The insertion stands left of `||` so that it runs even when something was learned
        // already; with the operands swapped, later names of the same file would be skipped. A
        // root type is recorded by its file's base name: PlainTextField.qml gives
        // "PlainTextField".
        if (component.hasMatch())
            learned = types.inlineNames[file].insert(component.captured(1)).second || learned;
        else if (before.isEmpty())
            learned = types.names.insert(QFileInfo(file).completeBaseName()).second || learned;
    }
    return learned;
}

// The editable text fields declared in `source`, by "File.qml objectName":
// a file's root and an inline component's definition are types, not uses,
// and a text that is only read (`readOnly: true`) is no field.
void collectFields(const QString& file, const QString& source, const FieldTypes& types, std::map<std::string, DeclaredField>& fields)
{
    // The same test as in learnFieldTypes(), without the capture, since here the component only
    // has to be recognised and passed over.
    static const QRegularExpression inlineComponent(QStringLiteral(R"(component\s+\w+\s*:\s*$)"));
    // Captures the expression as it is written, quotes and concatenation included, up to a
    // semicolon or the end of the line. This is why the keys in the lists below contain quotes and
    // pieces such as `+ line.field`; rewording the expression in the QML changes the key.
    static const QRegularExpression objectName(QStringLiteral(R"(objectName:\s*([^;\n]+?)\s*(;|\n))"));
    const auto declaration = types.declaration(file);
    for (auto match = declaration.globalMatch(source); match.hasNext();) {
        auto found = match.next();
        const auto before = lineBefore(source, found.capturedStart());
        if (before.isEmpty() || inlineComponent.match(before).hasMatch())
            continue;
        // Both the read-only test and the name search work on these lines alone, so neither sees
        // what a child declares.
        const auto own = ownLines(source, found);
        if (onlyRead(own))
            continue;
        auto name = objectName.match(own);
        // Fields without a name in one file share the key ending in "<unnamed>", which has to be
        // listed like any other key.
        auto key = file.toStdString() + " " + (name.hasMatch() ? name.captured(1).toStdString() : std::string("<unnamed>"));
        auto& field = fields[key];
        ++field.count;
        // Looks for this exact text in the use itself. A setting made inside the type's own
        // definition is not seen here, and once one declaration under the key has it, later ones
        // do not clear it.
        field.takesKeys = field.takesKeys || own.contains(QStringLiteral("takesKeysWhenShown: true"));
    }
}

// Reads the QML from the resources built into this test program, learns which types are fields,
// and then collects their uses by key.
std::map<std::string, DeclaredField> programFields()
{
    // Each file once, whichever of its module's resources holds it.
    std::map<QString, QString> sources;
    for (const auto* root : { ":/Kiv", ":/qt/qml/Kiv" }) {
        QDirIterator files(QString::fromLatin1(root), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // The bare file name is the identity used from here on, in the inline names and in the
            // lists' keys. When a name turns up again under either root, the first copy read is
            // kept.
            const auto name = QFileInfo(file.fileName()).fileName();
            if (!sources.contains(name) && file.open(QIODevice::ReadOnly))
                sources.emplace(name, QString::fromUtf8(file.readAll()));
        }
    }
    FieldTypes types;
    // Repeats until a full pass learns nothing, since a type may be built on one that is learned
    // later. If A.qml has B as its root and B.qml has TextField, the first pass reads A before B
    // is known and learns only B, the second learns A, and the third ends the loop. The names only
    // grow and the files are finite, so it does end.
    for (bool learned = true; learned;) {
        learned = false;
        for (const auto& [name, source] : sources)
            learned = learnFieldTypes(name, source, types) || learned;
    }
    // Collecting waits for the finished set of types; done earlier, it would miss uses of a type
    // that had not been learned yet.
    std::map<std::string, DeclaredField> fields;
    for (const auto& [name, source] : sources)
        collectFields(name, source, types, fields);
    return fields;
}

// The fields that appear at a person's request, and the test that types
// into each the moment it shows (empty: walked by no test yet).
const std::map<std::string, const char*> kAppearing {
    { "AgentsAppView.qml \"kiv.agents.nameField\"", "ChatHistoryDesktopTest.CreateAgentTakesTheNameTypedAtOnceAndSaysWhenItIsMissing" },
    { "CanvasChromeBar.qml \"kiv.chromeBar.titleField\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "ChatHistoryAppView.qml \"kiv.chatHistory.newFolderField.name\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "ChatHistoryAppView.qml \"kiv.chatHistory.search.field\"", "ChatHistoryDesktopTest.EveryFieldThatAppearsHoldsTheKeysTypedRightAfterItShows" },
    { "ChatHistoryAppView.qml \"kiv.chatHistory.folder.renameField\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "ChatHistoryRow.qml \"kiv.chatHistory.row.renameField\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "CreationsBanner.qml \"kiv.drawer.tagInput\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "CreationsGalleryView.qml \"kiv.creations.tagInput\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "CssCard.qml \"kiv.webdesigner.css.name\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "EditableDraftName.qml \"kiv.didodura.nameField\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "IconPicker.qml \"kiv.didodura.iconSearch\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "LogView.qml \"kiv.logs.filter\"", "" },
    { "ModulesSheetContent.qml \"kiv.modules.search\"", "ChatHistoryDesktopTest.EveryFieldThatAppearsHoldsTheKeysTypedRightAfterItShows" },
    { "QuickNotesFolderSidebar.qml \"kiv.quicknotes.newFolderField\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "QuickNotesSidebarRow.qml \"kiv.quicknotes.renameField\"", "ChatHistoryDesktopTest.ANotesFolderRenamedShowsTheNewNameAndNoFieldTakesTheKeysAfter" },
    { "WebDesignerPagesSheet.qml \"kiv.webdesigner.pagesSheet.name\"", "ChatHistoryDesktopTest.EscapeInAFieldThatAppearedCancelsThatFieldAndTheSheetStaysOpen" },
    { "WebProjectFileTreeView.qml \"kiv.webdesigner.newFileName\"", "WebDesignerInspectorDesktopTest.ANewFileTypedAtOnceIsMadeAndOpenSaysOnTheScreenWhyNothingOpened" },
};

// The fields that stand in their view, a person's click away, and where.
const std::map<std::string, const char*> kStanding {
    { "ActivityFeedView.qml \"kiv.activity.search\"", "the Activity app's search" },
    { "AgentPermissionsCard.qml \"kiv.agents.field.preferredModel\"", "the Agents editor's cards" },
    { "AgentPersonalityCard.qml \"kiv.agents.field.\" + line.field", "the Agents editor's cards" },
    { "AgentPersonalityCard.qml \"kiv.agents.field.\" + editorRow.field", "the Agents editor's cards" },
    { "AgentVoiceCard.qml \"kiv.agents.field.elevenLabsVoiceID\"", "the Agents editor's cards" },
    { "AgentsAppView.qml \"kiv.agents.roleField\"", "Create Agent's second field, after the name that takes the keys" },
    { "BugReportSheet.qml \"kiv.bugReport.description\"", "the bug report sheet's first field, which the sheet gives the keys as it opens" },
    { "BugReportSheet.qml \"kiv.bugReport.email\"", "the bug report sheet's form" },
    { "BugReportSheet.qml \"kiv.bugReport.name\"", "the bug report sheet's form" },
    { "ChatsConversationRail.qml \"kiv.chats.search.field\"", "the Chats app's search" },
    { "CreationPreviewCard.qml \"kiv.creations.notes\"", "a creation's notes in its card" },
    { "DesktopSyncSection.qml \"kiv.settings.desktopSync.address\"", "Settings" },
    { "DesktopSyncSection.qml \"kiv.settings.desktopSync.syncToken\"", "Settings" },
    { "DevicesSection.qml \"kiv.settings.devices.search\"", "Settings" },
    { "DiDAdozozArivuvIdev.qml \"kiv.memoryEditor.search\"", "the memory editor's search" },
    { "ExerciseAppView.qml \"kiv.exercise.note\"", "the Exercise app's form" },
    { "GalleryToolbar.qml \"kiv.creations.search\"", "the Creations gallery's search" },
    { "GeneralSection.qml \"kiv.settings.general.port\"", "Settings" },
    { "IdentityCard.qml \"kiv.webdesigner.identity.\" + field.key", "the Web Designer's inspector" },
    { "IdentityCard.qml \"kiv.webdesigner.identity.password\"", "the Web Designer's inspector" },
    { "IntelligenceSection.qml \"kiv.settings.intelligence.prompt\"", "Settings" },
    { "KnowledgeBrowserView.qml \"kiv.knowledge.search\"", "the knowledge browser's search" },
    { "LegacyCapsuleView.qml \"kiv.capsule.field.\" + modelData.key", "the capsule's form" },
    { "LegacyCapsuleView.qml \"kiv.capsule.newHeir\"", "the capsule's form" },
    { "MeshInviteAcceptView.qml \"kiv.settings.mesh.accept.field\"", "Settings" },
    { "MeshRelayListEditor.qml row.objectName + \".label\"", "Settings" },
    { "MeshRelayListEditor.qml \"kiv.settings.mesh.relays.newLabel\"", "Settings" },
    { "MeshRelayListEditor.qml \"kiv.settings.mesh.relays.newURL\"", "Settings" },
    { "MessageInputRow.qml \"messageField\"", "the workbench's message row" },
    { "MessagingSection.qml \"kiv.settings.messaging.\" + row.name", "Settings" },
    { "MessagingSection.qml \"kiv.settings.messaging.allowlist\"", "Settings" },
    { "ModAdminIdentitySection.qml \"kiv.modadmin.handleField\"", "the store administration's form" },
    { "ModAdminSubmissionsSection.qml \"kiv.modadmin.submission.\" + rowItem.model.id + \".noteField\"", "the store administration's rows" },
    { "ModelsAppView.qml \"kiv.models.customTag\"", "the Models app's custom pull" },
    { "ModelsKeyRow.qml \"field\"", "the Models app's key rows" },
    { "ModsAppView.qml \"kiv.virurodo.search\"", "the mods browser's search" },
    { "ModsDetailSheet.qml \"kiv.virurodo.detail.comment\"", "a mod's comment box, below its details" },
    { "ProfileSection.qml \"kiv.settings.profile.name\"", "Settings" },
    { "PropertiesCard.qml \"kiv.webdesigner.properties.\" + block.key", "the Web Designer's inspector" },
    { "QuickNoteEditor.qml \"kiv.quicknotes.titleField\"", "the note editor, which a new note gives the keys itself" },
    { "QuickNoteEditor.qml \"kiv.quicknotes.bodyField\"", "the note editor" },
    { "QuickNoteList.qml \"kiv.quicknotes.search\"", "the Notes sheet's search" },
    { "ScrollEditSheet.qml \"kiv.memoryEditor.editText\"", "the memory editor's edit sheet, which gives it the keys as it opens" },
    { "SecuritySection.qml group.prefix + \".field\"", "Settings" },
    { "SettingsAppView.qml \"kiv.settings.search\"", "Settings' search" },
    { "SetupBrainPane.qml \"kiv.onboarding.concierge.question\"", "the setup's question row" },
    { "SubmitSheet.qml \"kiv.didodura.submitSheet.handleField\"", "the submit sheet's form" },
    { "SubmitSheet.qml \"kiv.didodura.submitSheet.priceField\"", "the submit sheet's form" },
    { "ToolsCardView.qml \"kiv.mind.tools.filter\"", "the Mind app's tools card" },
    { "UsageSection.qml \"kiv.settings.usage.spend\"", "Settings" },
    { "WalkieTalkieWindow.qml \"kiv.walkieTalkie.field\"", "the walkie-talkie's message row, which its window gives the keys" },
    { "WebHostingSection.qml \"kiv.settings.webHosting.token\"", "Settings" },
    { "WikiAppView.qml \"kiv.wiki.search\"", "the wiki's search" },
    { "ZuraziruSection.qml \"kiv.settings.zuraziru.row.\" + rowView.modelData.id + \".path\"", "Settings" },
};

// Compares the QML with the two lists in both directions: each declared field must be listed and
// behave as its list says, and each listed field must still exist.
TEST(AppearingFieldsTest, EveryFieldThatAppearsTakesTheKeysThroughTheOneMechanismAndEveryOtherStandsInItsView)
{
    const auto fields = programFields();
    // Stops here when the resources gave too few fields, as when no QML was found; the loop below
    // would otherwise pass over an empty map, and every listed entry would then be reported as
    // gone.
    ASSERT_GT(fields.size(), kAppearing.size()) << "the program carries no QML under :/Kiv";
    for (const auto& [field, declared] : fields) {
        SCOPED_TRACE(field);
        const bool appears = kAppearing.contains(field);
        EXPECT_TRUE(appears || kStanding.contains(field)) << "a field neither listed as one that appears nor as one that stands";
        // Works both ways: a listed appearing field without the setting fails, and so does any
        // other field that has it. A new field that takes the keys but is in neither list fails
        // this check as well as the one above.
        EXPECT_EQ(declared.takesKeys, appears) << (appears ? "appears but does not take the keys when shown" : "stands but takes the keys when shown");
    }
    // The names of all tests linked into this program, as "Suite.Test", the form used in
    // kAppearing. The total counts include tests that a filter leaves out, so running this test
    // alone gives the same answer.
    std::set<std::string> tests;
    const auto& unit = *::testing::UnitTest::GetInstance();
    for (int suite = 0; suite < unit.total_test_suite_count(); ++suite)
        for (int test = 0; test < unit.GetTestSuite(suite)->total_test_count(); ++test)
            tests.insert(std::string(unit.GetTestSuite(suite)->name()) + "." + unit.GetTestSuite(suite)->GetTestInfo(test)->name());
    // Finds entries left behind when a field is renamed or removed. The test named beside a field
    // only has to exist; an empty name, as for the log view's filter, is accepted. Renaming one of
    // those tests means changing its name in the list too.
    for (const auto& [field, walkedBy] : kAppearing) {
        EXPECT_TRUE(fields.contains(field)) << field << " is no longer in the program";
        EXPECT_TRUE(std::string_view(walkedBy).empty() || tests.contains(walkedBy)) << field << " is walked by " << walkedBy << ", which is not a test";
    }
    // The place given for each standing field is used only in this message, to tell the reader
    // which view to look at.
    for (const auto& [field, where] : kStanding)
        EXPECT_TRUE(fields.contains(field)) << field << " (" << where << ") is no longer in the program";
}

} // namespace
} // namespace kiv::desktop::test
