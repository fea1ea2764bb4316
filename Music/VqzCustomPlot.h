#pragma once

// The music timeline's chart: waveform, item bars, play line, mouse
// tracers and the spectrum at the play position.

#include "MusicWave.h"

#include <QFile>
#include <QFont>
#include <QVector>
#include <qcustomplot.h>

#include <memory>
#include <vector>

class MapRender;
class SpectrumFft;
class VqzCustomPlot;

struct SpectrumElement
{
    double frequency = 0;
    double amplitude = 0;
    bool clipped = false;
};

struct SpectrumBand
{
    double value = 0;
    bool clipped = false;
};

class VqzTracer : public QObject
{
    Q_OBJECT
public:
    enum TracerType { XAxisTracer = 0, YAxisTracer = 1, DataTracer = 2 };

    VqzTracer(VqzCustomPlot* plot, int type, QObject* parent = nullptr);
    ~VqzTracer() override;

    void setPen(const QPen& pen);
    void setBrush(const QBrush& brush);
    void setLabelPen(const QPen& pen);
    void setVisible(bool on);
    void updatePosition(double x, double y);
    void applyTheme();

    int type;
    VqzCustomPlot* plot;
    bool visible = false;
    QCPItemTracer* tracer = nullptr;
    QCPItemText* label = nullptr;
    QCPItemLine* arrow = nullptr;
};

class VqzTraceLine : public QObject
{
    Q_OBJECT
public:
    enum TraceLineType { VerticalLine = 0, HorizontalLine = 1, BothLines = 2 };

    VqzTraceLine(VqzCustomPlot* plot, int type, QObject* parent = nullptr);
    ~VqzTraceLine() override;

    void updatePosition(double x, double y);
    void setPlayLinePosition(double x);
    void setVisible(bool on);
    void applyTheme();

    int type;
    VqzCustomPlot* plot;
    QCPItemStraightLine* verticalLine = nullptr;
    QCPItemStraightLine* horizontalLine = nullptr;
    QCPItemStraightLine* playLine = nullptr;
};

// One effect item as a labelled bar; its length can be dragged.
class CustomBars : public QCPBars
{
    Q_OBJECT
public:
    CustomBars(QCPAxis* keyAxis, QCPAxis* valueAxis);

    int index = 0;
    double lengthMs = 0;
    bool dragging = false;
    int textAlignment = Qt::AlignCenter;
    double textSpacing = 5.0;
    QFont textFont;
    QString labelText;

    // The colour of the item number on a bar filled with fill over behind:
    // white where it reads at 4.5 : 1, else the theme's colour that does.
    static QColor labelColourOn(const QColor& fill, const QColor& behind);
    // fill as it shows laid over behind.
    static QColor shownFill(const QColor& fill, const QColor& behind);

signals:
    void BarsValuechange();
    void RestartEffect();

protected:
    void draw(QCPPainter* painter) override;
    void mousePressEvent(QMouseEvent* event, const QVariant& details) override;
    void mouseMoveEvent(QMouseEvent* event, const QPointF& startPos) override;
    void mouseReleaseEvent(QMouseEvent* event, const QPointF& startPos) override;
};

class VqzCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    explicit VqzCustomPlot(QWidget* parent = nullptr);
    ~VqzCustomPlot() override;

    void SpectrumData(QString path, qint64 positionMs);
    void setPlayPosition(qint64 positionMs);
    void movePlayLine(double seconds);
    void resetView();
    void showTracer(bool on);
    void applyTheme();

    // The file spectra are read from for a path: the decoded PCM for MP3s.
    static QString spectrumDataFile(const QString& path);
    // The per-process decoded PCM file of MP3s in the data root.
    static QString pcmDataPath();

    bool tracersShown = false;
    VqzTracer* xTracer = nullptr;
    VqzTracer* yTracer = nullptr;
    QList<VqzTracer*> dataTracers;
    VqzTraceLine* traceLine = nullptr;
    QString musicPath;
    QFile spectrumFile;
    QString spectrumPath;
    musicwave::Format spectrumFormat; // of the open spectrum file
    // The spectrum path whose file could not be opened or was refused: it is
    // not tried again on every position report (each try logs).
    QString spectrumFailedPath;
    int spectrumBufferBytes = 16384;
    int fftSize = 4096;
    std::unique_ptr<SpectrumFft> fft;
    std::vector<float> fftInput;
    std::vector<float> fftOutput;
    std::vector<float> window;
    std::vector<SpectrumElement> spectrum;
    double lowFrequency = 0.0;
    double highFrequency = 2000.0;
    std::vector<SpectrumBand> spectrumBands;

    // The spectrum of 4096 frames of 16-bit samples (first channel), at
    // bytesPerFrame steps; then the bands.
    void calculateSpectrum(const char* data, int inputFrequency, int bytesPerFrame);
    void updateBands();
    // A drop of the grid's drag data: emits SetEffectData with the dragged
    // cell's stack; false (nothing emitted) for other data or when the
    // cell's stack went during the drag.
    bool dropEffect(const QMimeData* data);

signals:
    void ResetZoom();
    void Refresh(int count);
    void DeleteBars();
    void SetEffectData(MapRender* Render);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool openSpectrumFile(const QString& path);
    QByteArray m_readBuffer;
};

VqzCustomPlot*& currentMusicPlot();

// "hh:mm:ss.zzz"-style texts of the tracers.
QString musicTracerTime(double x);
