/*
 * Offers QML the formatting and link handling of the conversation views, mostly by converting
 * strings around the module's free functions; the link notice is the only state it changes.
 */
#include "KivWorkbench/ConversationViews.h"

#include "KivWorkbench/AttachmentViewRules.h"
#include "KivWorkbench/TranscriptMarkdown.h"
#include "KivWorkbench/TranscriptTimeFormatter.h"

#include "KivAppKitQt/UrlOpener.h"

namespace kiv::workbench {

ConversationViews* ConversationViews::create(QQmlEngine*, QJSEngine*)
{
    return new ConversationViews;
}

QString ConversationViews::stamp(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    return TranscriptTimeFormatter::current().format(date, QDateTime::currentDateTime());
}

QString ConversationViews::openLink(const QString& url)
{
    // A refused link returns an empty text, like a successful one, and leaves an earlier notice
    // standing.
    if (!isOpenableLink(url.toStdString()))
        return {};
    auto opened = appkit::UrlOpener::openInBrowser(url.toStdString());
    QString notice = opened ? QString() : QString::fromStdString(opened.error().message);
    // A link that opens clears the previous notice; repeating the same failure doesn't signal
    // again.
    if (notice != m_linkNotice) {
        m_linkNotice = notice;
        Q_EMIT linkNoticeChanged();
    }
    return notice;
}

double ConversationViews::meterBarHeight(double level, double height) const
{
    // The qualification is needed: the member hides the free function of the same name, and an
    // unqualified call would recurse.
    return workbench::meterBarHeight(level, height);
}

QString ConversationViews::thumbSymbol(const QString& kind) const
{
    // A kind name that isn't recognised gets the symbol for other attachments.
    auto parsed = chat::attachmentKind(kind.toStdString()).value_or(chat::Attachment::Kind::other);
    auto symbol = workbench::thumbSymbol(parsed);
    return QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size()));
}

} // namespace kiv::workbench

#include "moc_ConversationViews.cpp"
