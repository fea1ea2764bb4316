#include "ModelMeshReader.h"

#include "ReadableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

namespace modelmesh {

const char kMagic[23] = {'K', 'a', 'y', 'd', 'a', 'r', 'a', ' ', 'F', 'B', 'X', ' ', 'B', 'i',
                         'n', 'a', 'r', 'y', ' ', ' ', '\0', '\x1a', '\0'};
constexpr qint64 kMaxInflated = (qint64(1) << 26) - 1;

bool take(FbxCursor& c, qint64 n, const char** out)
{
    if (c.error || n < 0 || c.pos < 0 || c.pos + n > c.data.size()) {
        c.error = true;
        return false;
    }
    *out = c.data.constData() + c.pos;
    c.pos += n;
    return true;
}

template <typename T>
T readLe(FbxCursor& c)
{
    const char* p = nullptr;
    if (!take(c, qint64(sizeof(T)), &p))
        return T(0);
    T v;
    std::memcpy(&v, p, sizeof(T)); // little-endian hosts only (x86-64, arm64)
    return v;
}

qint64 readHeaderField(FbxCursor& c)
{
    return c.wideHeaders ? qint64(readLe<quint64>(c) & 0x7FFFFFFFFFFFFFFFull) : qint64(readLe<quint32>(c));
}

int elementSize(char type)
{
    switch (type) {
    case 'b': return 1;
    case 'd': return 8;
    case 'f': return 4;
    case 'i': return 4;
    case 'l': return 8;
    default: return 0;
    }
}

FbxProperty readProperty(FbxCursor& c)
{
    FbxProperty p;
    p.type = readLe<char>(c);
    if (c.error)
        return p;
    switch (p.type) {
    case 'C': p.integer = readLe<quint8>(c); break;
    case 'Y': p.integer = readLe<qint16>(c); break;
    case 'I': p.integer = readLe<qint32>(c); break;
    case 'L': p.integer = readLe<qint64>(c); break;
    case 'F': p.real = readLe<float>(c); break;
    case 'D': p.real = readLe<double>(c); break;
    case 'S':
    case 'R': {
        const qint32 n = readLe<qint32>(c);
        const char* b = nullptr;
        if (!take(c, n, &b))
            break;
        if (p.type == 'R') {
            p.bytes = QByteArray(b, n);
        } else {
            const char* zero = static_cast<const char*>(std::memchr(b, 0, size_t(n)));
            p.text = QString::fromUtf8(b, zero ? int(zero - b) : n);
        }
        break;
    }
    case 'b':
    case 'd':
    case 'f':
    case 'i':
    case 'l': {
        const quint32 count = readLe<quint32>(c);
        const quint32 encoding = readLe<quint32>(c);
        const qint32 stored = readLe<qint32>(c);
        const char* b = nullptr;
        if (!take(c, stored, &b))
            break;
        p.arrayCount = int(std::min<quint32>(count, 0x7FFFFFFF));
        const qint64 expected = qint64(count) * elementSize(p.type);
        if (encoding == 0) {
            // Only whole elements, and no more than the count announces.
            p.bytes = QByteArray(b, int(std::min<qint64>(stored, expected)));
        } else if (encoding == 1 && expected >= 1 && expected <= kMaxInflated && stored > 0) {
            QByteArray out(int(expected), Qt::Uninitialized);
            uLongf length = uLongf(expected);
            if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(b),
                           uLong(stored))
                == Z_OK) {
                out.truncate(int(length));
                p.bytes = out;
            }
        }
        break;
    }
    default:
        break;
    }
    return p;
}

// Polygon rule: negative entries close a polygon; fan triangles.
void triangulate(const QVector<int>& indices, int base, QVector<ModelTriangle>& out)
{
    // An index past what an int holds once the base is added becomes -1,
    // which the broken-geometry pass drops.
    auto at = [base](qint64 v) {
        const qint64 i = v + base;
        return i > INT_MAX ? -1 : int(i);
    };
    QVector<qint64> poly;
    const int n = indices.size();
    for (int i = 0; i < n; ++i) {
        const qint64 v = indices.at(i);
        poly.append(v >= 0 ? v : -(v + 1));
        if (v < 0 || i == n - 1) {
            for (int k = 1; k + 1 < poly.size(); ++k)
                out.append({at(poly.at(0)), at(poly.at(k)), at(poly.at(k + 1))});
            poly.clear();
        }
    }
}

void appendPositions(const QVector<double>& values, ModelMesh& mesh)
{
    for (int i = 0; i + 2 < values.size(); i += 3)
        mesh.vertices.append({float(values.at(i)), float(values.at(i + 1)), float(values.at(i + 2))});
}

// Drops triangles that name a missing vertex or a vertex with a non-finite
// coordinate, and those vertices; the indices that stay are renumbered.
void dropBrokenGeometry(ModelMesh& mesh)
{
    const int n = mesh.vertices.size();
    QVector<int> remap(n, -1);
    QVector<ModelVertex> kept;
    kept.reserve(n);
    for (int i = 0; i < n; ++i) {
        const ModelVertex& v = mesh.vertices.at(i);
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) {
            remap[i] = kept.size();
            kept.append(v);
        }
    }
    QVector<ModelTriangle> tris;
    tris.reserve(mesh.triangles.size());
    auto ok = [&](int i) { return i >= 0 && i < n && remap.at(i) >= 0; };
    for (const ModelTriangle& t : qAsConst(mesh.triangles)) {
        if (ok(t.a) && ok(t.b) && ok(t.c))
            tris.append({remap.at(t.a), remap.at(t.b), remap.at(t.c)});
    }
    mesh.vertices = kept;
    mesh.triangles = tris;
}

void normalise(ModelMesh& mesh)
{
    if (mesh.vertices.isEmpty())
        return;
    float lo[3] = {mesh.vertices[0].x, mesh.vertices[0].y, mesh.vertices[0].z};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const ModelVertex& v : qAsConst(mesh.vertices)) {
        const float c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    double centre[3], factor[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = (double(lo[k]) + hi[k]) * 0.5;
        const double extent = double(hi[k]) - lo[k];
        factor[k] = extent > 1e-6 ? 2.0 / extent : 1.0;
    }
    for (ModelVertex& v : mesh.vertices) {
        v.x = float((v.x - centre[0]) * factor[0]);
        v.y = float((v.y - centre[1]) * factor[1]);
        v.z = float((v.z - centre[2]) * factor[2]);
    }
}

bool readObj(const QString& text, ModelMesh& mesh)
{
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (QStringRef line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("v "))) {
            const QVector<QStringRef> parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() >= 4)
                mesh.vertices.append({parts.at(1).toFloat(), parts.at(2).toFloat(), parts.at(3).toFloat()});
        } else if (line.startsWith(QLatin1String("f "))) {
            const QVector<QStringRef> parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QVector<int> idx;
            for (int i = 1; i < parts.size(); ++i) {
                const QStringRef p = parts.at(i);
                const int slash = p.indexOf(QLatin1Char('/'));
                const int n = (slash >= 0 ? p.left(slash) : p).toInt();
                idx.append(n > 0 ? n - 1 : n + mesh.vertices.size());
            }
            for (int k = 2; k < idx.size(); ++k)
                mesh.triangles.append({idx.at(0), idx.at(k - 1), idx.at(k)});
        }
    }
    return !mesh.vertices.isEmpty();
}

} // namespace modelmesh

FbxNode readFbxNode(FbxCursor& c, int depth)
{
    FbxNode node;
    node.endOffset = modelmesh::readHeaderField(c);
    const qint64 count = modelmesh::readHeaderField(c);
    const qint64 listLength = modelmesh::readHeaderField(c);
    const quint8 nameLength = modelmesh::readLe<quint8>(c);
    const char* name = nullptr;
    if (!c.error && modelmesh::take(c, nameLength, &name)) {
        const char* zero = static_cast<const char*>(std::memchr(name, 0, nameLength));
        node.name = QString::fromLatin1(name, zero ? int(zero - name) : nameLength);
    }
    const qint64 listStart = c.pos;
    for (qint64 i = 0; i < count && !c.error; ++i)
        node.properties.append(modelmesh::readProperty(c));
    if (!c.error && c.pos < listStart + listLength) {
        if (listStart + listLength > c.data.size())
            c.error = true;
        else
            c.pos = listStart + listLength;
    }
    if (depth != 64) {
        while (!c.error && c.pos >= 0 && c.pos < node.endOffset) {
            const qint64 before = c.pos;
            node.children.append(readFbxNode(c, depth + 1));
            if (c.pos <= before)
                break; // a record that does not move the position would repeat for ever
        }
    }
    return node;
}

void collectFbxGeometry(const FbxNode& node, ModelMesh& mesh)
{
    if (node.name == QLatin1String("Geometry")) {
        QVector<double> positions;
        QVector<int> indices;
        for (const FbxNode& child : node.children) {
            if (child.name == QLatin1String("Vertices")) {
                for (const FbxProperty& p : child.properties) {
                    if (p.type == 'd' && !p.bytes.isEmpty()) {
                        positions.resize(p.bytes.size() / 8);
                        std::memcpy(positions.data(), p.bytes.constData(), size_t(positions.size()) * 8);
                    }
                }
            } else if (child.name == QLatin1String("PolygonVertexIndex")) {
                for (const FbxProperty& p : child.properties) {
                    if (p.type == 'i' && !p.bytes.isEmpty()) {
                        indices.resize(p.bytes.size() / 4);
                        std::memcpy(indices.data(), p.bytes.constData(), size_t(indices.size()) * 4);
                    }
                }
            }
        }
        const int base = mesh.vertices.size();
        modelmesh::appendPositions(positions, mesh);
        modelmesh::triangulate(indices, base, mesh.triangles);
    }
    for (const FbxNode& child : node.children)
        collectFbxGeometry(child, mesh);
}

QVector<double> asciiFbxValues(const QString& text, const QString& key)
{
    QVector<double> out;
    const int at = text.indexOf(key);
    if (at < 0)
        return out;
    const int open = text.indexOf(QLatin1Char('{'), at + key.size());
    if (open < 0)
        return out;
    int close = text.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        close = text.size();
    int start = open + 1;
    const int a = text.indexOf(QLatin1String("a:"), open + 1);
    if (a >= 0 && a <= close)
        start = a + 2;
    QString body = text.mid(start, close - start);
    body.replace(QLatin1String("a:"), QLatin1String(" "));
    const QVector<QStringRef> parts = body.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
    out.reserve(parts.size());
    for (const QStringRef& part : parts) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (ok)
            out.append(v);
    }
    return out;
}

bool readModelMeshData(const QByteArray& data, const QString& name, ModelMesh* mesh, QString* error)
{
    if (!mesh)
        return false;
    ModelMesh work;
    bool found = false;
    if (data.size() >= 27 && std::memcmp(data.constData(), modelmesh::kMagic, 23) == 0) {
        FbxCursor c;
        c.data = data;
        c.pos = 27;
        quint32 version = 0;
        std::memcpy(&version, data.constData() + 23, 4);
        c.wideHeaders = version >= 7500;
        while (c.pos >= 0 && c.pos < data.size() && !c.error) {
            const qint64 before = c.pos;
            const FbxNode node = readFbxNode(c, 0);
            collectFbxGeometry(node, work);
            if (c.pos <= before)
                break;
        }
        modelmesh::dropBrokenGeometry(work);
        found = !work.vertices.isEmpty();
    } else {
        const int zero = data.indexOf('\0');
        const QString text = QString::fromUtf8(zero >= 0 ? data.left(zero) : data);
        const QVector<double> values = asciiFbxValues(text, QStringLiteral("Vertices:"));
        if (!values.isEmpty()) {
            modelmesh::appendPositions(values, work);
            const QVector<double> raw = asciiFbxValues(text, QStringLiteral("PolygonVertexIndex:"));
            QVector<int> indices;
            indices.reserve(raw.size());
            for (double v : raw)
                indices.append(std::isfinite(v) && std::fabs(v) < 2147483647.0 ? int(v) : INT_MAX);
            modelmesh::triangulate(indices, 0, work.triangles);
            modelmesh::dropBrokenGeometry(work);
            found = !work.vertices.isEmpty();
        }
        if (!found) {
            work = ModelMesh();
            modelmesh::readObj(text, work);
            modelmesh::dropBrokenGeometry(work);
            found = !work.vertices.isEmpty();
        }
    }
    if (!found) {
        if (error)
            *error = QStringLiteral("未找到顶点数据：%1").arg(name);
        return false;
    }
    modelmesh::normalise(work);
    *mesh = work;
    return true;
}

bool readModelMesh(const QString& path, ModelMesh* mesh, QString* error)
{
    if (!mesh)
        return false;
    QFile f(path);
    // Only a regular file is opened: a FIFO would hold the loading thread.
    if (!lumensdk::isReadableRegularFile(path, -1) || !f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开：%1").arg(path);
        return false;
    }
    if (f.size() > kModelFileMaxBytes) {
        if (error)
            *error = QStringLiteral("文件过大：%1").arg(path);
        return false;
    }
    return readModelMeshData(f.readAll(), path, mesh, error);
}
