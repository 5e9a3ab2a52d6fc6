// The workbench's views hosted alone: a transcript filled by hand, the
// clipboard, and every delay on a hand-driven clock.

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivChat/ChatMessageModel.h"
#include "KivChatViews/ChatViewsEnvironment.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQuickTest>

#include <memory>

namespace {

// A chat session's two published values, set by hand.
class TestTranscript : public QObject {
    Q_OBJECT
    Q_PROPERTY(kiv::chat::ChatMessageModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool isStreaming READ isStreaming WRITE setStreaming NOTIFY isStreamingChanged)

public:
    // Points to a member, so it stays the same for this object's whole life. That is what lets the
    // property be constant while the rows change.
    kiv::chat::ChatMessageModel* messages() { return &m_messages; }
    bool isStreaming() const { return m_streaming; }
    void setStreaming(bool streaming)
    {
        // Without this check, setting the same value again would re-run the bindings that depend
        // on it.
        if (streaming == m_streaming)
            return;
        m_streaming = streaming;
        Q_EMIT isStreamingChanged();
    }

    // { role, content, isStreaming, agentName, attachments: [{ filename, kind }] }; the new row.
    Q_INVOKABLE int append(const QVariantMap& fields)
    {
        m_messages.append(message(fields));
        // Rows are added at the end, so the new row is the last: with two messages already there,
        // this returns 2.
        return m_messages.rowCount() - 1;
    }
    // Edits a copy of the message and puts it back whole, so the id and the other fields stay and
    // the model itself handles the change. The row must be one that append returned and clear has
    // not removed since.
    Q_INVOKABLE void setContent(int row, const QString& content)
    {
        auto changed = m_messages.messages()[static_cast<std::size_t>(row)];
        changed.content = content.toStdString();
        m_messages.replace(static_cast<std::size_t>(row), std::move(changed));
    }
    Q_INVOKABLE QString idAt(int row) const { return QString::fromStdString(m_messages.messages()[static_cast<std::size_t>(row)].id.text()); }
    Q_INVOKABLE void clear() { m_messages.reset({}); }
    // The attachments of a row as the bubble is handed them.
    Q_INVOKABLE QVariant attachmentsAt(int row) const { return m_messages.data(m_messages.index(row), kiv::chat::ChatMessageModel::AttachmentsRole); }

Q_SIGNALS:
    void isStreamingChanged();

private:
    static kiv::chat::ChatMessage message(const QVariantMap& fields)
    {
        using kiv::chat::ChatMessage;
        ChatMessage made;
        // A missing role and one that chatRole doesn't know both end up as user.
        made.role = kiv::chat::chatRole(fields.value("role", "user").toString().toStdString()).value_or(ChatMessage::Role::user);
        made.content = fields.value("content").toString().toStdString();
        made.isStreaming = fields.value("isStreaming").toBool();
        // Set only when the key is present, so a test can tell a message without an agent name
        // from one whose name is empty.
        if (fields.contains("agentName"))
            made.agentName = fields.value("agentName").toString().toStdString();
        if (fields.contains("attachments")) {
            // Created before the loop, so an empty list in the fields gives a message with an
            // empty attachment list, not one without a list.
            made.attachments.emplace();
            for (const auto& entry : fields.value("attachments").toList()) {
                auto fieldsOf = entry.toMap();
                kiv::chat::Attachment attachment;
                attachment.filename = fieldsOf.value("filename").toString().toStdString();
                // A missing kind counts as an image, but an unknown one becomes other.
                attachment.kind = kiv::chat::attachmentKind(fieldsOf.value("kind", "image").toString().toStdString()).value_or(kiv::chat::Attachment::Kind::other);
                // A path makes a reference; data are held as they are.
                if (fieldsOf.contains("path"))
                    attachment.payload = kiv::chat::Attachment::Reference { fieldsOf.value("path").toString().toStdString() };
                else
                    attachment.payload = kiv::chat::Attachment::Bytes { fieldsOf.value("data", "PNG").toString().toStdString(), "application/octet-stream" };
                // The default is the length of the default data, "PNG". It is not worked out from
                // the data: six bytes passed without an originalSize are still reported as 3.
                attachment.originalSize = fieldsOf.value("originalSize", 3).toLongLong();
                made.attachments->push_back(std::move(attachment));
            }
        }
        return made;
    }

    kiv::chat::ChatMessageModel m_messages;
    bool m_streaming { false };
};

// Keeps a reference to the clock that the views are configured with, so advancing it from QML
// moves their delays too.
class TestBench : public QObject {
    Q_OBJECT

public:
    explicit TestBench(kiv::ManualScheduler& clock)
        : m_clock(clock)
    {
    }
    Q_INVOKABLE int advance(int milliseconds) { return m_clock.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboardText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }

private:
    kiv::ManualScheduler& m_clock;
};

} // namespace

class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    // Qt Quick Test finds this slot by its name and calls it once for each QML test file, with
    // that file's engine. The members outlive the single file: the transcript, the clock and the
    // temporary folder carry over to the next one.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        // The test main builds this object before the application exists, so the queue can't be
        // made in a member initialiser. Later calls reuse the first queue.
        if (!m_mainQueue)
            m_mainQueue = std::make_unique<kiv::appkit::QtMainQueue>(*QCoreApplication::instance());
        kiv::appkit::AppKitEnvironment::configure(*engine, QString::fromStdString(m_folder.path()), m_clock);
        kiv::chat::ChatViewsEnvironment::configure(*engine,
            { .scheduler = m_clock,
                .notifications = m_notifications,
                .mainQueue = *m_mainQueue,
                .installer = {},
                .applicationFolders = {},
                .open = {},
                .wallOrigin = {} });
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
        // Context properties don't take ownership, so handing out the addresses of members is fine
        // as long as this object outlives the engines.
        context->setContextProperty(QStringLiteral("bench"), &m_bench);
        context->setContextProperty(QStringLiteral("transcript"), &m_transcript);
    }

private:
    kiv::test::TempDir m_folder;
    // Must be declared before m_bench, which binds a reference to it. Members are destroyed in
    // reverse order, so the clock also outlives the bench.
    kiv::ManualScheduler m_clock;
    kiv::notify::NotificationCenter m_notifications;
    std::unique_ptr<kiv::appkit::QtMainQueue> m_mainQueue;
    TestBench m_bench { m_clock };
    TestTranscript m_transcript;
};

// Supplies main(). The .moc file is included afterwards because the Q_OBJECT classes are defined
// in this source file and not in a header.
QUICK_TEST_MAIN_WITH_SETUP(KivWorkbenchQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
