// The memory editor's views over a scripted client of the editor's own
// operations, on the hand-driven clock: what the card, its rows, its footer
// and its sheets show of what the client answers.

#include "KivBase/Scheduler.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"
#include "KivWiki/KnowledgeBrowserModel.h"
#include "KivWiki/WikiAppModel.h"
#include "KivTestSupport/TestHttpServer.h"

#include <QCoreApplication>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

namespace {

using namespace kiv::memoryeditor;

// Answers from what the test set, on the next turn of the event loop, as
// the real client answers from its threads; writes can be held until the
// test releases them.
class ScriptedClient final : public DiRArudirAzevizProtocol {
public:
    // Every browse answers with this whole list. Page, limit, category and sort are written to the
    // calls but neither filter nor order it.
    std::vector<ZuZEditorEntry> entries;
    // Also given as the stored count and as the count of the one category, "fact".
    int64_t total { 0 };
    // The answer to every search, whatever the query.
    std::vector<ZuZEditorEntry> hits;
    // Looked at when a write is made: turning it off sends later writes on their way but leaves
    // those already held waiting for releaseWrites.
    bool holdWrites { false };
    // Answers of held writes, in the order the writes were made.
    std::vector<std::function<void()>> held;
    // One line for each logged call, in call order, with the method first and its arguments after
    // it. A call is logged when it is made, not when it is answered.
    QStringList calls;

    void browse(int64_t page, int64_t limit, std::optional<std::string> category, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) override
    {
        // No category is written as "-", so the line has the same number of fields with or without
        // one.
        calls << QStringLiteral("browse %1 %2 %3 %4").arg(page).arg(limit).arg(QString::fromStdString(category.value_or("-"))).arg(QString::fromUtf8(rawValue(sort).data()));
        // The entries and the total are read when the answer runs, so a change made after the call
        // but before the next turn of the loop is already in it.
        later([this, reply] { reply(ZuZBrowseResult { .entries = entries, .total = total, .categories = { { "fact", total } }, .stored = total }); });
    }
    void browseNamingEntities(int64_t page, int64_t limit, ZuZBrowseSort sort, Reply<ZuZBrowseResult> reply) override
    {
        // The word "entities" stands where browse writes the category, which tells the two kinds
        // of browsing apart in the calls.
        calls << QStringLiteral("browse %1 %2 entities %3").arg(page).arg(limit).arg(QString::fromUtf8(rawValue(sort).data()));
        later([this, reply] { reply(ZuZBrowseResult { .entries = entries, .total = total, .categories = { { "fact", total } }, .stored = total }); });
    }
    void search(std::string query, int64_t, Reply<std::vector<ZuZEditorEntry>> reply) override
    {
        calls << QStringLiteral("search %1").arg(QString::fromStdString(query));
        later([this, reply] { reply(hits); });
    }
    void updateText(int64_t id, std::string text, Reply<void> reply) override
    {
        calls << QStringLiteral("updateText %1 %2").arg(id).arg(QString::fromStdString(text));
        // The call is already logged above with its text, so no name is passed and write logs
        // nothing more.
        write([reply] { reply({}); });
    }
    // The id is logged but not the new importance, so a test can see that a save was made, not
    // which value it carried.
    void updateImportance(int64_t id, double, Reply<void> reply) override { write([reply] { reply({}); }, QStringLiteral("updateImportance %1").arg(id)); }
    void pin(int64_t id, Reply<void> reply) override { write([reply] { reply({}); }, QStringLiteral("pin %1").arg(id)); }
    void unpin(int64_t id, Reply<void> reply) override { write([reply] { reply({}); }, QStringLiteral("unpin %1").arg(id)); }
    // The scroll stays in entries: a browse after a remove still returns it unless the test sets
    // new scrolls.
    void remove(int64_t id, Reply<void> reply) override { write([reply] { reply({}); }, QStringLiteral("remove %1").arg(id)); }
    // Logged without the ids it was given.
    void removeBatch(std::vector<int64_t>, Reply<void> reply) override { write([reply] { reply({}); }, QStringLiteral("removeBatch")); }
    void stats(Reply<ZuZEditorStats> reply) override
    {
        // Fixed figures, independent of entries, and the call is not logged.
        later([reply] { reply(ZuZEditorStats { .total = 0, .categories = {}, .entityCount = 4 }); });
    }

private:
    // A queued call runs only once control is back in the event loop, so a model never gets its
    // answer inside its own request and its waiting state can be seen.
    void later(std::function<void()> answer) { QMetaObject::invokeMethod(qApp, std::move(answer), Qt::QueuedConnection); }
    void write(std::function<void()> answer, QString call = {})
    {
        // Logged before the hold is looked at, so a held write already shows in the calls.
        if (!call.isEmpty())
            calls << call;
        if (holdWrites)
            held.push_back(std::move(answer));
        else
            later(std::move(answer));
    }
};

// The knowledge browser's records and hits as the test set them; checks,
// forgets and restores succeed and are written down with what they carried.
class ScriptedKnowledge final : public KnowledgeBrowserClientProtocol {
public:
    // Acts as the store: remove takes a node out and restore puts one in, and a later fetchAll
    // sees the change.
    std::vector<ZuZNode> records;
    std::vector<ZuZNode> hits;
    QStringList calls;

    void fetchAll(Reply<std::vector<ZuZNode>> reply) override
    {
        calls << QStringLiteral("fetchAll");
        later([this, reply] { reply(records); });
    }
    void search(std::string query, Reply<std::vector<ZuZNode>> reply) override
    {
        calls << QStringLiteral("search %1").arg(QString::fromStdString(query));
        // The plain search answers with all records, unfiltered; only hybridSearch answers with
        // the hits.
        later([this, reply] { reply(records); });
    }
    void hybridSearch(std::string query, int64_t limit, Reply<std::vector<ZuZNode>> reply) override
    {
        calls << QStringLiteral("hybridSearch %1 %2").arg(QString::fromStdString(query)).arg(limit);
        later([this, reply] { reply(hits); });
    }
    void remove(const ZuZNode& forgotten, Reply<void> reply) override
    {
        calls << QStringLiteral("remove %1").arg(QString::fromStdString(forgotten.id.text()));
        // The node leaves the records at once, before the reply runs, so a fetchAll still waiting
        // for its turn already answers without it.
        std::erase_if(records, [&](const ZuZNode& node) { return node.id == forgotten.id; });
        later([reply] { reply({}); });
    }
    void checkRemove(const ZuZNode& checked, Reply<void> reply) override
    {
        calls << QStringLiteral("check %1").arg(QString::fromStdString(checked.id.text()));
        // The check says yes and leaves the records as they are.
        later([reply] { reply({}); });
    }
    void restore(const ZuZNode& node, Reply<void> reply) override
    {
        // The creation time is logged in seconds with three decimals, so a restore that lost the
        // fraction would show: 1700000000.5 is written as 1700000000.500.
        auto seconds = std::chrono::duration<double>(node.createdAt.time_since_epoch()).count();
        calls << QStringLiteral("restore %1 %2").arg(QString::fromStdString(node.id.text())).arg(seconds, 0, 'f', 3);
        // Always put at the front, whatever its creation time.
        records.insert(records.begin(), node);
        later([reply] { reply({}); });
    }

private:
    void later(std::function<void()> answer) { QMetaObject::invokeMethod(qApp, std::move(answer), Qt::QueuedConnection); }
};

// What a test case sets and reads: the scripted client's answers and calls,
// the clock and a server that records every request, for the images a
// scroll's text must never load.
class EditorFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString watchedURL READ watchedURL CONSTANT)

public:
    Q_INVOKABLE QObject* makeEditor()
    {
        auto client = std::make_unique<ScriptedClient>();
        // The model takes over the client, so the plain pointer is kept before the move. It refers
        // to the client of the editor made last; calls, holdWrites and releaseWrites act on that
        // one.
        m_client = client.get();
        m_client->entries = m_entries;
        m_client->total = m_total;
        auto* editor = new MemoryEditorModel(std::move(client), m_clock);
        // The test's script holds the only reference, so the QML engine may delete the editor once
        // the script lets go of it.
        QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
        return editor;
    }
    // Scrolls made of {text, importance, entities, accessCount, pinned}.
    Q_INVOKABLE void setScrolls(const QVariantList& scrolls, int total)
    {
        m_entries.clear();
        // Ids count from 1 again on every call, in list order, so a test knows that the second
        // scroll has id 2.
        int64_t id = 1;
        for (const auto& item : scrolls) {
            auto map = item.toMap();
            ZuZEditorEntry entry { .id = id++, .text = map.value("text").toString().toStdString(), .category = "fact", .source = "chat",
                .importance = map.value("importance", 0.5).toDouble(), .timestamp = kiv::time::Clock::now(), .entities = {},
                .accessCount = map.value("accessCount", 0).toLongLong(), .pinned = map.value("pinned", false).toBool() };
            for (const auto& name : map.value("entities").toStringList())
                entry.entities.push_back(name.toStdString());
            m_entries.push_back(std::move(entry));
        }
        // The total is set apart from the list, so a few scrolls can stand for a page of many.
        m_total = total;
        // Scrolls set before makeEditor are copied in there; set afterwards, they reach the living
        // client here and show at its next browse.
        if (m_client) {
            m_client->entries = m_entries;
            m_client->total = total;
        }
    }
    // A Wiki page over scripted clients, waiting for the memory or not.
    Q_INVOKABLE QObject* makeWiki(bool memoryReady)
    {
        // makeKnowledge hands its model to the script's ownership, and the next line takes that
        // back: the page holds this model, so the engine must not collect it.
        auto* knowledge = static_cast<kiv::wiki::KnowledgeBrowserModel*>(makeKnowledge());
        QQmlEngine::setObjectOwnership(knowledge, QQmlEngine::CppOwnership);
        // These clients are separate from the one setScrolls and calls work on. Only the knowledge
        // client can be read from a test, through knowledgeCalls.
        auto* page = new kiv::wiki::WikiAppModel({ .cardClient = std::make_unique<ScriptedClient>(),
            .editor = new MemoryEditorModel(std::make_unique<ScriptedClient>(), m_clock),
            .knowledge = knowledge,
            .scheduler = m_clock,
            .memoryReady = memoryReady });
        QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
        return page;
    }
    // Two scrolls of the library, as the program's client reads them (ids
    // 41 and 7), and one hit of its search.
    Q_INVOKABLE QObject* makeKnowledge()
    {
        auto client = std::make_unique<ScriptedKnowledge>();
        m_knowledge = client.get();
        // Seconds given as a double do not convert to the clock's own unit by themselves, so they
        // are rounded to it; the half second of 1700000000.5 is there for restore to carry back.
        auto at = [](double seconds) {
            return kiv::time::TimePoint(std::chrono::round<kiv::time::TimePoint::duration>(std::chrono::duration<double>(seconds)));
        };
        ZuZEditorEntry ada;
        ada.id = 41;
        ada.text = "Ada sails on Sundays";
        ada.category = "hobby";
        ada.source = "chat";
        ada.timestamp = at(1700000000.5);
        ZuZEditorEntry grace;
        grace.id = 7;
        grace.text = "Grace prefers tea";
        grace.timestamp = at(1690000000);
        // Ada goes in first as the newer of the two, since the client does not sort.
        client->records.push_back(libraryNode(ada));
        client->records.push_back(libraryNode(grace));
        ZuZNode hit(uuidFromInt64(12), "Boats at the pier", {}, std::nullopt, kiv::time::Clock::now(), std::vector<std::string> {}, 0.03);
        // Marks the hit as coming from the index, with its number in memoryID beside the UUID made
        // from the same 12.
        hit.holder = ZuZNode::Holder::vectorIndex;
        hit.memoryID = 12;
        client->hits.push_back(std::move(hit));
        auto* model = new kiv::wiki::KnowledgeBrowserModel(std::move(client), m_clock);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
    }
    // Before makeKnowledge has run there is no client, and the list is empty.
    Q_INVOKABLE QStringList knowledgeCalls() const { return m_knowledge ? m_knowledge->calls : QStringList(); }
    // Needs an editor from makeEditor first, as does releaseWrites.
    Q_INVOKABLE void holdWrites(bool hold) { m_client->holdWrites = hold; }
    Q_INVOKABLE void releaseWrites()
    {
        // The list is emptied before the first answer runs, so a write made by an answer goes into
        // a fresh list and not into the one being walked. The answers run here directly, in the
        // order of the writes, without a turn of the event loop.
        for (auto& answer : std::exchange(m_client->held, {}))
            answer();
    }
    Q_INVOKABLE QStringList calls() const { return m_client ? m_client->calls : QStringList(); }
    // Time passes for the models only through this call, so a test steps over a delay without
    // waiting for it.
    Q_INVOKABLE int advance(int milliseconds) { return m_clock.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE int watchedRequests() const { return static_cast<int>(m_watched.requests().size()); }
    // A test puts this address into a scroll's text; a view that loaded it would raise
    // watchedRequests.
    QString watchedURL() const { return QString::fromStdString(m_watched.url("/x")); }

private:
    // One clock for every model the fixture makes: advancing it moves all of them that are still
    // alive.
    kiv::ManualScheduler m_clock;
    kiv::test::TestHttpServer m_watched;
    std::vector<ZuZEditorEntry> m_entries;
    int64_t m_total { 0 };
    // Not owned: it points into the editor made last.
    ScriptedClient* m_client { nullptr };
    ScriptedKnowledge* m_knowledge { nullptr };
};

class EditorQuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The import path and the fixture must be in place before the test's QML loads, because
        // its imports and its use of "fixture" are resolved then.
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }

private:
    // The same fixture serves every engine, so its scrolls and its clock carry over from one QML
    // test file to the next.
    EditorFixture m_fixture;
};

} // namespace

// The classes with Q_OBJECT are defined in this .cpp, so their meta-object code has to be included
// below; without it the program would not link.
QUICK_TEST_MAIN_WITH_SETUP(KivMemoryEditorQuickTests, EditorQuickTestSetup)

#include "EditorQuickTestMain.moc"
