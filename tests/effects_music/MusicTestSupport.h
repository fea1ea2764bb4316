#pragma once

#include "AudioFeatureStore.h"
#include "CSliderSpinbox.h"
#include "MusicRhythmEffect.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace music_test {

// A layer buffer [z][y][2x]: colour words, then lamp marks (all lamps by
// default).
struct Layer
{
    Layer(int x, int y, int z, bool lamps = true)
        : sx(x), sy(y), sz(z)
    {
        words.assign(size_t(2 * x * y * z), 0);
        rows.resize(size_t(y * z));
        planes.resize(size_t(z > 0 ? z : 1));
        for (int k = 0; k < z; ++k) {
            for (int j = 0; j < y; ++j) {
                int* row = words.data() + size_t(2 * x * (k * y + j));
                rows[size_t(k * y + j)] = row;
                for (int i = 0; i < x; ++i)
                    row[x + i] = lamps ? 1 : 0;
            }
            planes[size_t(k)] = rows.data() + size_t(k * y);
        }
    }
    int*** ptr() { return planes.data(); }
    int& colour(int x, int y, int z = 0) { return planes[size_t(z)][y][x]; }
    int& lamp(int x, int y, int z = 0) { return planes[size_t(z)][y][sx + x]; }
    quint32 rgb(int x, int y, int z = 0) { return quint32(colour(x, y, z)) & 0xFFFFFFu; }
    void clear()
    {
        for (int k = 0; k < sz; ++k)
            for (int j = 0; j < sy; ++j)
                for (int i = 0; i < sx; ++i)
                    colour(i, j, k) = 0;
    }
    int sx, sy, sz;
    std::vector<int> words;
    std::vector<int*> rows;
    std::vector<int**> planes;
};

inline QByteArray written(MusicRhythmEffect& e)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("Stack"));
    e.WriteSettingOut(&w);
    w.writeEndElement();
    return xml;
}

// Positions a reader on the first RItem start element of xml.
struct ItemReader
{
    explicit ItemReader(const QByteArray& data)
        : xml(data), reader(xml)
    {
        while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QLatin1String("RItem")))
            reader.readNext();
    }
    QByteArray xml;
    QXmlStreamReader reader;
};

} // namespace music_test
