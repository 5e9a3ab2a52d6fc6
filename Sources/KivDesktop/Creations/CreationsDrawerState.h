#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kiv::desktop {

class CreationsModel;

// The creations drawer's own state beside the list: the grip's drag, the
// caption of the tile under the pointer and the tag dialog's item. One per
// drawer view; main thread only.
class CreationsDrawerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString hoveredID READ hoveredID NOTIFY hoveredChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY hoveredChanged)
    Q_PROPERTY(QString taggingID READ taggingID NOTIFY taggingChanged)
    Q_PROPERTY(QString taggingTitle READ taggingTitle NOTIFY taggingChanged)

public:
    static constexpr double kMaxDrawerHeight = 260;
    static constexpr double kDefaultOpenHeight = 110;
    // A grip gesture that travels no further than this is a click.
    static constexpr double kClickTravel = 3;

    using QObject::QObject;

    QObject* model() const;
    void setModel(QObject* model);
    QString hoveredID() const { return m_hoveredID; }
    // The hovered tile's title, or one space, so the line keeps its height.
    QString caption() const { return m_hoveredID.isEmpty() ? QStringLiteral(" ") : m_hoveredTitle; }
    QString taggingID() const { return m_taggingID; }
    QString taggingTitle() const { return m_taggingTitle; }

    // A grip drag moved by `translation` points (down opens).
    Q_INVOKABLE void gripChanged(double translation);
    // The grip gesture ended; a short one was a click. True for a click, whose
    // toggle the view animates.
    Q_INVOKABLE bool gripEnded(double translation);
    Q_INVOKABLE void toggle();

    // A tile's pointer entered or left; a late exit of the tile left does
    // not clear the caption of the tile entered.
    Q_INVOKABLE void hoverChanged(const QString& id, const QString& title, bool hovering);

    Q_INVOKABLE void beginTagging(const QString& id, const QString& title);
    // The comma-separated, trimmed, non-blank pieces of `input` for the item; closes the dialog.
    Q_INVOKABLE void commitTags(const QString& input);
    Q_INVOKABLE void cancelTagging();
    // The pieces of `input` between commas, trimmed, blank ones dropped, in order.
    static QStringList tagsOf(const QString& input);

Q_SIGNALS:
    void modelChanged();
    void hoveredChanged();
    void taggingChanged();

private:
    CreationsModel* m_model { nullptr };
    std::optional<double> m_dragStartHeight;
    QString m_hoveredID;
    QString m_hoveredTitle;
    QString m_taggingID;
    QString m_taggingTitle;
};

} // namespace kiv::desktop
