#pragma once

// Hand-built binary FBX files: node records with 32-bit (before 7500) or
// 64-bit (7500 on) headers, arrays plain or zlib-compressed.

#include <QByteArray>
#include <QVector>

#include <zlib.h>

#include <cstring>

namespace fbxfixture {

struct Node
{
    QByteArray name;
    QByteArray properties; // encoded property list
    int propertyCount = 0;
    QVector<Node> children;
};

template <typename T>
void put(QByteArray& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), int(sizeof(T)));
}

template <typename T>
void addArray(Node& n, char type, const QVector<T>& values, bool zlib)
{
    QByteArray raw(reinterpret_cast<const char*>(values.constData()), int(values.size() * sizeof(T)));
    QByteArray stored = raw;
    if (zlib) {
        uLongf len = compressBound(uLong(raw.size()));
        stored.resize(int(len));
        compress(reinterpret_cast<Bytef*>(stored.data()), &len, reinterpret_cast<const Bytef*>(raw.constData()),
                 uLong(raw.size()));
        stored.resize(int(len));
    }
    n.properties.append(type);
    put<quint32>(n.properties, quint32(values.size()));
    put<quint32>(n.properties, zlib ? 1u : 0u);
    put<quint32>(n.properties, quint32(stored.size()));
    n.properties += stored;
    ++n.propertyCount;
}

inline void addString(Node& n, const QByteArray& s)
{
    n.properties.append('S');
    put<qint32>(n.properties, s.size());
    n.properties += s;
    ++n.propertyCount;
}

inline void writeNode(QByteArray& out, const Node& n, bool wide)
{
    const int headerSize = wide ? 25 : 13;
    const qint64 start = out.size();
    out.append(QByteArray(headerSize - 1, '\0'));
    out.append(char(n.name.size()));
    out += n.name;
    out += n.properties;
    for (const Node& c : n.children)
        writeNode(out, c, wide);
    if (!n.children.isEmpty())
        out.append(QByteArray(headerSize, '\0')); // the null record closing the child list
    const qint64 end = out.size();
    char* h = out.data() + start;
    if (wide) {
        const quint64 f[3] = {quint64(end), quint64(n.propertyCount), quint64(n.properties.size())};
        std::memcpy(h, f, 24);
    } else {
        const quint32 f[3] = {quint32(end), quint32(n.propertyCount), quint32(n.properties.size())};
        std::memcpy(h, f, 12);
    }
}

inline QByteArray file(quint32 version, const QVector<Node>& top)
{
    QByteArray out("Kaydara FBX Binary  ");
    out.append('\0').append('\x1a').append('\0');
    put<quint32>(out, version);
    const bool wide = version >= 7500;
    for (const Node& n : top)
        writeNode(out, n, wide);
    out.append(QByteArray(wide ? 25 : 13, '\0'));
    out.append(QByteArray(16, '\xfa')); // a footer
    return out;
}

inline Node geometry(const QVector<double>& positions, const QVector<qint32>& indices, bool zlib)
{
    Node g;
    g.name = "Geometry";
    addString(g, "Geometry::cube");
    Node v;
    v.name = "Vertices";
    addArray(v, 'd', positions, zlib);
    Node i;
    i.name = "PolygonVertexIndex";
    addArray(i, 'i', indices, zlib);
    g.children = {v, i};
    return g;
}

inline Node objects(const QVector<Node>& geometries)
{
    Node o;
    o.name = "Objects";
    o.children = geometries;
    return o;
}

} // namespace fbxfixture
