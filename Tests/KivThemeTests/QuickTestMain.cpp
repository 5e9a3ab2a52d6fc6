#include "KivTheme/OrbRendererRegistry.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Makes the build's QML modules importable, tells the tests where
// screenshots go, and installs a probe as the nebula and pulse renderers.
class QuickTestSetup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), QStringLiteral(KIV_SCREENSHOT_DIR));
        auto probe = QUrl::fromLocalFile(QStringLiteral(QUICK_TEST_SOURCE_DIR "/OrbRendererProbe.qml"));
        for (const auto* name : { "NebulaOrbRenderer", "PulseOrbRenderer" })
            kiv::theme::OrbRendererRegistry::shared().add(QString::fromLatin1(name), { probe, {} });
    }
};

QUICK_TEST_MAIN_WITH_SETUP(KivThemeQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
