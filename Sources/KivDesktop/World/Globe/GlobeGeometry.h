#pragma once

#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DGeometry>

namespace kiv::world {

// A UV sphere whose texture coordinates follow the globe's convention
// (u west to east from -180°, v from the north pole down), so a marker
// placed by latitude and longitude lands on the same point of the map.
class SphereGeometry : public QQuick3DGeometry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(int segments READ segments WRITE setSegments NOTIFY segmentsChanged)

public:
    explicit SphereGeometry(QQuick3DObject* parent = nullptr);

    double radius() const { return m_radius; }
    void setRadius(double radius);
    int segments() const { return m_segments; }
    void setSegments(int segments);

Q_SIGNALS:
    void radiusChanged();
    void segmentsChanged();

private:
    void rebuild();

    double m_radius { 1 };
    int m_segments { 32 };
};

// The geodesic lattice's edges as line primitives.
class LatticeGeometry : public QQuick3DGeometry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int subdivisions READ subdivisions WRITE setSubdivisions NOTIFY subdivisionsChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(int vertexCount READ vertexCount NOTIFY built)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY built)

public:
    explicit LatticeGeometry(QQuick3DObject* parent = nullptr);

    int subdivisions() const { return m_subdivisions; }
    void setSubdivisions(int subdivisions);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    int vertexCount() const { return m_vertexCount; }
    int lineCount() const { return m_lineCount; }

Q_SIGNALS:
    void subdivisionsChanged();
    void radiusChanged();
    void built();

private:
    void rebuild();

    int m_subdivisions { 2 };
    double m_radius { 1 };
    int m_vertexCount { 0 };
    int m_lineCount { 0 };
};

// A line strip through the given points (vector3d values), drawn as
// segments between neighbours.
class LineStripGeometry : public QQuick3DGeometry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList points READ points WRITE setPoints NOTIFY pointsChanged)

public:
    explicit LineStripGeometry(QQuick3DObject* parent = nullptr);

    QVariantList points() const { return m_points; }
    void setPoints(const QVariantList& points);

Q_SIGNALS:
    void pointsChanged();

private:
    void rebuild();

    QVariantList m_points;
};

} // namespace kiv::world
