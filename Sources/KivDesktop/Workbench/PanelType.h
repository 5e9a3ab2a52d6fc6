#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string_view>

namespace kiv::workbench {

// The five kinds of the desktop state's active panel, by their stored name.
enum class PanelType {
    chats,
    notes,
    canvas,
    memory,
    logs,
};

std::optional<PanelType> panelTypeFrom(std::string_view rawValue);
std::string_view rawValue(PanelType panel);
std::string_view panelTitle(PanelType panel);
std::string_view panelSymbol(PanelType panel);

// The panel kinds for the overlay's QML (`PanelKinds`); an unknown name has
// an empty title and symbol.
class PanelKinds : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PanelKinds(QObject* parent = nullptr);

    Q_INVOKABLE QString title(const QString& rawValue) const;
    Q_INVOKABLE QString symbol(const QString& rawValue) const;
};

} // namespace kiv::workbench
