// The music window's transport, preview and small controls.

#include "Music.h"

#include "EffectPalyThread.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "MusicGrid.h"
#include "MusicTrackTabs.h"
#include "VqzCustomPlot.h"
#include "ui_Music.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QScopedValueRollback>
#include <QTime>

namespace musictransport {
QString clockText(qint64 ms)
{
    return QTime(0, 0, 0).addSecs(int(ms / 1000)).toString(QStringLiteral("hh:mm:ss"));
}
} // namespace musictransport

void Music::MusicPlay()
{
    playMusic();
}

void Music::MusicStop()
{
    stopMusic();
}

void Music::RestartMusic()
{
    player->stop();
    player->play();
    userStopped = false;
    if (musicLabel)
        musicLabel->idle = false;
}

void Music::MusicStateChanged(QMediaPlayer::State state)
{
    if (state == QMediaPlayer::StoppedState) {
        playThread->SetPlayState(0, currentTrack());
        ui->label_MusicTotalTime->setText(QStringLiteral("00:00:00"));
        ui->progressBar_Music->setValue(0);
        if (ui->radioButton_Preview->isChecked() && !userStopped)
            RestartMusic();
    } else if (state == QMediaPlayer::PlayingState && ui->radioButton_Preview->isChecked()) {
        playThread->musicTrack = currentTrack();
        playThread->SetPlayState(1, currentTrack());
    }
}

void Music::MusicpositionChanged(qint64 pos)
{
    position = pos;
    ui->label_MusicTotalTime->setText(musictransport::clockText(pos));
    if (VqzCustomPlot* plot = currentMusicPlot()) {
        plot->setPlayPosition(pos);
        plot->SpectrumData(pcmPath, pos);
    }
    ui->progressBar_Music->setValue(int(qMin<qint64>(pos, std::numeric_limits<int>::max())));
}

void Music::MusicdurationChanged(qint64 d)
{
    if (d != 0) {
        ui->progressBar_Music->setRange(0, int(qMin<qint64>(d, std::numeric_limits<int>::max())));
        duration = d;
    } else if (VqzCustomPlot* plot = currentMusicPlot()) {
        plot->resetView();
    }
    ui->label_MusicTimer->setText(musictransport::clockText(d));
}

void Music::MusichandleError(QMediaPlayer::Error error)
{
    const QMetaObject& meta = QMediaPlayer::staticMetaObject;
    const QMetaEnum e = meta.enumerator(meta.indexOfEnumerator("Error"));
    qDebug().noquote() << "MusichandleError=" << QStringLiteral("QMediaPlayer::%1").arg(QLatin1String(e.valueToKey(error)));
    stopMusic();
}

void Music::MusicPreviewStart()
{
    if (g_effectsform())
        g_effectsform()->setRender(nullptr);
    stopMusic();
    playThread->SetPlayState(0, currentTrack());
    settle();
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(currentTrack()) : nullptr;
    if (track && !track->musicPath.isEmpty()) {
        RestartMusic();
        return;
    }
    if (currentMusicPlot())
        currentMusicPlot()->setPlayPosition(0);
    stopMusic();
    playThread->musicTrack = currentTrack();
    playThread->SetPlayState(1, currentTrack());
}

void Music::MusicPreviewStop()
{
    playThread->SetPlayState(0, currentTrack());
    settle();
    playThread->running = 1;
    stopMusic();
    if (currentMusicPlot())
        currentMusicPlot()->setPlayPosition(0);
}

void Music::on_radioButton_Preview_clicked(bool checked)
{
    if (checked)
        MusicPreviewStart();
    else
        MusicPreviewStop();
}

void Music::RestartEffect()
{
    emit Restart();
}

void Music::ResetPlayback()
{
    stopMusic();
    if (VqzCustomPlot* plot = currentMusicPlot()) {
        plot->setPlayPosition(0);
        plot->resetView();
    }
    emit updateFrequencySpectrum();
    if (!ui->radioButton_Preview->isChecked()) {
        playThread->SetPlayState(0, currentTrack());
    } else {
        playThread->running = 1;
        playThread->SetPlayState(1, currentTrack());
    }
}

void Music::on_pushButton_Clear_clicked()
{
    waveGraph->data()->clear();
    pcmPath = QLatin1String("");
    musicPath = QLatin1String("");
    setPlotMusicPath(musicPath);
    player->stop();
    playThread->SetPlayState(0, currentTrack());
    ResetPlayback();
    ui->lineEdit_MusicFileName->clear();
    ui->label_MusicTimer->setText(QStringLiteral("00:00:00"));
    ui->label_MusicTotalTime->setText(QStringLiteral("00:00:00"));
    MusicTrackMap* tracks = musicTracks();
    if (EffectDataManager* track = tracks ? tracks->value(currentTrack()) : nullptr)
        track->musicPath = QLatin1String("");
    if (VqzCustomPlot* plot = currentMusicPlot()) {
        plot->yAxis->rescale(true);
        plot->resetView();
    }
    if (ui->radioButton_Preview->isChecked())
        MusicPreviewStart();
    emit musicModified();
}

void Music::OnMusicDataLoaded()
{
    if (VqzCustomPlot* plot = currentMusicPlot())
        plot->yAxis->rescale(true);
    on_comboBox_currentIndexChanged(ui->comboBox->currentIndex());
    RebuildTrackBars(currentTrack());
    if (resumeAfterLoad) {
        player->play();
        resumeAfterLoad = false;
    }
    reuseDecodedData = false;
}

void Music::on_horizontalSlider_Volume_valueChanged(int value)
{
    ui->spinBox_Volume->setValue(value);
}

void Music::on_spinBox_Volume_valueChanged(int value)
{
    ui->horizontalSlider_Volume->setValue(value);
    SetTrackVolume(currentTrack(), value);
}

void Music::on_spinBox_2_valueChanged(int value)
{
    if (ui->spinBox_3->value() < value)
        ui->spinBox_3->setValue(value);
}

void Music::on_spinBox_3_valueChanged(int value)
{
    if (value < ui->spinBox_2->value())
        ui->spinBox_2->setValue(value);
}

void Music::on_comboBox_currentIndexChanged(int index)
{
    if (!waveGraph)
        return;
    if (index >= 0 && index <= 5)
        waveGraph->setLineStyle(QCPGraph::LineStyle(index));
    if (currentMusicPlot())
        currentMusicPlot()->replot(QCustomPlot::rpRefreshHint);
}

void Music::horzScrollBarChanged(int value)
{
    VqzCustomPlot* plot = currentMusicPlot();
    if (!plot)
        return;
    const double centre = value / 100.0;
    if (qAbs(plot->xAxis->range().center() - centre) > 0.01) {
        scrollSyncing = true;
        plot->xAxis->setRange(centre, plot->xAxis->range().size(), Qt::AlignCenter);
        plot->replot(QCustomPlot::rpRefreshHint);
        scrollSyncing = false;
    }
}

int Music::volumeClickValue(int x, int w, int max, int handleWidth)
{
    if (w <= 0)
        return 0;
    if (x <= w / 2)
        return int(double(x) * max / w);
    return int(double(max) * (x + (x - w / 2) * double(handleWidth) / w) / w);
}

bool Music::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->horizontalSlider_Volume && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            QSlider* slider = ui->horizontalSlider_Volume;
            const int x = qRound(press->localPos().x());
            const int w = slider->width();
            const int max = slider->maximum();
            if (w > 0) {
                if (x <= w / 2) {
                    slider->setValue(volumeClickValue(x, w, max, 0));
                } else {
                    QStyleOptionSlider option;
                    option.initFrom(slider);
                    option.orientation = slider->orientation();
                    option.minimum = slider->minimum();
                    option.maximum = slider->maximum();
                    option.sliderPosition = slider->sliderPosition();
                    option.sliderValue = slider->value();
                    const int h = slider->style()
                                      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                                      .width();
                    slider->setValue(volumeClickValue(x, w, max, h));
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Music::closeEvent(QCloseEvent* event)
{
    emit closeEvent();
    QMainWindow::closeEvent(event);
}

void Music::Refresh(int)
{
    emit updateFrequencySpectrum();
}

void Music::LanguageChange(int)
{
    ui->retranslateUi(this);
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(currentTrack()) : nullptr;
    if (track) {
        qint64 sum = 0;
        for (const MusicEffectItem* item : *track->items)
            sum += item->playTime;
        ShowTotalTime(int(qMin<qint64>(sum, std::numeric_limits<int>::max())));
        ui->label_MusicTimer->setText(musictransport::clockText(duration));
    } else {
        ShowTotalTime(0);
    }
}

void Music::SyncGridSelection()
{
    for (QTableWidgetItem* item : effectGrid->selectedItems()) {
        CItemLabel* label = effectGrid->cellLabel(item->row(), item->column());
        if (label && label->hasEffect)
            ApplyCellStyle(label, true);
    }
    for (int r = 0; r < effectGrid->rowCount(); ++r) {
        for (int c = 0; c < effectGrid->columnCount(); ++c) {
            QTableWidgetItem* item = effectGrid->item(r, c);
            CItemLabel* label = effectGrid->cellLabel(r, c);
            if (label && !(item && item->isSelected()))
                ApplyCellStyle(label, false);
        }
    }
}

void Music::ApplyRenderState(int Type, int Value, int index, int count)
{
    struct Depth
    {
        int& depth;
        explicit Depth(int& d)
            : depth(d)
        {
            ++depth;
        }
        ~Depth() { --depth; }
    } depth(m_renderStateDepth);
    MapRender* render = nullptr;
    MusicTrackMap* tracks = musicTracks();
    if (EffectDataManager* track = tracks ? tracks->value(index) : nullptr) {
        // An item starting for the first time builds its layers now; one
        // never started has nothing to stop.
        if (count >= 0 && count < track->items->size())
            render = Type == 0 ? track->items->at(count)->stack() : track->items->at(count)->render;
    }
    if (Type == 0) {
        m_playTrack = index;
        m_playItem = count;
        if (!m_windowQueued) {
            m_windowQueued = true;
            QMetaObject::invokeMethod(this, [this] { keepTimelineWindow(); }, Qt::QueuedConnection);
        }
    }
    if (Effectsform* effects = g_effectsform()) {
        if (Type == 0) {
            effects->setMusicRender(render);
            if (render)
                render->StartMapRender(Value);
            return;
        }
        if (render && effects->musicRender == render)
            effects->setMusicRender(nullptr);
        if (render && Type == 1)
            render->PauseMapRender(Value);
        return;
    }
    if (Type == 0 && render)
        render->StartMapRender(Value);
    else if (Type == 1 && render)
        render->PauseMapRender(Value);
}

void Music::keepTimelineWindow()
{
    if (m_renderStateDepth > 0 || m_keepingWindow) {
        // Inside a start or stop that waits with events processed: later.
        QMetaObject::invokeMethod(this, [this] { keepTimelineWindow(); }, Qt::QueuedConnection);
        return;
    }
    m_windowQueued = false;
    const QScopedValueRollback<bool> keeping(m_keepingWindow, true);
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* playing = tracks ? tracks->value(m_playTrack) : nullptr;
    if (!tracks || !playing)
        return;
    const int count = playing->items->size();
    if (m_playItem < 0 || m_playItem >= count)
        return;
    auto inWindow = [&](int track, int i) {
        if (track != m_playTrack || count == 0)
            return false;
        for (int k = 0; k <= kBuiltAhead; ++k) {
            // Past the last item the pass starts again at the first.
            if (i == (m_playItem + k) % count)
                return true;
        }
        return false;
    };
    Effectsform* effects = g_effectsform();
    for (auto it = tracks->cbegin(); it != tracks->cend(); ++it) {
        EffectDataManager* track = it.value();
        if (!track)
            continue;
        for (int i = 0; i < track->items->size(); ++i) {
            MusicEffectItem* item = track->items->at(i);
            if (!item->isBuilt() || inWindow(it.key(), i))
                continue;
            if (effects && effects->musicRender == item->render)
                effects->setMusicRender(nullptr);
            item->release();
        }
    }
    // The next item builds now, while this one plays, instead of at its own
    // start: on the window thread, as building makes the layers' widgets.
    for (int k = 1; k <= kBuiltAhead && count > 0; ++k) {
        MusicEffectItem* next = playing->items->at((m_playItem + k) % count);
        if (!next->isBuilt() && next->kept.layerCount() > 0)
            next->stack();
    }
}

int Music::builtItemCount() const
{
    int built = 0;
    if (MusicTrackMap* tracks = musicTracks()) {
        for (EffectDataManager* track : *tracks) {
            for (const MusicEffectItem* item : *track->items)
                built += item->isBuilt() ? 1 : 0;
        }
    }
    return built;
}
