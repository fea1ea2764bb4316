#pragma once

#include "CommonPostProcess.h"

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace pptest {

inline quint32 argb(int a, int r, int g, int b)
{
    return (quint32(a) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}
inline int alphaOf(quint32 c) { return int(c >> 24); }
inline int redOf(quint32 c) { return int((c >> 16) & 0xFF); }
inline int greenOf(quint32 c) { return int((c >> 8) & 0xFF); }
inline int blueOf(quint32 c) { return int(c & 0xFF); }

// A layer buffer as a layer stack owns it: z planes of y rows of 2·x words,
// colours first, then lamp marks. Every cell starts marked and black.
class Layer
{
public:
    Layer(int x, int y, int z) : m_x(x), m_y(y), m_z(z), m_words(std::size_t(x) * y * z * 2, 0)
    {
        for (int iz = 0; iz < z; ++iz)
            for (int iy = 0; iy < y; ++iy)
                m_rows.push_back(&m_words[(std::size_t(iz) * y + iy) * 2 * x]);
        for (int iz = 0; iz < z; ++iz)
            m_planes.push_back(&m_rows[std::size_t(iz) * y]);
        for (int iz = 0; iz < z; ++iz)
            for (int iy = 0; iy < y; ++iy)
                for (int ix = 0; ix < x; ++ix)
                    setMark(ix, iy, iz, 1);
    }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    int x() const { return m_x; }
    int y() const { return m_y; }
    int z() const { return m_z; }
    int*** data() { return m_planes.data(); }

    quint32 colour(int x, int y = 0, int z = 0) const { return quint32(m_rows[row(y, z)][x]); }
    void setColour(int x, int y, int z, quint32 c) { m_rows[row(y, z)][x] = int(c); }
    int mark(int x, int y = 0, int z = 0) const { return m_rows[row(y, z)][m_x + x]; }
    void setMark(int x, int y, int z, int m) { m_rows[row(y, z)][m_x + x] = m; }
    void fill(quint32 c)
    {
        for (int iz = 0; iz < m_z; ++iz)
            for (int iy = 0; iy < m_y; ++iy)
                for (int ix = 0; ix < m_x; ++ix)
                    setColour(ix, iy, iz, c);
    }
    const std::vector<int>& words() const { return m_words; }

    void apply(const lumensdk::CommonFxSettings& s, qint64 epochMs = 0)
    {
        lumensdk::applyCommonPostProcess(data(), m_x, m_y, m_z, s, epochMs);
    }

private:
    std::size_t row(int y, int z) const { return std::size_t(z) * m_y + y; }

    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<int*> m_rows;
    std::vector<int**> m_planes;
};

// Strips: cell i carries the code i + 1 in its low bits, full alpha.
inline quint32 stripColour(int i) { return 0xFF000000u | quint32(i + 1); }

// -1 for a black cell, the index of the strip cell the colour came from, or
// -2 for a colour that no strip cell had.
inline int stripSource(quint32 c)
{
    if (c == 0)
        return -1;
    if ((c >> 24) != 0xFF || (c & 0x00FF0000u) != 0 || (c & 0xFFFFu) == 0)
        return -2;
    return int(c & 0xFFFFu) - 1;
}

// Paints a strip of n cells, applies the settings, and answers where each
// cell's colour came from.
inline std::vector<int> stripSources(int n, const lumensdk::CommonFxSettings& s, qint64 epochMs = 0)
{
    Layer layer(n, 1, 1);
    for (int i = 0; i < n; ++i)
        layer.setColour(i, 0, 0, stripColour(i));
    layer.apply(s, epochMs);
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(stripSource(layer.colour(i)));
    return out;
}

// Grids: each cell's colour names its own coordinates (each below 255).
inline quint32 cellColour(int x, int y, int z)
{
    return 0xFF000000u | (quint32(x + 1) << 16) | (quint32(y + 1) << 8) | quint32(z + 1);
}

inline std::string cellName(quint32 c)
{
    if (c == 0)
        return "none";
    if ((c >> 24) != 0xFF || redOf(c) == 0 || greenOf(c) == 0 || blueOf(c) == 0)
        return "?";
    return "(" + std::to_string(redOf(c) - 1) + "," + std::to_string(greenOf(c) - 1) + ","
        + std::to_string(blueOf(c) - 1) + ")";
}

inline void paintCoordinates(Layer& layer)
{
    for (int iz = 0; iz < layer.z(); ++iz)
        for (int iy = 0; iy < layer.y(); ++iy)
            for (int ix = 0; ix < layer.x(); ++ix)
                layer.setColour(ix, iy, iz, cellColour(ix, iy, iz));
}

// Row-major names of one plane, for comparing whole small pictures.
inline std::vector<std::string> planeNames(const Layer& layer, int z = 0)
{
    std::vector<std::string> out;
    for (int iy = 0; iy < layer.y(); ++iy)
        for (int ix = 0; ix < layer.x(); ++ix)
            out.push_back(cellName(layer.colour(ix, iy, z)));
    return out;
}

inline std::string at(int x, int y, int z = 0)
{
    return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")";
}

} // namespace pptest
