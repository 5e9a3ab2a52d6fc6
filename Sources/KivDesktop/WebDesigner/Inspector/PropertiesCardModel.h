#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>

namespace kiv::webdesigner {
class WebDesignerStore;
}

namespace kiv::webdesigner::views {

class WebDesignerWindowModel;

// The Properties card: copies of the selected project's page colours,
// filled again only when another project is selected and saved only on an
// explicit commit; the creation-background switch saves at once and the
// halftone scale once the slider has rested. Each save changes only its
// own field of the stored record.
class PropertiesCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY changed)
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString autoText READ autoText NOTIFY changed)
    Q_PROPERTY(QString backgroundError READ backgroundError NOTIFY changed)
    Q_PROPERTY(QString textError READ textError NOTIFY changed)
    Q_PROPERTY(bool ignoreCreationBackgrounds READ ignoreCreationBackgrounds WRITE setIgnoreCreationBackgrounds NOTIFY changed)
    Q_PROPERTY(bool hasHalftoneCards READ hasHalftoneCards NOTIFY changed)
    Q_PROPERTY(double halftoneScale READ halftoneScale WRITE setHalftoneScale NOTIFY changed)
    Q_PROPERTY(QString halftoneScaleText READ halftoneScaleText NOTIFY changed)

public:
    static constexpr auto kHalftoneQuiet = std::chrono::milliseconds(250);
    static constexpr std::string_view kNotAColour = "Not a CSS colour.";

    PropertiesCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent = nullptr);

    bool hasProject() const { return m_syncedID.has_value(); }
    QString background() const { return m_background; }
    QString text() const { return m_text; }
    // The typed copies; nothing is saved until a commit.
    void setBackground(const QString& typed);
    void setText(const QString& typed);
    QString autoText() const;
    QString backgroundError() const { return colourError(m_background); }
    QString textError() const { return colourError(m_text); }
    bool ignoreCreationBackgrounds() const { return m_ignoreBackgrounds; }
    void setIgnoreCreationBackgrounds(bool on);
    bool hasHalftoneCards() const { return m_hasHalftone; }
    double halftoneScale() const { return m_halftoneScale; }
    void setHalftoneScale(double scale);
    QString halftoneScaleText() const;

    Q_INVOKABLE void commitBackground();
    Q_INVOKABLE void commitText();
    // A swatch's or preview's colour: grey at 40 % for anything but a hex colour.
    Q_INVOKABLE static QColor swatchColor(const QString& text);
    Q_INVOKABLE static bool sameColour(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

Q_SIGNALS:
    void changed();

private:
    void sync();
    static QString colourError(const QString& typed);
    void saveHalftoneScale();

    WebDesignerWindowModel& m_window;
    WebDesignerStore& m_store;
    std::optional<std::string> m_syncedID;
    QString m_background;
    QString m_text;
    bool m_ignoreBackgrounds { false };
    bool m_hasHalftone { false };
    double m_halftoneScale { 1.0 };
    QTimer m_halftoneQuiet;
};

} // namespace kiv::webdesigner::views
