#pragma once

// A painter block of 197 small test stages with the catalogue's category
// sizes, "nebula" at 0, "aurora" at 62 and the SCADA rows answering the
// value setting, installed before the registry is first built.

#include "PresetRegistry.h"
#include "StageWidget.h"

#include <QThread>

#include <atomic>

// Fills its canvas with the glow colour and counts what the base calls.
class FixtureStage : public StageWidget
{
public:
    FixtureStage(bool count, bool value, QObject* parent)
        : StageWidget(parent)
        , m_count(count)
        , m_value(value)
    {
    }

    bool supportsCount() const override { return m_count; }
    bool supportsValue() const override { return m_value; }
    void paint(QPainter* painter, const QRectF& rect, double) override
    {
        paintedCanvas = canvasSize;
        lastCanvas = canvasSize;
        if (sleepMs.load() > 0)
            QThread::msleep(static_cast<unsigned long>(sleepMs.load()));
        painter->fillRect(rect, glow);
        ++paints;
    }
    void step(double dt) override
    {
        lastStep = dt;
        ++steps;
    }
    void resized(const QSizeF& size) override
    {
        lastResize = size;
        ++resizes;
    }

    static std::atomic<int> sleepMs;
    static QSize lastCanvas;
    QSize paintedCanvas;
    double lastStep = 0.0;
    int steps = 0;
    int resizes = 0;
    int paints = 0;
    QSizeF lastResize;

private:
    bool m_count;
    bool m_value;
};

inline std::atomic<int> FixtureStage::sleepMs{0};
inline QSize FixtureStage::lastCanvas;

inline QString fixtureId(int i)
{
    if (i == 0)
        return QStringLiteral("nebula");
    if (i == 62)
        return QStringLiteral("aurora");
    if (i == 196)
        return QStringLiteral("alarmrows");
    QString s = QStringLiteral("row");
    for (int v = i; v > 0 || s.size() == 3; v /= 26)
        s += QChar('a' + v % 26);
    return s;
}

inline void fixturePainterBlock(PresetTable& t)
{
    for (int i = 0; i < 197; ++i) {
        const bool scada = i >= 167;
        // Row 1 stands for a Space stage without a count.
        const bool count = !scada && i != 1;
        const bool value = scada;
        t.append({fixtureId(i), QStringLiteral("中%1").arg(i), QStringLiteral("Name %1").arg(i),
                  QStringLiteral("描述%1").arg(i),
                  [count, value](QObject* p) -> StageWidget* { return new FixtureStage(count, value, p); }});
    }
}
