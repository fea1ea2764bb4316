#pragma once

// The base of every Vududo Zev stage (an animated picture drawn with
// QPainter) and the drawing toolkit the stages share.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QObject>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// A QObject without parent, never shown: the owner sets its parameters,
// advances its clock and renders it into an image once per frame. One thread
// at a time uses a stage.
class StageWidget : public QObject
{
    Q_OBJECT
public:
    explicit StageWidget(QObject* parent = nullptr);
    ~StageWidget() override;

    virtual bool supportsCount() const;
    virtual bool supportsValue() const;
    virtual void paint(QPainter* painter, const QRectF& rect, double t) = 0;
    virtual void step(double dt);
    virtual void resized(const QSizeF& size);
    virtual void coloursChanged();
    virtual void backgroundChanged();

    void setCanvasSize(QSize size);
    void setAccent(const QColor& colour);
    void setBackground(const QColor& c0, QColor c1);
    void setSpeed(double v);
    void setCornerRadius(double v);
    void setQuality(double v);
    void setDensity(double v);
    void setValue(double v);
    void setPlaying(bool on);

    void advance(double dt);
    void resetTime();
    void renderInto(QImage& image);

    // Drawing helpers that read the stage's colours and parameters.
    QLinearGradient backgroundGradient(const QRectF& rect, const QColor& tint, double amount) const;
    QColor backgroundShade(double amount) const;
    QColor inkColor() const;
    QPainter::CompositionMode blendMode() const;
    int scaledCount(int n) const;

    QColor accent;
    QColor glow;
    QColor bg0;
    QColor bg1;
    double time;
    double speed;
    double cornerRadius;
    double pixelRatio;
    double quality;
    bool playing;
    bool lightTheme;
    QSize canvasSize;
    double density;
    double value;

signals:
    void accentColorChanged(QColor color);
    void backgroundColorChanged(QColor color);
    void playingChanged(bool playing);

private:
    void applyGlowRule();
    void paintFrame(QPainter* painter, const QRectF& rect);
    void paintWithQuality(QPainter* painter, const QRectF& rect);
};

// Colour a mixed toward b by t on the real RGB channels; always opaque.
QColor stageMixColour(const QColor& a, const QColor& b, double t);

// Deterministic noise in 0..1: the same seed and coordinates give the same
// value on every run, so preview, thumbnail and output agree.
double latticeHash(quint32 seed, int x, int y);
double valueNoise(quint32 seed, double x, double y);
double fbmNoise(quint32 seed, double x, double y, int octaves);

// Persistent trail images owned by the stages that leave trails.
void ensureTrailBuffer(QImage& buffer, const QSizeF& size, double ratio);
void fadeTrailBuffer(QImage& buffer, int alpha);
void clearTrailBuffer(QImage& buffer);

// A soft radial glow of the colour, size × size, from a process-wide cache
// (any thread may call it).
QImage glowSprite(int size, const QColor& colour);
// Number of sprites the cache holds (for the cache rule's checks).
int glowSpriteCacheSize();

// An angle in degrees as the painter's integer sixteenths, reduced modulo
// 360 in double first: angles that grow with the clock would otherwise
// overflow the int conversion after long uptime (undefined, and the arcs
// freeze). The picture is the same, since the painter works modulo a turn.
int stageArcAngle16(double degrees);

// a + (b - a) * bounded(100000) / 100000 from the process-wide generator:
// the motion of the simulating stages differs from run to run.
double randomBetween(double a, double b);
