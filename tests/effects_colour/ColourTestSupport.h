#pragma once

// Fixtures shared by the colour-effect tests: a small layer buffer with
// some cells left without a lamp, and settings round trips.

#include "EffectFamilyTestSupport.h"
#include "IEffect.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>
#include <vector>

namespace colourtest {

// Colour word left in cells without a lamp; no effect may overwrite it.
using effecttest::kUntouched;

// A [z][y][2·x] layer buffer: colours, then lamp marks.
class LampGrid
{
public:
    // hole(x, y, z) true leaves that cell without a lamp.
    LampGrid(int x, int y, int z, std::function<bool(int, int, int)> hole = {})
        : m_x(x), m_y(y), m_z(z), m_words(size_t(x) * 2 * y * z, 0)
    {
        for (int k = 0; k < z; ++k) {
            std::vector<int*> rows;
            for (int j = 0; j < y; ++j)
                rows.push_back(&m_words[(size_t(k) * y + j) * 2 * x]);
            m_rows.push_back(rows);
        }
        for (auto& r : m_rows)
            m_planes.push_back(r.data());
        for (int k = 0; k < z; ++k)
            for (int j = 0; j < y; ++j)
                for (int i = 0; i < x; ++i) {
                    const bool empty = hole && hole(i, j, k);
                    mark(i, j, k) = empty ? 0 : 1;
                    colour(i, j, k) = empty ? kUntouched : 0;
                }
    }

    int*** buffer() { return m_planes.data(); }
    int x() const { return m_x; }
    int y() const { return m_y; }
    int z() const { return m_z; }
    int& colour(int i, int j, int k) { return m_planes[size_t(k)][j][i]; }
    int& mark(int i, int j, int k) { return m_planes[size_t(k)][j][m_x + i]; }
    void bind(IEffect* effect) { effect->setTmpShape(buffer(), m_x, m_y, m_z); }

    // Cells without a lamp that no longer hold kUntouched.
    int touchedHoles()
    {
        int n = 0;
        for (int k = 0; k < m_z; ++k)
            for (int j = 0; j < m_y; ++j)
                for (int i = 0; i < m_x; ++i)
                    if (mark(i, j, k) == 0 && colour(i, j, k) != kUntouched)
                        ++n;
        return n;
    }

    std::vector<int> colours()
    {
        std::vector<int> out;
        for (int k = 0; k < m_z; ++k)
            for (int j = 0; j < m_y; ++j)
                for (int i = 0; i < m_x; ++i)
                    out.push_back(colour(i, j, k));
        return out;
    }

private:
    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<std::vector<int*>> m_rows;
    std::vector<int**> m_planes;
};

// A checkerboard of holes in the first row and a missing last column.
inline bool someHoles(int i, int j, int)
{
    return (j == 0 && i % 2 == 1) || i == 5;
}

inline QString writeSettings(IEffect* effect)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Stack"));
    effect->WriteSettingOut(&w);
    w.writeStartElement(QStringLiteral("After"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return QString::fromUtf8(bytes);
}

// Reads the first RItem of xml into effect; returns the name of the element
// the reader stands on afterwards plus whether it ever saw "After".
inline bool readSettings(IEffect* effect, const QString& xml, bool* passedEnd = nullptr)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    if (r.atEnd())
        return false;
    effect->ReadSettingIn(&r);
    if (passedEnd)
        *passedEnd = r.isStartElement() && r.name() == QLatin1String("After");
    return true;
}

// Runs the event loop and the pool until pred holds or two seconds pass.
inline bool waitFor(const std::function<bool()>& pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > 2000)
            return false;
        QCoreApplication::processEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace colourtest
