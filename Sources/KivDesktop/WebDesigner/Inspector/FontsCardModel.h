#pragma once

#include <QAbstractListModel>
#include <QObject>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner {
class WebDesignerStore;
}

namespace kiv::webdesigner::views {

class WebDesignerWindowModel;

// One font picker's choices: the family stored, and what the picker shows
// ("Default" for the empty family).
class FontChoiceListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { FamilyRole = Qt::UserRole + 1, LabelRole };
    FontChoiceListModel(std::vector<std::string_view> families, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The row of `family`, or -1 for one outside the list.
    Q_INVOKABLE int rowOf(const QString& family) const;

private:
    std::vector<std::string_view> m_families;
};

// The Fonts card: copies of the selected project's body and heading
// families, filled again only when another project is selected, and saved
// (both families, nothing else of the record) on every pick.
class FontsCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasProject READ hasProject NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
    Q_PROPERTY(QString heading READ heading WRITE setHeading NOTIFY changed)
    Q_PROPERTY(QObject* bodyFonts READ bodyFonts CONSTANT)
    Q_PROPERTY(QObject* headingFonts READ headingFonts CONSTANT)

public:
    FontsCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent = nullptr);

    bool hasProject() const { return m_syncedID.has_value(); }
    QString body() const { return QString::fromStdString(m_body); }
    QString heading() const { return QString::fromStdString(m_heading); }
    void setBody(const QString& family);
    void setHeading(const QString& family);
    QObject* bodyFonts() { return &m_bodyFonts; }
    QObject* headingFonts() { return &m_headingFonts; }

Q_SIGNALS:
    void changed();

private:
    void sync();
    void commit();

    WebDesignerWindowModel& m_window;
    WebDesignerStore& m_store;
    FontChoiceListModel m_bodyFonts;
    FontChoiceListModel m_headingFonts;
    std::optional<std::string> m_syncedID;
    std::string m_body;
    std::string m_heading;
};

} // namespace kiv::webdesigner::views
