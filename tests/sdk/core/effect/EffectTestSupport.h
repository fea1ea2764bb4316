#pragma once

// Small fixtures shared by the effect tests: a layer buffer in the layout the
// layer stack binds, and minimal concrete effects.

#include "IEffect.h"

#include <QPixmap>
#include <QVector>

#include <vector>

namespace effect_test {

// z planes of y rows of 2·x words: colours first, then lamp marks.
class LayerBuffer
{
public:
    LayerBuffer(int x, int y, int z)
        : m_x(x), m_y(y), m_z(z), m_words(size_t(x) * 2 * y * z, 0), m_planes(z), m_rows(size_t(y) * z)
    {
        for (int pz = 0; pz < z; ++pz) {
            for (int ry = 0; ry < y; ++ry)
                m_rows[size_t(pz) * y + ry] = &m_words[(size_t(pz) * y + ry) * 2 * x];
            m_planes[pz] = &m_rows[size_t(pz) * y];
        }
    }
    LayerBuffer(const LayerBuffer& other)
        : LayerBuffer(other.m_x, other.m_y, other.m_z)
    {
        m_words = other.m_words;
    }
    LayerBuffer& operator=(const LayerBuffer&) = delete;

    int*** data() { return m_planes.data(); }
    int& colour(int x, int y, int z) { return m_planes[z][y][x]; }
    int& mark(int x, int y, int z) { return m_planes[z][y][m_x + x]; }
    void markAll()
    {
        for (int z = 0; z < m_z; ++z)
            for (int y = 0; y < m_y; ++y)
                for (int x = 0; x < m_x; ++x)
                    mark(x, y, z) = 1;
    }
    const std::vector<int>& words() const { return m_words; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int z() const { return m_z; }
    void bindTo(IEffect& e) { e.setTmpShape(data(), m_x, m_y, m_z); }

private:
    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<int**> m_planes;
    std::vector<int*> m_rows;
};

// A video effect base with every pure operation filled in.
class TestVideoEffect : public IVRender
{
public:
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override { return nullptr; }
    QPixmap coverPixmap() override { return QPixmap(); }
    QString effectTitle() override { return QStringLiteral("video"); }
    void SetRPlayTime(int) override {}
    int RPlayTime() override { return 0; }
    QWidget* TabWidgetUI() override { return IEffect::TabWidgetUI(); }
    void setVideoPath(const QString&) override {}
    void ActiveLoadFile(const QString&) override {}
};

} // namespace effect_test
