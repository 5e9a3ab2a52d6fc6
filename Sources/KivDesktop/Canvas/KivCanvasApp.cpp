/*
 * Makes views of the canvas page, handing each the same store and theme objects, which the app
 * points to through QPointer but does not own.
 */
#include "KivDesktop/Canvas/KivCanvasApp.h"

#include <QVariant>

namespace kiv::desktop {

KivCanvas::KivCanvas(QObject& store, QObject& theme)
    : m_store(&store)
    , m_theme(&theme)
{
}

std::unique_ptr<AppView> KivCanvas::makeView() const
{
    return std::make_unique<AppView>(QUrl(QString::fromLatin1(kViewSource)),
        QVariantMap { { QStringLiteral("store"), QVariant::fromValue<QObject*>(m_store.data()) },
            { QStringLiteral("theme"), QVariant::fromValue<QObject*>(m_theme.data()) } });
}

} // namespace kiv::desktop
