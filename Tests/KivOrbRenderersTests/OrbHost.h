#pragma once

// An orb on a window of its own, shown on the test's display, on a clock the
// test steps.

#include "KivOrbRenderers/OrbFrame.h"
#include "KivOrbRenderers/OrbRendererItem.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kiv::orbs::test {

// A clock the test steps, starting at an ordinary moment of 2026.
struct SteppedClock {
    double seconds { 788918400.0 };
    bool reduceMotion { false };

    void install()
    {
        OrbEnvironment::install([this] { return seconds; }, [this] { return reduceMotion; });
    }
    ~SteppedClock() { OrbEnvironment::install({}, {}); }
};

template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 10000)
{
    return QTest::qWaitFor(done, milliseconds);
}

class OrbHost {
public:
    // `properties` are QML bindings of the orb, such as `isActive: false`;
    // it fills the window unless they place it otherwise.
    explicit OrbHost(const QString& renderer, const QString& properties = QStringLiteral("anchors.fill: parent"), QSize size = { 200, 200 })
    {
        m_engine.addImportPath(QStringLiteral(KIV_QML_IMPORT_DIR));
        QQmlComponent component(&m_engine);
        auto source = QStringLiteral("import QtQuick\nimport QtQuick.Window\nimport Kiv.OrbRenderers\n"
                                     "Window { width: %1; height: %2; color: \"black\"; visible: true\n"
                                     "  OrbCanvas { objectName: \"orb\"; renderer: \"%3\"; %4 }\n}\n")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(renderer, properties);
        component.setData(source.toUtf8(), QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), 60000));
        orb = m_window->findChild<OrbRendererItem*>(QStringLiteral("orb"));
        if (orb)
            QObject::connect(orb, &OrbRendererItem::frameDrawn, orb, [this] { m_frames.push_back(orb->figures()); });
    }

    QQuickWindow& window() { return *m_window; }
    QVariant figure(const char* name) const { return orb->figures().value(QString::fromLatin1(name)); }
    double number(const char* name) const { return figure(name).toDouble(); }

    // Waits until the orb has drawn `frames` more frames than now.
    bool drawsFrames(int frames = 1)
    {
        auto target = orb->frameCount() + frames;
        return waitFor([&] { return orb->frameCount() >= target; });
    }

    // The figures of the next frame drawn from now on.
    QVariantMap nextFrame()
    {
        auto seen = m_frames.size();
        if (!waitFor([&] { return m_frames.size() > seen; }))
            return {};
        return m_frames[seen];
    }
    // The figures of every frame drawn so far, the first first.
    const std::vector<QVariantMap>& frames() const { return m_frames; }

    // The window's pixels as they are on screen now.
    QImage grab() { return m_window->grabWindow(); }

    OrbRendererItem* orb { nullptr };

private:
    std::vector<QVariantMap> m_frames;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

inline QString screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(KIV_SCREENSHOT_DIR));
    return QStringLiteral(KIV_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

// How many pixels differ between two pictures of one size.
inline int differingPixels(const QImage& left, const QImage& right)
{
    if (left.size() != right.size())
        return left.width() * left.height();
    auto a = left.convertToFormat(QImage::Format_ARGB32);
    auto b = right.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

inline int paintedPixels(const QImage& image)
{
    auto argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 && (argb.pixel(x, y) & 0xffffff) != 0;
    return count;
}

} // namespace kiv::orbs::test
