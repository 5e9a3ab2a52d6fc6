#include "KivTheme/OrbRendererRegistry.h"

#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Makes the build's QML modules importable, tells the tests where
// screenshots go, installs a probe as the nebula and pulse renderers, and a
// firefly renderer whose still frame cannot be drawn.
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
        kiv::theme::OrbRendererRegistry::shared().add(QStringLiteral("FireflyOrbRenderer"),
            { probe, [](const kiv::theme::OrbSnapshotRequest&) -> std::optional<QImage> { return std::nullopt; } });
    }
};

QUICK_TEST_MAIN_WITH_SETUP(KivThemeQuickTests, QuickTestSetup)

#include "QuickTestMain.moc"
