#pragma once

#include <QObject>
#include <QString>

namespace kiv::desktop {

// The text being typed in the walkie-talkie's field. It lives with the
// controller, so it survives the view being rebuilt for another session.
class WalkieTalkieInputStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString& text);

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
};

} // namespace kiv::desktop
