// A stand-in GeoClue for the device location's tests: the
// org.freedesktop.GeoClue2 Manager, Client and Location objects on the bus
// at --address, so Qt's own geoclue2 plugin talks to it. Start sends every
// --fix latitude,longitude given, one after the other; "ready", each Start
// and each Stop are written as lines to the --log file.
//
// KivFakeGeoClue --address unix:path=... --log file --fix 48.8566,2.3522 [--fix ...]

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lines go to standard output until --log names a file that can be opened, and stay there if the
// opening fails.
std::FILE* logFile = stdout;

void say(const QString& line)
{
    std::fprintf(logFile, "%s\n", line.toUtf8().constData());
    // The test reads the file while this process is still running. Without the flush, lines would
    // sit in the buffer and the wait for "ready" would time out.
    std::fflush(logFile);
}

// One object per fix, with the properties a client reads after it is told of the new path.
// Latitude and longitude come from the fix; the rest are constants.
class GeoClueLocation final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Location")
    Q_PROPERTY(double Latitude READ latitude)
    Q_PROPERTY(double Longitude READ longitude)
    Q_PROPERTY(double Accuracy READ accuracy)
    Q_PROPERTY(double Altitude READ altitude)
    Q_PROPERTY(double Speed READ speed)
    Q_PROPERTY(double Heading READ heading)
    Q_PROPERTY(QString Description READ description)

public:
    GeoClueLocation(double latitude, double longitude)
        : m_latitude(latitude)
        , m_longitude(longitude)
    {
    }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double accuracy() const { return 800; }
    double altitude() const { return -1.7976931348623157e308; }
    double speed() const { return -1; }
    double heading() const { return -1; }
    QString description() const { return {}; }

private:
    double m_latitude;
    double m_longitude;
};

// Answers Start with every fix it was given, one after the other.
class GeoClueClient final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Client")
    Q_PROPERTY(QDBusObjectPath Location READ location)
    Q_PROPERTY(uint DistanceThreshold READ distanceThreshold WRITE setDistanceThreshold)
    Q_PROPERTY(uint TimeThreshold READ timeThreshold WRITE setTimeThreshold)
    Q_PROPERTY(QString DesktopId READ desktopId WRITE setDesktopId)
    Q_PROPERTY(uint RequestedAccuracyLevel READ requestedAccuracyLevel WRITE setRequestedAccuracyLevel)
    Q_PROPERTY(bool Active READ active)

public:
    GeoClueClient(QDBusConnection bus, std::vector<std::pair<double, double>> fixes)
        : m_bus(std::move(bus))
        , m_fixes(std::move(fixes))
    {
    }
    // Shared by the manager, which hands this path out, and by main, which registers the client
    // under it, so the two can't drift apart.
    static constexpr const char* kPath = "/org/freedesktop/GeoClue2/Client/1";

    QDBusObjectPath location() const { return m_location; }
    uint distanceThreshold() const { return 0; }
    // The property has to be writable for a client that sets it, but the value is dropped and
    // reading it goes on giving 0. The time threshold works the same way.
    void setDistanceThreshold(uint) { }
    uint timeThreshold() const { return 0; }
    void setTimeThreshold(uint) { }
    QString desktopId() const { return m_desktopId; }
    // Unlike the thresholds, the desktop id and the accuracy level are kept, because Start logs
    // them and the test checks what the client wrote.
    void setDesktopId(const QString& id) { m_desktopId = id; }
    uint requestedAccuracyLevel() const { return m_accuracy; }
    void setRequestedAccuracyLevel(uint level) { m_accuracy = level; }
    bool active() const { return m_active; }


public Q_SLOTS:
    // Slots are exported under their C++ names, so the capital letter is part of the D-Bus
    // method's name. All the fixes go out within this one call.
    void Start()
    {
        say(QStringLiteral("start desktop=%1 accuracy=%2").arg(m_desktopId).arg(m_accuracy));
        m_active = true;
        for (auto [latitude, longitude] : m_fixes) {
            // The counter runs on across calls, so each fix gets a path not used before: the first
            // ends in /Location/1, the second in /Location/2.
            auto path = QStringLiteral("%1/Location/%2").arg(QString::fromLatin1(kPath)).arg(++m_sent);
            // The registered object must stay at its address and stay alive while clients may read
            // it. Holding it through a pointer keeps it in place when the vector grows.
            m_locations.push_back(std::make_unique<GeoClueLocation>(latitude, longitude));
            // Registered before the signal goes out, so a client that reads the new path at once
            // finds an object there.
            m_bus.registerObject(path, m_locations.back().get(), QDBusConnection::ExportAllProperties);
            // Before the first fix there is no old location, and an empty string is no valid
            // object path on D-Bus, so "/" is sent instead. Later fixes give the path of the one
            // before.
            auto old = m_location.path().isEmpty() ? QDBusObjectPath(QStringLiteral("/")) : m_location;
            // Set before the signal, so a client that reads the Location property on hearing it
            // gets the same path.
            m_location = QDBusObjectPath(path);
            Q_EMIT LocationUpdated(old, m_location);
        }
    }
    // Logs the line the test waits for. Locations already sent stay registered.
    void Stop()
    {
        say(QStringLiteral("stop"));
        m_active = false;
    }

Q_SIGNALS:
    void LocationUpdated(const QDBusObjectPath& oldPath, const QDBusObjectPath& newPath);

private:
    QDBusConnection m_bus;
    std::vector<std::pair<double, double>> m_fixes;
    std::vector<std::unique_ptr<GeoClueLocation>> m_locations;
    int m_sent { 0 };
    QDBusObjectPath m_location;
    QString m_desktopId;
    uint m_accuracy { 0 };
    bool m_active { false };
};

// The entry point for a client: it hands out the path of the single client object. Creating one
// gives that same path and deleting does nothing, so the client object lasts for the whole run.
class GeoClueManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Manager")
    Q_PROPERTY(bool InUse READ inUse)
    Q_PROPERTY(uint AvailableAccuracyLevel READ availableAccuracyLevel)

public:
    bool inUse() const { return true; }
    uint availableAccuracyLevel() const { return 8; }

public Q_SLOTS:
    QDBusObjectPath GetClient() { return QDBusObjectPath(QString::fromLatin1(GeoClueClient::kPath)); }
    QDBusObjectPath CreateClient() { return GetClient(); }
    void DeleteClient(const QDBusObjectPath&) { }
};

} // namespace

// Reads the options, connects to the given bus, exports the two fixed objects, takes the service
// name and then serves calls until it is ended. A failed connection or a name it can't own ends it
// with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString address;
    std::vector<std::pair<double, double>> fixes;
    auto arguments = app.arguments();
    // Options are read as pairs of name and value, so a lone argument at the end is ignored and an
    // unknown name is skipped along with its value.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--address"))
            address = arguments[i + 1];
        if (arguments[i] == QLatin1String("--log"))
            if (auto* file = std::fopen(arguments[i + 1].toLocal8Bit().constData(), "a"))
                logFile = file;
        if (arguments[i] == QLatin1String("--fix")) {
            auto parts = arguments[i + 1].split(u',');
            if (parts.size() == 2)
                fixes.emplace_back(parts[0].toDouble(), parts[1].toDouble());
        }
    }
    auto bus = QDBusConnection::connectToBus(address, QStringLiteral("geoclue"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "KivFakeGeoClue: cannot connect to %s\n", address.toUtf8().constData());
        return 1;
    }
    GeoClueManager manager;
    GeoClueClient client(bus, std::move(fixes));
    // Both objects are in place before the service name is taken, so a client that sees the name
    // appear can't call an object that is still missing.
    bus.registerObject(QStringLiteral("/org/freedesktop/GeoClue2/Manager"), &manager, QDBusConnection::ExportAllContents);
    bus.registerObject(QString::fromLatin1(GeoClueClient::kPath), &client, QDBusConnection::ExportAllContents);
    if (!bus.registerService(QStringLiteral("org.freedesktop.GeoClue2"))) {
        std::fprintf(stderr, "KivFakeGeoClue: cannot own org.freedesktop.GeoClue2\n");
        return 1;
    }
    // Written last, as the test takes it to mean that calls will be answered.
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "FakeGeoClue.moc"
