/*
 * Offers the dock settings to QML as properties that share one notify signal, so a change to one
 * makes bindings read the others again, including the derived ones. The four numbers are addressed
 * by a private Key and share one read path and one write path; the boolean switch is handled
 * apart.
 */
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::defaults {
// A forward declaration is enough, as only a reference is held here.
class UserDefaults;
}

namespace kiv::webdesigner::views {

// The dock card's five settings of the whole program, written at once on
// every change; after each change `changed` runs with the selected
// project, if any, so its showroom takes the new dock.
class DockSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool magnify READ magnify WRITE setMagnify NOTIFY settingsChanged)
    Q_PROPERTY(double minSize READ minSize WRITE setMinSize NOTIFY settingsChanged)
    Q_PROPERTY(double maxSize READ maxSize WRITE setMaxSize NOTIFY settingsChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY settingsChanged)
    Q_PROPERTY(double dockWidth READ dockWidth WRITE setDockWidth NOTIFY settingsChanged)
    Q_PROPERTY(double maxLowerBound READ maxLowerBound NOTIFY settingsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY settingsChanged)

public:
    // These four stand in when no usable number is stored, and reset writes them back.
    static constexpr double kDefaultMin = 33;
    static constexpr double kDefaultMax = 132;
    static constexpr double kDefaultSpacing = 8;
    static constexpr double kDefaultWidth = 0;

    // settings is kept by reference and must outlive the model. Either function may be empty; both
    // are called directly from within the setters and reset.
    DockSettingsModel(defaults::UserDefaults& settings, std::function<std::optional<std::string>()> selectedProject,
        std::function<void(const std::string& projectID)> changed, QObject* parent = nullptr);

    bool magnify() const;
    double minSize() const { return number(Key::minSize); }
    double maxSize() const { return number(Key::maxSize); }
    double spacing() const { return number(Key::spacing); }
    double dockWidth() const { return number(Key::width); }
    // Worked out from minSize at each read and not stored, so it moves with the minimum.
    double maxLowerBound() const;
    QString summary() const;

    void setMagnify(bool on);
    // Raises the stored maximum too when the new minimum exceeds it.
    void setMinSize(double value);
    void setMaxSize(double value);
    void setSpacing(double value);
    void setDockWidth(double value);
    // The four sizes back to their defaults; the switch stays.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void settingsChanged();

private:
    // A new Key needs its own case in settingOf, or it would share the width's stored value.
    enum class Key { minSize, maxSize, spacing, width };
    struct Setting {
        // A view only: the text behind it must outlive the Setting.
        std::string_view key;
        double fallback;
    };
    static Setting settingOf(Key key);
    double number(Key key) const;
    void store(Key key, double value);
    // Call it after the writes, because listeners read the stored values back.
    void announce();

    defaults::UserDefaults& m_settings;
    std::function<std::optional<std::string>()> m_selectedProject;
    std::function<void(const std::string&)> m_changed;
};

} // namespace kiv::webdesigner::views
