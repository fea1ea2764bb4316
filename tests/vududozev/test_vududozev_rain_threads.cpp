// Glyph rain and particle text painted on two render threads at once: the
// rain font is shared by the whole process and built on first use, and the
// text stage builds fonts of its own for every word.
#include "NeonStages.h"
#include "ParticleStages.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <memory>
#include <thread>

TEST(RainThreads, TwoThreadsPaintRainAndTextAtOnce)
{
    // The program's GUI thread has drawn text long before render threads
    // start, which sets up the font system once; so does this test.
    {
        QImage warm(64, 32, QImage::Format_ARGB32_Premultiplied);
        warm.fill(0);
        QPainter p(&warm);
        p.setFont(QFont(QStringLiteral("Sans"), 12));
        p.drawText(QPointF(2, 20), QStringLiteral("A"));
    }

    std::atomic<int> waiting{2};
    std::atomic<int> lit{0};
    auto render = [&](QSize size) {
        MatrixRainStage rain;
        ParticleTextStage text;
        rain.setCanvasSize(size);
        text.setCanvasSize(size);
        QImage frame;
        // Both threads reach the rain font's first use together.
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
        for (int i = 0; i < 24; ++i) {
            rain.advance(0.1);
            rain.renderInto(frame);
            // 0.7 s per frame: the word, and with it the mask font, changes
            // every nine or ten frames.
            text.advance(0.7);
            text.renderInto(frame);
        }
        for (int y = 0; y < rain.trailImage.height(); ++y)
            for (int x = 0; x < rain.trailImage.width(); ++x)
                if (qAlpha(rain.trailImage.pixel(x, y)) > 0) {
                    ++lit;
                    return;
                }
    };
    std::thread a(render, QSize(320, 180));
    std::thread b(render, QSize(240, 160));
    a.join();
    b.join();
    // Each thread's rain left glyphs on its trail.
    EXPECT_EQ(lit.load(), 2);
}
