/*
 * Fills vertex and index buffers for a textured sphere, a lattice of lines and a line through
 * given points. A setter stores its value, announces it and then rebuilds the whole geometry;
 * nothing is patched in place. The sphere and the lattice build themselves at construction, while
 * the line stays without data until its points are set. The two line shapes share one upload
 * helper, and the sphere uploads its own buffers because its vertices also carry normals and
 * texture coordinates.
 */
#include "GlobeGeometry.h"

#include "KivWorldCore/GlobeMaths.h"

#include <QVector3D>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace kiv::world {

namespace {

// Three floats of position, three of normal and two of texture coordinates; the order written and
// the attribute offsets in rebuild() must agree with this.
constexpr int kFloatsPerSphereVertex = 8;

void append(QByteArray& bytes, const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size)); }

// Makes `geometry` the line segments joining the pairs of `indices` over
// the points of `vertices` (three floats a point), within `radius` of the
// centre.
void setLines(QQuick3DGeometry& geometry, const std::vector<float>& vertices, const std::vector<quint32>& indices, float radius)
{
    using Attribute = QQuick3DGeometry::Attribute;
    QByteArray vertexBytes;
    append(vertexBytes, vertices.data(), vertices.size() * sizeof(float));
    QByteArray indexBytes;
    append(indexBytes, indices.data(), indices.size() * sizeof(quint32));
    // Attributes add up across calls, so those of the previous build must go before new ones are
    // added.
    geometry.clear();
    geometry.setStride(3 * sizeof(float));
    geometry.setVertexData(vertexBytes);
    geometry.setIndexData(indexBytes);
    geometry.setPrimitiveType(QQuick3DGeometry::PrimitiveType::Lines);
    geometry.addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    geometry.addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    // The box is a cube around the centre, which encloses every point no farther out than the
    // radius.
    geometry.setBounds(QVector3D(-radius, -radius, -radius), QVector3D(radius, radius, radius));
}

// Takes `value` into `field`; true when that changed it.
template <typename Value>
bool changes(Value& field, Value value)
{
    if (value == field)
        return false;
    field = value;
    return true;
}

} // namespace

SphereGeometry::SphereGeometry(QQuick3DObject* parent)
    : QQuick3DGeometry(parent)
{
    rebuild();
}

void SphereGeometry::setRadius(double radius)
{
    if (!changes(m_radius, radius))
        return;
    Q_EMIT radiusChanged();
    rebuild();
}

void SphereGeometry::setSegments(int segments)
{
    // The range is tested first so that a refused count never reaches the field; below 3 the old
    // value stays and no signal is sent.
    if (segments < 3 || !changes(m_segments, segments))
        return;
    Q_EMIT segmentsChanged();
    rebuild();
}

// Lays out a grid of (segments + 1) by (segments + 1) vertices, so 32 segments give 1089 vertices
// and 6144 indices. The last column repeats the positions of the first but has u = 1 instead of 0;
// sharing those vertices would squeeze the whole map backwards into the final column.
void SphereGeometry::rebuild()
{
    constexpr double pi = std::numbers::pi;
    const int rings = m_segments;
    const int columns = m_segments;
    std::vector<float> vertices;
    vertices.reserve(static_cast<std::size_t>((rings + 1) * (columns + 1) * kFloatsPerSphereVertex));
    for (int i = 0; i <= rings; ++i) {
        double v = static_cast<double>(i) / rings;
        double phi = pi / 2 - v * pi;
        for (int j = 0; j <= columns; ++j) {
            double u = static_cast<double>(j) / columns;
            // The middle of the map, u = 0.5, gives longitude 0 and faces +z; a quarter turn east
            // faces +x.
            double lambda = u * 2 * pi - pi;
            float nx = static_cast<float>(std::cos(phi) * std::sin(lambda));
            float ny = static_cast<float>(std::sin(phi));
            float nz = static_cast<float>(std::cos(phi) * std::cos(lambda));
            auto r = static_cast<float>(m_radius);
            // On a unit sphere the normal is the position itself, so the position is just the
            // normal times the radius.
            vertices.insert(vertices.end(), { nx * r, ny * r, nz * r, nx, ny, nz, static_cast<float>(u), static_cast<float>(v) });
        }
    }
    std::vector<quint32> indices;
    auto at = [columns](int i, int j) { return static_cast<quint32>(i * (columns + 1) + j); };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < columns; ++j) {
            // Seen from outside, a is the upper left corner of a cell, b the lower left, c the
            // upper right and d the lower right. Both triangles run counter-clockwise, which makes
            // the outside the front face; swapping two indices would turn them inwards.
            auto a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            indices.insert(indices.end(), { a, b, c, b, d, c });
        }
    QByteArray vertexBytes;
    append(vertexBytes, vertices.data(), vertices.size() * sizeof(float));
    QByteArray indexBytes;
    append(indexBytes, indices.data(), indices.size() * sizeof(quint32));
    clear();
    setStride(kFloatsPerSphereVertex * sizeof(float));
    setVertexData(vertexBytes);
    setIndexData(indexBytes);
    setPrimitiveType(PrimitiveType::Triangles);
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    // Offsets are in bytes from the start of a vertex: the normal at 12, the texture coordinates
    // at 24.
    addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::TexCoord0Semantic, 6 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
    auto r = static_cast<float>(m_radius);
    setBounds(QVector3D(-r, -r, -r), QVector3D(r, r, r));
    update();
}

LatticeGeometry::LatticeGeometry(QQuick3DObject* parent)
    : QQuick3DGeometry(parent)
{
    rebuild();
}

void LatticeGeometry::setSubdivisions(int subdivisions)
{
    if (!changes(m_subdivisions, subdivisions))
        return;
    Q_EMIT subdivisionsChanged();
    rebuild();
}

void LatticeGeometry::setRadius(double radius)
{
    if (!changes(m_radius, radius))
        return;
    Q_EMIT radiusChanged();
    rebuild();
}

void LatticeGeometry::rebuild()
{
    auto lattice = geodesicLattice(m_subdivisions, m_radius);
    std::vector<float> vertices;
    for (const auto& v : lattice.vertices)
        vertices.insert(vertices.end(), { static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z) });
    std::vector<quint32> indices;
    for (const auto& [a, b] : lattice.edges)
        indices.insert(indices.end(), { a, b });
    setLines(*this, vertices, indices, static_cast<float>(m_radius));
    // The counts are stored before built() is emitted, so its listeners read the new ones.
    m_vertexCount = static_cast<int>(lattice.vertices.size());
    m_lineCount = static_cast<int>(lattice.edges.size());
    update();
    Q_EMIT built();
}

LineStripGeometry::LineStripGeometry(QQuick3DObject* parent)
    : QQuick3DGeometry(parent)
{
}

void LineStripGeometry::setPoints(const QVariantList& points)
{
    // There is no comparison with the old list, so each assignment rebuilds, even with equal
    // points.
    m_points = points;
    Q_EMIT pointsChanged();
    rebuild();
}

void LineStripGeometry::rebuild()
{
    std::vector<float> vertices;
    float extent = 0;
    for (const auto& value : m_points) {
        // A value that does not convert to a vector becomes the origin and still takes its place
        // in the line.
        auto point = value.value<QVector3D>();
        vertices.insert(vertices.end(), { point.x(), point.y(), point.z() });
        extent = std::max(extent, point.length());
    }
    std::vector<quint32> indices;
    // Adding to j rather than subtracting from the unsigned size keeps an empty list from wrapping
    // round. Four points give the pairs 0-1, 1-2 and 2-3; one point gives none.
    for (std::size_t j = 0; j + 1 < static_cast<std::size_t>(m_points.size()); ++j)
        indices.insert(indices.end(), { static_cast<quint32>(j), static_cast<quint32>(j + 1) });
    setLines(*this, vertices, indices, extent);
    update();
}

} // namespace kiv::world
