#pragma once

// Shared by the particle burst tests: a layer buffer as the engine binds it,
// the table of the family's effects and XML helpers.
#include "ParticleBurstEffects.h"

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace particletest {

// [z][y] rows of X colour words followed by X lamp marks (all lamps).
class LayerBuffer
{
public:
    LayerBuffer(int x, int y, int z, int fill = 0)
        : m_x(x), m_words(std::size_t(x) * 2 * y * z, 0), m_rows(std::size_t(y) * z), m_planes(std::size_t(z))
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
    int& colour(int x, int y, int z = 0) { return m_planes[z][y][x]; }
    int& lamp(int x, int y, int z = 0) { return m_planes[z][y][m_x + x]; }
    // The colour words of every cell, plane by plane.
    std::vector<int> colours() const
    {
        std::vector<int> out;
        for (int** plane : m_planes)
            for (std::size_t j = 0; j < m_rows.size() / m_planes.size(); ++j)
                out.insert(out.end(), plane[j], plane[j] + m_x);
        return out;
    }

private:
    int m_x;
    std::vector<int> m_words;
    std::vector<int*> m_rows;
    std::vector<int**> m_planes;
};

struct Kind
{
    const char* name;
    int rtype;
    int variant;
    const char* title;
    const char* chineseTitle;
    double defaultStep;
    int count;
    double params[particleburst::ParamCount];
    const char* sizeLabel;
    const char* detailA;
    const char* detailB;
    std::function<ParticleBurstEffectBase*()> make;
    const char* pluginWord;
};

inline void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

inline const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        {"Firework", 10, 0, "Firework", "烟花", 0.06, 64, {0.58, 0.78, 0.48, 1.7, 0.52, 0.66, 0.58}, "Size", "Burst",
         "Ember", [] { return new FireworkEffect; }, "firework"},
        {"ParticleFountain", 11, 1, "Particle Fountain", "粒子喷泉", 0.05, 160, {0.45, 0.7, 0.35, 1.7, 0.92, 0.78, 0.72},
         "Wall Width", "Nozzle", "Spray", [] { return new ParticleFountainEffect; }, "particlefountain"},
        {"CometTrail", 20, 2, "Comet Trail", "彗星尾迹", 0.04, 36, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, "Size",
         "Core", "Tail", [] { return new CometTrailEffect; }, "comettrail"},
        {"StarField", 19, 3, "Star Field", "星野", 0.03, 60, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, "Size",
         "Density", "Twinkle", [] { return new StarFieldEffect; }, "starfield"},
        {"RainDrop", 23, 4, "Rain Drop", "雨滴", 0.07, 220, {0.45, 0.7, 0.35, 1.6, 1.0, 0.58, 0.78}, "Rain Width",
         "Wind", "Streak", [] { return new RainDropEffect; }, "raindrop"},
    };
    return table;
}

struct EffectDeleter
{
    void operator()(IEffect* e) const { delete e; }
};
using EffectPtr = std::unique_ptr<ParticleBurstEffectBase, EffectDeleter>;
using AnyEffectPtr = std::unique_ptr<IEffect, EffectDeleter>;

inline QString writeXml(IEffect* effect)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    EXPECT_EQ(effect->WriteSettingOut(&w), nullptr);
    w.writeEndDocument();
    return xml;
}

inline IEffect* readXml(IEffect* effect, const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    return effect->ReadSettingIn(&r);
}

// The saved form of a layer with the family keys given.
inline QString layerXml(int rtype, const QString& keys)
{
    return QStringLiteral("<RItem RType=\"%1\" MapPos=\"0,0,0\"><Alpha>255</Alpha>"
                          "<OutputBrightness>255</OutputBrightness>%2</RItem>")
        .arg(rtype)
        .arg(keys);
}

} // namespace particletest
