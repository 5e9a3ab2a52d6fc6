#include "KivWorkbench/ConversationViews.h"

#include "KivWorkbench/AttachmentViewRules.h"
#include "KivWorkbench/TranscriptMarkdown.h"
#include "KivWorkbench/TranscriptTimeFormatter.h"

#include <QDesktopServices>
#include <QUrl>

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

bool ConversationViews::openLink(const QString& url) const
{
    if (!isOpenableLink(url.toStdString()))
        return false;
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

double ConversationViews::meterBarHeight(double level, double height) const
{
    return workbench::meterBarHeight(level, height);
}

QString ConversationViews::thumbSymbol(const QString& kind) const
{
    auto parsed = chat::attachmentKind(kind.toStdString()).value_or(chat::Attachment::Kind::other);
    auto symbol = workbench::thumbSymbol(parsed);
    return QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size()));
}

} // namespace kiv::workbench

#include "moc_ConversationViews.cpp"
