#include "VqzCustomPlot.h"

#include "DataRoot.h"
#include "MapRender.h"
#include "MusicGrid.h"
#include "SpectrumFft.h"
#include "ThemeManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QtEndian>

#include <cmath>

VqzCustomPlot*& currentMusicPlot()
{
    static VqzCustomPlot* plot = nullptr;
    return plot;
}

QString musicTracerTime(double x)
{
    const int h = int(x / 3600);
    const int m = int((x - 3600.0 * h) / 60);
    const int s = int(x - 3600.0 * h - 60.0 * m);
    const int ms = int((x - 3600.0 * h - 60.0 * m - s) * 1000);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------
// Tracers
// ---------------------------------------------------------------------------

VqzTracer::VqzTracer(VqzCustomPlot* p, int t, QObject* parent)
    : QObject(parent)
    , type(t)
    , plot(p)
{
    if (!plot)
        return;
    tracer = new QCPItemTracer(plot);
    tracer->setSelectable(false);
    tracer->setStyle(QCPItemTracer::tsCircle);

    label = new QCPItemText(plot);
    label->setSelectable(false);
    label->setLayer(QStringLiteral("overlay"));
    label->setClipToAxisRect(false);
    label->setPadding(QMargins(5, 2, 5, 2));
    label->setFont(QFont(QStringLiteral("Arial"), 8));
    label->setText(QString());
    label->position->setParentAnchor(tracer->position);

    arrow = new QCPItemLine(plot);
    arrow->setSelectable(false);
    arrow->setLayer(QStringLiteral("overlay"));
    arrow->setClipToAxisRect(false);
    arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10));
    arrow->end->setParentAnchor(tracer->position);

    switch (type) {
    case XAxisTracer:
        tracer->position->setTypeX(QCPItemPosition::ptPlotCoords);
        tracer->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        tracer->setSize(7);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
        arrow->end->setCoords(0, 0);
        arrow->start->setParentAnchor(arrow->end);
        arrow->start->setCoords(0, 20);
        break;
    case YAxisTracer:
        tracer->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        tracer->position->setTypeY(QCPItemPosition::ptPlotCoords);
        tracer->setSize(7);
        label->setPositionAlignment(Qt::AlignRight | Qt::AlignHCenter);
        arrow->start->setParentAnchor(label->position);
        arrow->start->setCoords(-20, 0);
        break;
    default:
        tracer->position->setTypeX(QCPItemPosition::ptPlotCoords);
        tracer->position->setTypeY(QCPItemPosition::ptPlotCoords);
        tracer->setSize(5);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        arrow->end->setCoords(0, 0);
        arrow->start->setParentAnchor(arrow->end);
        arrow->start->setCoords(20, 0);
        break;
    }
    setVisible(false);
    applyTheme();
}

VqzTracer::~VqzTracer()
{
    if (!plot)
        return;
    for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(arrow), static_cast<QCPAbstractItem*>(label),
                                  static_cast<QCPAbstractItem*>(tracer)}) {
        if (item && plot->hasItem(item))
            plot->removeItem(item);
    }
}

void VqzTracer::setPen(const QPen& pen)
{
    if (tracer)
        tracer->setPen(pen);
    if (arrow)
        arrow->setPen(pen);
}

void VqzTracer::setBrush(const QBrush& brush)
{
    if (tracer)
        tracer->setBrush(brush);
}

void VqzTracer::setLabelPen(const QPen& pen)
{
    if (!label)
        return;
    label->setPen(pen);
    label->setBrush(QBrush(QColor(ThemeManager::panelBackgroundColor())));
    label->setColor(pen.color());
}

void VqzTracer::setVisible(bool on)
{
    visible = on;
    if (tracer)
        tracer->setVisible(on);
    if (label)
        label->setVisible(on);
    if (arrow)
        arrow->setVisible(on);
}

void VqzTracer::updatePosition(double x, double y)
{
    if (!plot || !tracer)
        return;
    if (!visible)
        setVisible(true);
    const double yy = qMin(y, plot->yAxis->range().upper);
    switch (type) {
    case XAxisTracer: {
        tracer->position->setCoords(x, 1);
        label->position->setCoords(0, 15);
        arrow->start->setCoords(0, 15);
        arrow->end->setCoords(0, 0);
        const int fps = musicAnalysisState() ? musicAnalysisState()->pointsPerSecond : 0;
        label->setText(QStringLiteral("%1 / %2").arg(musicTracerTime(x)).arg(fps * x + 0.5, 0, 'f', 0));
        break;
    }
    case YAxisTracer:
        tracer->position->setCoords(0, yy);
        label->position->setCoords(-20, 0);
        label->setText(QString::number(yy, 'g', 6));
        break;
    default: {
        tracer->position->setCoords(x, yy);
        label->position->setCoords(20, 0);
        label->setText(QStringLiteral("X:%1,Y:%2").arg(musicTracerTime(x), QString::number(yy, 'g', 6)));
        break;
    }
    }
}

void VqzTracer::applyTheme()
{
    if (!tracer)
        return;
    QPen accent{QColor(ThemeManager::accentColor())};
    accent.setWidthF(0.8);
    tracer->setPen(accent);
    tracer->setBrush(Qt::NoBrush);
    arrow->setPen(accent);
    label->setPen(QPen(QColor(ThemeManager::borderColor())));
    label->setBrush(QBrush(QColor(ThemeManager::panelBackgroundColor())));
    label->setColor(QColor(ThemeManager::textColor()));
}

VqzTraceLine::VqzTraceLine(VqzCustomPlot* p, int t, QObject* parent)
    : QObject(parent)
    , type(t)
    , plot(p)
{
    if (!plot)
        return;
    auto make = [this]() {
        auto* line = new QCPItemStraightLine(plot);
        line->setSelectable(false);
        line->setLayer(QStringLiteral("overlay"));
        line->setClipToAxisRect(true);
        line->point1->setCoords(0, 0);
        line->point2->setCoords(0, 0);
        return line;
    };
    if (type == VerticalLine || type == BothLines)
        verticalLine = make();
    if (type == HorizontalLine || type == BothLines)
        horizontalLine = make();
    playLine = make();
    applyTheme();
}

VqzTraceLine::~VqzTraceLine()
{
    if (!plot)
        return;
    for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(verticalLine),
                                  static_cast<QCPAbstractItem*>(horizontalLine), static_cast<QCPAbstractItem*>(playLine)}) {
        if (item && plot->hasItem(item))
            plot->removeItem(item);
    }
}

void VqzTraceLine::updatePosition(double x, double y)
{
    if (!plot)
        return;
    if (verticalLine) {
        verticalLine->point1->setCoords(x, plot->yAxis->range().lower);
        verticalLine->point2->setCoords(x, plot->yAxis->range().upper);
    }
    if (horizontalLine) {
        horizontalLine->point1->setCoords(plot->xAxis->range().lower, y);
        horizontalLine->point2->setCoords(plot->xAxis->range().upper, y);
    }
}

void VqzTraceLine::setPlayLinePosition(double x)
{
    if (!playLine)
        return;
    playLine->point1->setCoords(x, plot->yAxis->range().lower);
    playLine->point2->setCoords(x, plot->yAxis->range().upper);
}

void VqzTraceLine::setVisible(bool on)
{
    for (QCPItemStraightLine* line : {verticalLine, horizontalLine, playLine}) {
        if (line)
            line->setVisible(on);
    }
}

void VqzTraceLine::applyTheme()
{
    QPen dashed(QColor(ThemeManager::mutedTextColor()), 1, Qt::DashLine);
    if (verticalLine)
        verticalLine->setPen(dashed);
    if (horizontalLine)
        horizontalLine->setPen(dashed);
    if (playLine)
        playLine->setPen(QPen(QColor(ThemeManager::accentColor()), 1, Qt::SolidLine));
}

// ---------------------------------------------------------------------------
// Bars
// ---------------------------------------------------------------------------

CustomBars::CustomBars(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPBars(keyAxis, valueAxis)
    , textFont(QStringLiteral("sans serif"), 12)
    , labelText(QStringLiteral("0"))
{
}

QColor CustomBars::shownFill(const QColor& fill, const QColor& behind)
{
    QColor shown = fill;
    if (fill.alpha() < 255 && behind.isValid()) {
        const double a = fill.alphaF();
        shown = QColor::fromRgbF(fill.redF() * a + behind.redF() * (1 - a), fill.greenF() * a + behind.greenF() * (1 - a),
                                 fill.blueF() * a + behind.blueF() * (1 - a));
    }
    shown.setAlpha(255);
    return shown;
}

QColor CustomBars::labelColourOn(const QColor& fill, const QColor& behind)
{
    return ThemeManager::readableTextOn(shownFill(fill, behind), QColor(Qt::white));
}

void CustomBars::draw(QCPPainter* painter)
{
    if (!mKeyAxis || !mValueAxis) {
        qDebug() << "invalid key or value axis";
        return;
    }
    if (mDataContainer->isEmpty())
        return;
    QCPBarsDataContainer::const_iterator visibleBegin, visibleEnd;
    getVisibleDataBounds(visibleBegin, visibleEnd);
    QList<QCPDataRange> selectedSegments, unselectedSegments, allSegments;
    getDataSegments(selectedSegments, unselectedSegments);
    allSegments << unselectedSegments << selectedSegments;
    for (int i = 0; i < allSegments.size(); ++i) {
        const bool isSelectedSegment = i >= unselectedSegments.size();
        QCPBarsDataContainer::const_iterator begin = visibleBegin;
        QCPBarsDataContainer::const_iterator end = visibleEnd;
        mDataContainer->limitIteratorsToDataRange(begin, end, allSegments.at(i));
        if (begin == end)
            continue;
        for (QCPBarsDataContainer::const_iterator it = begin; it != end; ++it) {
            if (isSelectedSegment && mSelectionDecorator) {
                mSelectionDecorator->applyBrush(painter);
                mSelectionDecorator->applyPen(painter);
            } else {
                painter->setBrush(mBrush);
                painter->setPen(mPen);
            }
            applyDefaultAntialiasingHint(painter);
            const QRectF bar = getBarRect(it->key, it->value);
            painter->drawPolygon(bar);

            // The number in a colour that reads on the bar as it shows (its
            // fill laid over the plot's background).
            const QColor behind = mKeyAxis->axisRect() ? mKeyAxis->axisRect()->backgroundBrush().color() : QColor();
            const QColor ink = labelColourOn(painter->brush().color(), behind);
            painter->setBrush(QBrush(ink));
            painter->setPen(QPen(QBrush(ink), 1.0));
            painter->setFont(textFont);
            const int flags = textAlignment | Qt::TextDontClip;
            const QRectF textRect = painter->fontMetrics().boundingRect(QRect(), flags, labelText);
            QRectF place;
            switch (mKeyAxis->axisType()) {
            case QCPAxis::atTop:
                place = QRectF(bar.x(), bar.y() + bar.height() + textSpacing, bar.width(), textRect.height());
                break;
            case QCPAxis::atLeft:
                place = QRectF(bar.x() + bar.width() + textSpacing, bar.y(), textRect.width(), bar.height());
                break;
            case QCPAxis::atRight:
                place = QRectF(bar.x() - textSpacing - textRect.width(), bar.y(), textRect.width(), bar.height());
                break;
            default:
                place = QRectF(bar.x(), bar.y() + 20 + textSpacing - textRect.height(), bar.width(), textRect.height());
                break;
            }
            painter->drawText(place, flags, labelText);
        }
    }
    painter->setBrush(mBrush);
    painter->setPen(mPen);
    if (mSelectionDecorator)
        mSelectionDecorator->drawDecoration(painter, selection());
}

void CustomBars::mousePressEvent(QMouseEvent* event, const QVariant& details)
{
    Q_UNUSED(details);
    if (event->button() == Qt::LeftButton && !selection().isEmpty()) {
        dragging = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void CustomBars::mouseMoveEvent(QMouseEvent* event, const QPointF& startPos)
{
    Q_UNUSED(startPos);
    VqzCustomPlot* plot = currentMusicPlot();
    if (!dragging || selection().isEmpty() || !plot) {
        event->ignore();
        return;
    }
    const double c = plot->xAxis->pixelToCoord(std::round(event->localPos().x()));
    if (mDataContainer->isEmpty()) {
        event->ignore();
        return;
    }
    const double left = mDataContainer->constBegin()->key - width() / 2;
    if (c > 0 && c > left) {
        const double newLength = (c - left) * 1000;
        if (newLength > 500) {
            lengthMs = newLength;
            emit BarsValuechange();
        }
    }
}

void CustomBars::mouseReleaseEvent(QMouseEvent* event, const QPointF& startPos)
{
    Q_UNUSED(startPos);
    if (dragging) {
        emit RestartEffect();
        dragging = false;
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------
// Plot
// ---------------------------------------------------------------------------

VqzCustomPlot::VqzCustomPlot(QWidget* parent)
    : QCustomPlot(parent)
    , musicPath(QLatin1String(""))
    , fftInput(4096, 0.0f)
    , fftOutput(4096, 0.0f)
    , window(4096, 0.0f)
    , spectrum(4096)
{
    fft = std::make_unique<SpectrumFft>();
    spectrumBands.resize(26);
    xTracer = new VqzTracer(this, VqzTracer::XAxisTracer);
    yTracer = new VqzTracer(this, VqzTracer::YAxisTracer);
    traceLine = new VqzTraceLine(this, VqzTraceLine::BothLines);
    for (int i = 0; i < fftSize; ++i)
        window[size_t(i)] = float((1.0 - std::cos(2.0 * M_PI * i / (fftSize - 1))) / 2.0);
    setAcceptDrops(true);
    applyTheme();
}

VqzCustomPlot::~VqzCustomPlot()
{
    // The tracers take their items off the plot: before the plot goes.
    delete xTracer;
    delete yTracer;
    qDeleteAll(dataTracers);
    dataTracers.clear();
    delete traceLine;
    if (currentMusicPlot() == this)
        currentMusicPlot() = nullptr;
}

QString VqzCustomPlot::pcmDataPath()
{
    return lumensdk::dataRoot() + QStringLiteral("/PCMData-%1.PCM").arg(QCoreApplication::applicationPid());
}

QString VqzCustomPlot::spectrumDataFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("MP3") || (suffix == QLatin1String("WAV") && musicwave::wavNeedsDecoding(path)))
        return pcmDataPath();
    return path;
}

bool VqzCustomPlot::openSpectrumFile(const QString& path)
{
    spectrumFile.setFileName(spectrumDataFile(path));
    if (!spectrumFile.open(QIODevice::ReadOnly)) {
        qDebug() << "文件打开失败";
        return false;
    }
    if (spectrumDataFile(path) != path) {
        spectrumFormat = musicwave::pcmFormat(spectrumFile.size());
        return true;
    }
    QString why;
    if (!musicwave::readWavHeader(&spectrumFile, &spectrumFormat, &why)) {
        qDebug().noquote() << why;
        spectrumFile.close();
        return false;
    }
    return true;
}

void VqzCustomPlot::SpectrumData(QString path, qint64 positionMs)
{
    if (path != spectrumPath) {
        spectrumPath = path;
        spectrumFailedPath.clear();
        if (spectrumFile.isOpen())
            spectrumFile.close();
        if (!openSpectrumFile(path)) {
            spectrumFailedPath = path;
            return;
        }
    } else if (!spectrumFile.isOpen()) {
        if (path == spectrumFailedPath || !openSpectrumFile(path)) {
            spectrumFailedPath = path;
            return;
        }
    }
    const musicwave::Format& f = spectrumFormat;
    if (f.sampleRate < 1 || f.blockAlign < 1 || positionMs < 0)
        return;
    // Whole frames: the window is the fftSize frames before the position.
    const qint64 playFrame = positionMs * f.sampleRate / 1000;
    const qint64 startFrame = playFrame - fftSize;
    if (startFrame < 0)
        return;
    const qint64 bytes = qint64(fftSize) * f.blockAlign;
    const qint64 startByte = startFrame * f.blockAlign;
    if (startByte + bytes > f.dataBytes)
        return;
    if (!spectrumFile.seek(f.dataOffset + startByte)) {
        qDebug() << "Engine::audioNotify [2]" << "file seek error";
        return;
    }
    m_readBuffer.resize(int(bytes));
    if (spectrumFile.read(m_readBuffer.data(), bytes) != bytes)
        return;
    if (f.bits == 16) {
        calculateSpectrum(m_readBuffer.constData(), f.sampleRate, f.blockAlign);
    } else {
        // 8-bit samples widened to 16 bits, first channel.
        QByteArray wide(fftSize * 2, Qt::Uninitialized);
        for (int i = 0; i < fftSize; ++i) {
            const qint16 s = qint16((int(uchar(m_readBuffer.at(i * f.blockAlign))) - 128) * 256);
            qToLittleEndian<qint16>(s, wide.data() + 2 * i);
        }
        calculateSpectrum(wide.constData(), f.sampleRate, 2);
    }
}

void VqzCustomPlot::calculateSpectrum(const char* data, int inputFrequency, int bytesPerFrame)
{
    const int n = fftSize;
    for (int i = 0; i < n; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(data + qint64(i) * bytesPerFrame);
        fftInput[size_t(i)] = float(s * (1.0 / 32768.0)) * window[size_t(i)];
    }
    fft->transform(fftInput.data(), fftOutput.data());
    for (int k = 2; k <= n / 2; ++k) {
        SpectrumElement& e = spectrum[size_t(k)];
        e.frequency = double(k) * inputFrequency / n;
        const double re = fftOutput[size_t(k)];
        const double im = k < n / 2 ? fftOutput[size_t(n / 2 + k)] : 0.0;
        const double magnitude = std::sqrt(re * re + im * im);
        double amplitude = 0.15 * std::log(magnitude);
        e.clipped = amplitude > 1.0;
        if (!(amplitude > 0.0))
            amplitude = 0.0;
        e.amplitude = qMin(1.0, amplitude);
    }
    updateBands();
}

void VqzCustomPlot::updateBands()
{
    for (SpectrumBand& b : spectrumBands)
        b = SpectrumBand();
    const int count = int(spectrumBands.size());
    const double width = (highFrequency - lowFrequency) / count;
    for (const SpectrumElement& e : spectrum) {
        if (e.frequency >= lowFrequency && e.frequency < highFrequency) {
            const int band = qBound(0, int((e.frequency - lowFrequency) / width), count - 1);
            SpectrumBand& b = spectrumBands[size_t(band)];
            b.value = qMax(b.value, e.amplitude);
            b.clipped = b.clipped || e.clipped;
        }
    }
    emit Refresh(count);
}

void VqzCustomPlot::setPlayPosition(qint64 positionMs)
{
    movePlayLine(positionMs / 1000.0);
}

void VqzCustomPlot::movePlayLine(double seconds)
{
    traceLine->setPlayLinePosition(seconds);
    const QCPRange r = xAxis->range();
    if (seconds >= r.upper) {
        xAxis->setRange(r.lower + r.size(), r.upper + r.size());
        replot(QCustomPlot::rpRefreshHint);
        return;
    }
    // Only the line moved: its own layer is drawn again, not every bar and
    // its text (a timeline of many items took a frame's time for each move,
    // twenty times a second).
    QCPLayer* overlay = layer(QStringLiteral("overlay"));
    if (overlay && overlay->mode() == QCPLayer::lmBuffered && traceLine->playLine
        && traceLine->playLine->layer() == overlay)
        overlay->replot();
    else
        replot(QCustomPlot::rpRefreshHint);
}

void VqzCustomPlot::resetView()
{
    xAxis->setRange(0, 100);
    traceLine->setPlayLinePosition(0);
    replot(QCustomPlot::rpRefreshHint);
    emit ResetZoom();
}

void VqzCustomPlot::showTracer(bool on)
{
    tracersShown = on;
    xTracer->setVisible(on);
    for (VqzTracer* t : dataTracers)
        t->setVisible(on);
    traceLine->setVisible(on);
}

void VqzCustomPlot::applyTheme()
{
    xTracer->applyTheme();
    yTracer->applyTheme();
    for (VqzTracer* t : dataTracers)
        t->applyTheme();
    traceLine->applyTheme();
}

void VqzCustomPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        resetView();
    QCustomPlot::mousePressEvent(event);
}

void VqzCustomPlot::mouseReleaseEvent(QMouseEvent* event)
{
    QCustomPlot::mouseReleaseEvent(event);
}

void VqzCustomPlot::mouseMoveEvent(QMouseEvent* event)
{
    if (tracersShown) {
        const double x = float(xAxis->pixelToCoord(std::round(event->localPos().x())));
        const double y = float(yAxis->pixelToCoord(std::round(event->localPos().y())));
        xTracer->updatePosition(x, y);
        yTracer->updatePosition(x, y);
        const int g = graphCount();
        while (dataTracers.size() < g)
            dataTracers.append(new VqzTracer(this, VqzTracer::DataTracer));
        for (int j = g; j < dataTracers.size(); ++j)
            dataTracers.at(j)->setVisible(false);
        for (int j = 0; j < g; ++j) {
            QCPGraph* gr = graph(j);
            VqzTracer* t = dataTracers.at(j);
            // A graph without points has nothing to show.
            if (gr->data()->isEmpty()) {
                t->setVisible(false);
                continue;
            }
            t->setVisible(true);
            t->setPen(gr->pen());
            t->setBrush(Qt::NoBrush);
            t->setLabelPen(gr->pen());
            const auto it = gr->data()->findBegin(x, true);
            t->updatePosition(x, it->value);
        }
        traceLine->updatePosition(x, y);
        replot(QCustomPlot::rpRefreshHint);
    }
    QCustomPlot::mouseMoveEvent(event);
}

void VqzCustomPlot::wheelEvent(QWheelEvent* event)
{
    QCustomPlot::wheelEvent(event);
}

void VqzCustomPlot::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        emit DeleteBars();
}

void VqzCustomPlot::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect")))
        event->accept();
    else
        event->ignore();
}

void VqzCustomPlot::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect"))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VqzCustomPlot::dragLeaveEvent(QDragLeaveEvent*)
{
}

bool VqzCustomPlot::dropEffect(const QMimeData* mime)
{
    const auto* data = qobject_cast<const CustomMimeData*>(mime);
    if (!data || !data->hasFormat(QStringLiteral("Music-Effect")))
        return false;
    // The cell or its stack may have gone during the drag: nothing to add.
    MapRender* render = data->sourceLabel ? data->sourceLabel->render.data() : nullptr;
    if (!render)
        return false;
    emit SetEffectData(render);
    return true;
}

void VqzCustomPlot::dropEvent(QDropEvent* event)
{
    const auto* data = qobject_cast<const CustomMimeData*>(event->mimeData());
    if (data && data->hasFormat(QStringLiteral("Music-Effect"))) {
        dropEffect(data);
        event->accept();
    } else {
        event->ignore();
    }
}
