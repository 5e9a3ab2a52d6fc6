#pragma once

#include "KivBase/Scheduler.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::desktop::forging {

class CodeCloud;

// The code cloud drawn: the ambient field and the written lines floating in
// perspective, slowly turning, at most 30 frames a second; a drag turns it.
// Each line's depth shows as its opacity and scale (no blur). It makes its
// cloud when it is given the forging view and drops it when it goes, so
// every forge starts from an empty cloud.
class CodeCloudItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* forging READ forging WRITE setForging NOTIFY forgingChanged)
    Q_PROPERTY(QString stageChip READ stageChip NOTIFY cloudChanged)
    Q_PROPERTY(QString readout READ readout NOTIFY readoutChanged)
    Q_PROPERTY(QString tooltip READ tooltip CONSTANT)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY cloudChanged)
    // The backdrop's tint toward the last batch's colour.
    Q_PROPERTY(QColor tint READ tint NOTIFY cloudChanged)

public:
    static constexpr int kFrameInterval = 1000 / 30;
    static constexpr int kReadoutInterval = 250;
    static constexpr std::size_t kMaxDrawnLines = 1200;

    explicit CodeCloudItem(QQuickItem* parent = nullptr);
    ~CodeCloudItem() override;

    QObject* forging() const { return m_forging; }
    void setForging(QObject* forging);
    QString stageChip() const;
    QString readout() const;
    QString tooltip() const;
    int lineCount() const;
    QColor tint() const;

    Q_INVOKABLE void drag(double translationX, double translationY);
    Q_INVOKABLE void endDrag();

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void forgingChanged();
    void cloudChanged();
    void readoutChanged();

private:
    void paintVignette(QPainter* painter, Clock::TimePoint now) const;

    QObject* m_forging { nullptr };
    std::unique_ptr<CodeCloud> m_cloud;
    std::optional<std::pair<double, double>> m_dragStart;
    QTimer m_frames;
    QTimer m_readout;
};

} // namespace kiv::desktop::forging
