/*
 * Joins a page's posted messages to one receiver in the program. The page script carries the
 * channel client together with the handlers, and what they send arrives in post().
 */
#include "PagePostBox.h"

#include "PreviewMessages.h"

#include "KivBase/KIVLog.h"

#include <QFile>

namespace kiv::webdesigner::views {

namespace {

// The web channel's own page client, as the channel library ships it.
constexpr auto kChannelClient = ":/qtwebchannel/qwebchannel.js";
// Used both as this object's name and inside the page script; the two must agree for the page to
// find the object.
constexpr std::string_view kObjectName = "kivPostBox";

} // namespace

PagePostBox::PagePostBox(Receiver receiver, QObject* parent)
    : QObject(parent)
    , m_receiver(std::move(receiver))
{
    setObjectName(QString::fromUtf8(kObjectName.data(), static_cast<qsizetype>(kObjectName.size())));
}

QString PagePostBox::pageScript(const std::vector<std::string_view>& names)
{
    QFile client(QString::fromLatin1(kChannelClient));
    if (!client.open(QIODevice::ReadOnly)) {
        base::KIVLog::info("[WebDesigner] web channel client missing: pages cannot post messages", "");
        return {};
    }
    return QString::fromStdString(messageHandlersScript(client.readAll().toStdString(), kObjectName, names));
}

void PagePostBox::post(const QString& name, const QString& body, bool mainFrame)
{
    // Without a receiver the message is dropped.
    if (m_receiver)
        m_receiver(name.toStdString(), body.toStdString(), mainFrame);
}

} // namespace kiv::webdesigner::views
