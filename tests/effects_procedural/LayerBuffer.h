#pragma once

#include <cstddef>
#include <vector>

// A layer buffer as the engine binds it: [z][y] rows of X colour words
// followed by X lamp marks.
class LayerBuffer
{
public:
    LayerBuffer(int x, int y, int z, int fill = 0)
        : m_x(x), m_y(y), m_z(z), m_words(std::size_t(x) * 2 * y * z, 0), m_rows(std::size_t(y) * z), m_planes(std::size_t(z))
    {
        for (int k = 0; k < z; ++k) {
            for (int j = 0; j < y; ++j) {
                int* row = &m_words[(std::size_t(k) * y + j) * 2 * x];
                m_rows[std::size_t(k) * y + j] = row;
                for (int i = 0; i < x; ++i) {
                    row[i] = fill;
                    row[x + i] = 1;
                }
            }
            m_planes[k] = &m_rows[std::size_t(k) * y];
        }
    }

    int*** data() { return m_planes.data(); }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int z() const { return m_z; }
    int& colour(int x, int y, int z = 0) { return m_planes[z][y][x]; }
    int& lamp(int x, int y, int z = 0) { return m_planes[z][y][m_x + x]; }

private:
    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<int*> m_rows;
    std::vector<int**> m_planes;
};
