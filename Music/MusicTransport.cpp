// The music window's transport, preview and small controls.

#include "Music.h"

#include "EffectPalyThread.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "MusicGrid.h"
#include "MusicTrackTabs.h"
#include "MusicTracks.h"
#include "UserHold.h"
#include "VqzCustomPlot.h"
#include "ui_Music.h"

#include <QCloseEvent>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QScopedValueRollback>
#include <QTime>
#include <QThread>
#include <QTimer>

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
        // The music's end starts it again: the last item stays on the wire
        // until the first one of the next pass shows.
        const bool restarts = ui->radioButton_Preview->isChecked() && !userStopped;
        if (restarts)
            holdOutputForStart();
        playThread->SetPlayState(0, currentTrack());
        ui->label_MusicTotalTime->setText(QStringLiteral("00:00:00"));
        ui->progressBar_Music->setValue(0);
        if (restarts)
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

namespace {

// How long a (re)started timeline may take to show its first item before
// the output counts as empty; an item still being built extends it.
constexpr int kStartHandOverMs = 1500;

} // namespace

void Music::holdOutputForStart()
{
    Effectsform* effects = g_effectsform();
    if (!effects)
        return;
    if (!m_startHandOver)
        m_startHandOver = std::make_shared<Effectsform::OutputHandOver>(effects);
    if (!m_startHandOverTimer) {
        m_startHandOverTimer = new QTimer(this);
        m_startHandOverTimer->setSingleShot(true);
        connect(m_startHandOverTimer, &QTimer::timeout, this, [this] {
            if (m_wanted.valid() || (m_building.valid() && m_buildingShows))
                m_startHandOverTimer->start(kStartHandOverMs);
            else
                releaseOutputForStart();
        });
    }
    m_startHandOverTimer->start(kStartHandOverMs);
}

void Music::releaseOutputForStart()
{
    if (m_startHandOverTimer)
        m_startHandOverTimer->stop();
    // The last hold's end looks whether the output was left empty.
    m_startHandOver.reset();
}

void Music::MusicPreviewStart()
{
    // What plays now stays on the wire until the first item takes over.
    holdOutputForStart();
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
    releaseOutputForStart();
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
    // The form's texts include the style sheets it was drawn with; the
    // window keeps the theme's instead.
    QHash<QWidget*, QString> sheets;
    sheets.insert(this, styleSheet());
    for (QWidget* w : findChildren<QWidget*>())
        sheets.insert(w, w->styleSheet());
    ui->retranslateUi(this);
    for (auto it = sheets.cbegin(); it != sheets.cend(); ++it) {
        if (it.key()->styleSheet() != it.value())
            it.key()->setStyleSheet(it.value());
    }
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
    // The captions are the queue's titles as they read now.
    tableChanged();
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
    // What the user had in front of them when a dialog appeared stays, even
    // when the inspector moves on below.
    noteModalHolds();
    const TimelineRef ref{index, count};
    MusicEffectItem* item = itemAt(ref);
    // A start or stop the timeline thread said, as opposed to a call made
    // without it (built at once, stopped at once).
    const bool fromThread = playThread && sender() == playThread;

    if (Type == 0) {
        m_playTrack = index;
        m_playItem = count;
        scheduleTimelineStep();
        if (!fromThread) {
            if (item && m_building == ref)
                abandonBuild();
            startShown(item ? item->stack() : nullptr, ref, Value, 0, -1);
            return;
        }
        EffectPalyThread::StartRecord said;
        if (!playThread->startAfter(m_handledSeq, &said) || said.track != index || said.item != count) {
            // So far behind that the thread no longer remembers this start:
            // many later ones overtook it.
            const EffectPalyThread::StartRecord last = playThread->lastStart();
            if (last.seq > quint64(EffectPalyThread::kStartsKept))
                m_handledSeq = qMax(m_handledSeq, last.seq - EffectPalyThread::kStartsKept);
            noteSkip(ref);
            return;
        }
        m_handledSeq = said.seq;
        if (!item) {
            // The list shrank meanwhile: nothing to show; what is shown stays.
            noteSkip(ref);
            return;
        }
        if (item->isBuilt()) {
            startShown(item->render, ref, Value, said.seq, said.atMs);
            return;
        }
        // Built in steps, and shown when complete, while the item on show
        // plays on. A start still waiting for its build is overtaken by
        // this one.
        if (m_wanted.valid())
            noteSkip(m_wanted);
        m_wanted = ref;
        m_wantedValue = Value;
        m_wantedSeq = said.seq;
        m_wantedAtMs = said.atMs;
        return;
    }

    MapRender* render = item ? item->render : nullptr;
    if (!fromThread) {
        if (ref == m_shown && Type == 1)
            stopShown();
        else
            stopStack(render, Type, Value);
        return;
    }
    if (ref == m_shown && Type == 1) {
        // The item on show plays on until a later one shows, so the output
        // never goes dark while an item builds; it stops here only when the
        // play is over.
        m_shownStopLater = true;
    } else {
        stopStack(render, Type, Value);
    }
    letGoOfEndedPlay();
}

bool Music::playGoesOn(quint64 seq) const
{
    if (!playThread)
        return false;
    const EffectPalyThread::StartRecord last = playThread->lastStart();
    return last.track >= 0 && !last.ending && seq > last.stoppedSeq;
}

void Music::letGoOfEndedPlay()
{
    if (m_wanted.valid() && !playGoesOn(m_wantedSeq)) {
        noteSkip(m_wanted);
        m_wanted = TimelineRef();
    }
    if (m_building.valid() && m_buildingShows && !playGoesOn(m_buildingSeq)) {
        noteSkip(m_building);
        m_buildingShows = false;
    }
    if (m_shown.valid() && m_shownStopLater && !playGoesOn(m_shownSeq)) {
        // The pass ended with the music, which starts it again: whichever
        // of the two is heard first, the last item stays on the wire until
        // the first one shows.
        if (musicStartsAgainSoon())
            holdOutputForStart();
        stopShown();
    }
}

bool Music::musicStartsAgainSoon() const
{
    if (!ui->radioButton_Preview->isChecked() || userStopped || !playThread || !playThread->hasMusic.load())
        return false;
    // Its end reached: the stop's handler, still on its way, starts it.
    if (player->state() != QMediaPlayer::PlayingState)
        return true;
    const qint64 length = player->duration();
    return length > 0 && length - player->position() <= kStartHandOverMs;
}

bool Music::mayShow(quint64 seq) const
{
    if (!playGoesOn(seq) || seq <= m_lastShownSeq)
        return false; // the play is over, or a later item was shown
    // A later start said whose item is ready shows that item instead (its
    // start is on its way).
    const EffectPalyThread::StartRecord last = playThread->lastStart();
    if (last.seq > seq) {
        MusicEffectItem* due = itemAt(TimelineRef{last.track, last.item});
        if (due && due->isBuilt())
            return false;
    }
    return true;
}

void Music::stopStack(MapRender* render, int type, int value)
{
    if (Effectsform* effects = g_effectsform()) {
        if (render && effects->musicRender == render)
            effects->setMusicRender(nullptr);
    }
    if (render && type == 1)
        render->PauseMapRender(value);
}

void Music::stopShown()
{
    const TimelineRef shown = m_shown;
    m_shown = TimelineRef();
    m_shownStopLater = false;
    MusicEffectItem* item = itemAt(shown);
    stopStack(item ? item->render : nullptr, 1, 0);
}

void Music::startShown(MapRender* render, const TimelineRef& ref, int value, quint64 seq, qint64 emittedAtMs)
{
    // A start of the timeline thread shows while its play goes on and no
    // later item has been shown: an item never comes after a later one.
    const bool timed = emittedAtMs >= 0;
    if (timed && !mayShow(seq)) {
        noteSkip(ref);
        return;
    }
    // Only one item of the timeline runs: the one shown before stops first
    // (its stop may have waited for this start). The output is not left
    // empty in between.
    const Effectsform::OutputHandOver handOver(g_effectsform());
    if (m_shown.valid() && (m_shownStopLater || m_shown != ref)) {
        stopShown();
        if (m_shown.valid() || (timed && !mayShow(seq))) {
            // A later start came while that stop waited (events go on while
            // a stack stops): it is, or will be, the one shown.
            if (timed)
                noteSkip(ref);
            return;
        }
    }
    m_shown = ref;
    m_shownSeq = seq;
    m_shownStopLater = false;
    if (timed) {
        m_lastShownSeq = seq;
        // Shown after its time: its stop is said already, and it stays only
        // until a later item shows.
        m_shownStopLater = playThread->lastStart().seq > seq;
        // Earlier starts still on their way are overtaken by this one.
        if (m_wanted.valid() && m_wantedSeq < seq) {
            noteSkip(m_wanted);
            m_wanted = TimelineRef();
        }
        if (m_building.valid() && m_buildingShows && m_buildingSeq < seq) {
            noteSkip(m_building);
            m_buildingShows = false;
        }
    }
    if (Effectsform* effects = g_effectsform())
        effects->setMusicRender(render);
    if (render)
        render->StartMapRender(value);
    // The first item is on show: the show before it has handed over.
    releaseOutputForStart();
    if (timed)
        emit timelineItemStarted(ref.track, ref.item, qMax<qint64>(0, EffectPalyThread::clockMs() - emittedAtMs));
}

void Music::noteSkip(const TimelineRef& ref)
{
    ++m_skippedStarts;
    ++m_skipsUntold;
    emit timelineItemSkipped(ref.track, ref.item);
    const qint64 now = EffectPalyThread::clockMs();
    if (now - m_skipToldAtMs >= 5000) {
        qInfo().noquote() << QStringLiteral("[music] %1 item start(s) overtaken by a later item before they could be shown (%2 in all)")
                                 .arg(m_skipsUntold)
                                 .arg(m_skippedStarts);
        m_skipsUntold = 0;
        m_skipToldAtMs = now;
    }
}

MusicEffectItem* Music::itemAt(const TimelineRef& ref) const
{
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(ref.track) : nullptr;
    if (!track || ref.item < 0 || ref.item >= track->items->size())
        return nullptr;
    return track->items->at(ref.item);
}

bool Music::buildStepOf(const TimelineRef& ref)
{
    MusicEffectItem* item = itemAt(ref);
    if (!item) {
        abandonBuild();
        return false;
    }
    if (item->isBuilt()) {
        if (m_building == ref)
            abandonBuild();
        return true;
    }
    if (m_building != ref) {
        abandonBuild();
        m_building = ref;
        m_partial = new MapRender(nullptr);
        m_partialNext = 0;
        m_partialBelow = false;
        m_partialWritten.clear();
    }
    const int layers = item->kept.layerCount();
    if (m_partialNext < layers) {
        const int below = m_partial->layerCount();
        m_partialBelow = item->kept.buildLayerInto(m_partial, m_partialNext, m_partialBelow);
        // Its print a layer at a time too: taken whole, it would hold the
        // window for the time of ten layers' writes.
        if (m_partial->layerCount() == below + 1)
            m_partialWritten.appendStackLayer(m_partial, below);
        ++m_partialNext;
    }
    if (m_partialNext < layers)
        return false;
    item->adoptBuilt(m_partial, m_partialWritten.digest());
    m_partialWritten.clear();
    m_partial = nullptr;
    m_building = TimelineRef();
    m_buildingShows = false;
    return true;
}

void Music::abandonBuild()
{
    if (m_building.valid() && m_buildingShows)
        noteSkip(m_building); // a start waited for it
    if (m_partial && userHolds(m_partial))
        putAside(m_partial);
    else
        delete m_partial;
    m_partial = nullptr;
    m_building = TimelineRef();
    m_buildingShows = false;
    m_partialNext = 0;
    m_partialBelow = false;
    m_partialWritten.clear();
}

bool Music::userHolds(MapRender* stack) const
{
    if (!stack)
        return false;
    if (user_hold::holds(stack))
        return true;
    for (const QPointer<MapRender>& pinned : m_modalPinned) {
        if (pinned == stack)
            return true;
    }
    for (const LoopHold& hold : m_loopHeld) {
        if (hold.stack == stack)
            return true;
    }
    return false;
}

void Music::noteModalHolds()
{
    // A dialog's event loop runs on after the dialog is hidden, until its
    // exec() returns into the panel that opened it: what was held inside a
    // loop stays held until that loop has returned.
    const int level = QThread::currentThread()->loopLevel();
    for (int i = m_loopHeld.size() - 1; i >= 0; --i) {
        if (!m_loopHeld.at(i).stack || m_loopHeld.at(i).level > level)
            m_loopHeld.removeAt(i);
    }
    QWidget* modal = user_hold::modalOrPopup();
    if (!modal) {
        m_baseLoopLevel = qMin(m_baseLoopLevel, level);
        m_modalsSeen.clear();
        m_modalPinned.clear();
        return;
    }
    bool seen = false;
    for (const QPointer<QWidget>& w : m_modalsSeen)
        seen = seen || w == modal;
    if (!seen)
        m_modalsSeen << modal;
    if (!seen && user_hold::ofUnknownOrigin(modal)) {
        // Nothing says whose it is (a bare dialog without a parent): the item
        // in front of the user when it appeared. A window whose parent or
        // recorded owner says whose it is holds that item through
        // user_hold::holds, whichever item is shown by now.
        MapRender* shown = nullptr;
        if (Effectsform* effects = g_effectsform())
            shown = effects->musicRender;
        if (!shown) {
            if (MusicEffectItem* item = itemAt(m_shown))
                shown = item->render;
        }
        if (shown)
            m_modalPinned << shown;
    }
    if (level <= m_baseLoopLevel)
        return;
    QList<MapRender*> stacks;
    if (MusicTrackMap* tracks = musicTracks()) {
        for (EffectDataManager* track : *tracks) {
            for (const MusicEffectItem* item : *track->items) {
                if (item->render)
                    stacks << item->render;
            }
        }
    }
    for (const QPointer<MapRender>& stack : m_asideStacks) {
        if (stack)
            stacks << stack.data();
    }
    for (MapRender* stack : stacks) {
        bool recorded = false;
        for (const LoopHold& hold : m_loopHeld)
            recorded = recorded || (hold.stack == stack && hold.level == level);
        if (!recorded && userHolds(stack))
            m_loopHeld << LoopHold{stack, level};
    }
}

void Music::putAside(MapRender* stack)
{
    if (!stack)
        return;
    stack->PauseMapRender(0);
    m_asideStacks << stack;
    scheduleTimelineStep();
}

void Music::forgetTimelinePosition()
{
    noteModalHolds();
    abandonBuild();
    m_releasing = nullptr; // the item keeps its stack
    m_releaseWritten.clear();
    if (m_wanted.valid())
        noteSkip(m_wanted);
    m_wanted = TimelineRef();
    if (m_shown.valid())
        stopShown();
    m_playTrack = -1;
    m_playItem = -1;
}

void Music::disposeStack(MapRender* stack)
{
    if (!stack)
        return;
    noteModalHolds();
    if (Effectsform* effects = g_effectsform()) {
        if (effects->musicRender == stack)
            effects->setMusicRender(nullptr);
    }
    if (userHolds(stack)) {
        putAside(stack);
        return;
    }
    stack->releaseAllLayers();
    delete stack;
}

void Music::scheduleTimelineStep(int delayMs)
{
    if (!m_stepTimer) {
        m_stepTimer = new QTimer(this);
        m_stepTimer->setSingleShot(true);
        connect(m_stepTimer, &QTimer::timeout, this, [this] { keepTimelineWindow(); });
    }
    // A step due now is never put off by a later wait.
    if (m_stepTimer->isActive() && m_stepTimer->remainingTime() <= delayMs)
        return;
    m_stepTimer->start(delayMs);
}

void Music::restAfterStep(qint64 tookMs)
{
    if (!m_stepTimer || !m_stepTimer->isActive() || m_stepTimer->interval() != 0)
        return; // no more work, or only a look at what the user holds
    EffectSendManager* output = g_effectSendManager();
    if (output && m_frameSource != output) {
        if (m_frameSource)
            disconnect(m_frameSource, nullptr, this, nullptr);
        m_frameSource = output;
        // Queued: the step runs once the frame loop has started the next
        // frame, never before.
        connect(output, &EffectSendManager::FinishedRend, this, &Music::onOutputFrame, Qt::QueuedConnection);
    }
    const bool framesFlow = output && m_sinceFrame.isValid() && m_sinceFrame.elapsed() < 2 * kMostStepRestMs;
    if (framesFlow) {
        // A frame comes within a frame's time; the timer is the fallback.
        m_stepAfterFrame = true;
        m_stepTimer->start(2 * kMostStepRestMs);
        return;
    }
    m_stepTimer->start(int(qMin<qint64>(tookMs, kMostStepRestMs)));
}

void Music::onOutputFrame()
{
    m_sinceFrame.start();
    if (!m_stepAfterFrame)
        return;
    m_stepAfterFrame = false;
    if (m_stepTimer && m_stepTimer->isActive() && m_stepTimer->interval() < kHoldPollMs) {
        m_stepTimer->stop();
        keepTimelineWindow();
    }
}

bool Music::timelineSettled() const
{
    return !(m_stepTimer && m_stepTimer->isActive() && m_stepTimer->interval() < kHoldPollMs) && !m_wanted.valid()
           && !m_building.valid() && m_renderStateDepth == 0;
}

void Music::keepTimelineWindow()
{
    if (m_renderStateDepth > 0 || m_keepingWindow) {
        // Inside a start or stop that waits with events processed: later.
        scheduleTimelineStep();
        return;
    }
    const QScopedValueRollback<bool> keeping(m_keepingWindow, true);
    // The next step rests as long as this one took (at most a frame): the
    // window thread also hands every frame to the output and starts every
    // item, and with items shorter than their build a step is always due.
    struct Rest
    {
        Music* music;
        QElapsedTimer took;
        ~Rest() { music->restAfterStep(took.elapsed()); }
    } rest{this, {}};
    rest.took.start();
    m_stepAfterFrame = false;
    // Pieces of work go on while they fit in a slice of the frame: one piece
    // a frame (a layer built, written out or freed) is about thirty frames
    // for an item of ten heavy layers, more than a second of show. A start
    // said meanwhile is handled first.
    const quint64 said = playThread ? playThread->lastStart().seq : 0;
    const auto pieceDue = [this] {
        return m_stepTimer && m_stepTimer->isActive() && m_stepTimer->interval() == 0;
    };
    do {
        if (m_stepTimer)
            m_stepTimer->stop();
        timelinePiece();
    } while (pieceDue() && rest.took.elapsed() < stepSliceMs && !(playThread && playThread->lastStart().seq != said));
}

void Music::timelinePiece()
{
    noteModalHolds();

    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* playing = tracks ? tracks->value(m_playTrack) : nullptr;
    const int count = playing ? playing->items->size() : 0;
    auto inWindow = [&](int track, int i) {
        const TimelineRef ref{track, i};
        if (ref == m_shown || ref == m_building || ref == m_wanted)
            return true;
        if (track != m_playTrack || count == 0 || m_playItem < 0)
            return false;
        for (int k = 0; k <= kBuiltAhead; ++k) {
            // Past the last item the pass starts again at the first.
            if (i == (m_playItem + k) % count)
                return true;
        }
        return false;
    };
    bool waiting = false;
    Effectsform* effects = g_effectsform();
    // One step of the release in progress. It stops (the item keeps its
    // stack) when the item came back into the window, left the timeline, or
    // the user took hold of it.
    auto releaseStep = [&] {
        if (!m_releasing)
            return false;
        MusicEffectItem* item = itemAt(m_releasingRef);
        if (item != m_releasing || !item->isBuilt() || inWindow(m_releasingRef.track, m_releasingRef.item)
            || userHolds(item->render)) {
            m_releasing = nullptr;
            m_releaseWritten.clear();
            return false;
        }
        if (effects && effects->musicRender == item->render)
            effects->setMusicRender(nullptr);
        if (MapRender* stack = item->releaseStep(&m_releaseWritten)) {
            m_releasing = nullptr;
            m_releaseWritten.clear();
            m_asideStacks << stack; // its layers go a step each
        }
        return true;
    };
    // Continues the release in progress, or begins that of one built item
    // outside the window that nobody holds; counts the built ones outside
    // it (held or not) in *outside.
    auto releaseOneOutside = [&](bool release, int* outside) {
        if (release && releaseStep())
            return true;
        if (!tracks)
            return false;
        for (auto it = tracks->cbegin(); it != tracks->cend(); ++it) {
            EffectDataManager* track = it.value();
            if (!track)
                continue;
            for (int i = 0; i < track->items->size(); ++i) {
                MusicEffectItem* item = track->items->at(i);
                if (!item->isBuilt() || inWindow(it.key(), i))
                    continue;
                if (userHolds(item->render)) {
                    waiting = true; // released once the user lets go
                    continue;
                }
                if (outside)
                    ++*outside;
                if (!release)
                    continue;
                m_releasing = item;
                m_releasingRef = TimelineRef{it.key(), i};
                m_releaseWritten.clear();
                return releaseStep();
            }
        }
        return false;
    };
    // Frees one layer of a stack put aside (or the stack once it has none)
    // that nobody holds; counts those in *aside.
    auto freeAsideStep = [&](bool free, int* aside) {
        for (int i = 0; i < m_asideStacks.size(); ++i) {
            MapRender* stack = m_asideStacks.at(i);
            if (stack && userHolds(stack)) {
                waiting = true;
                continue;
            }
            if (aside)
                ++*aside;
            if (!free)
                continue;
            if (!stack || MusicEffectItem::freeLayerStep(stack))
                m_asideStacks.removeAt(i);
            return true;
        }
        return false;
    };

    // 0. With items shorter than their build a start is always waiting, so
    // builds alone would never let the played items go: once several wait
    // outside the window, or in their release, they go back to their kept
    // form before more is built.
    int outside = 0;
    releaseOneOutside(false, &outside);
    freeAsideStep(false, &outside);
    if (outside > 2 * kMostBuiltOutside) {
        // Far behind: items built at once (starts asked for without the
        // timeline thread) outpace releases in steps. One release ends now,
        // whole, so memory stays bounded whatever the pace of the starts.
        if (m_releasing || releaseOneOutside(true, nullptr)) {
            while (m_releasing && releaseStep()) {
            }
        }
        for (int i = 0; i < m_asideStacks.size(); ++i) {
            MapRender* stack = m_asideStacks.at(i);
            if (stack && userHolds(stack))
                continue;
            while (stack && !MusicEffectItem::freeLayerStep(stack)) {
            }
            m_asideStacks.removeAt(i);
            break;
        }
        scheduleTimelineStep();
        return;
    }
    if (outside > kMostBuiltOutside && (freeAsideStep(true, nullptr) || releaseOneOutside(true, nullptr))) {
        scheduleTimelineStep();
        return;
    }

    // 1. The item a start waits for: one layer a step, shown when
    // complete. A build in progress for a start completes first, and shows
    // unless a later item has shown meanwhile: with items shorter than
    // their build, starting over for each later start would never show
    // anything. Then the latest start waiting is built.
    if (m_building.valid() && m_buildingShows) {
        const TimelineRef ref = m_building;
        int value = m_buildingValue;
        quint64 seq = m_buildingSeq;
        qint64 at = m_buildingAtMs;
        if (buildStepOf(ref)) {
            if (m_wanted == ref) {
                // Said again while it was built (a looping track of one
                // item): shown for the later start.
                noteSkip(ref);
                value = m_wantedValue;
                seq = m_wantedSeq;
                at = m_wantedAtMs;
                m_wanted = TimelineRef();
            }
            if (MusicEffectItem* item = itemAt(ref))
                startShown(item->render, ref, value, seq, at);
        }
        scheduleTimelineStep();
        return;
    }
    if (m_wanted.valid()) {
        const TimelineRef ref = m_wanted;
        if (!itemAt(ref)) {
            noteSkip(ref); // the list shrank meanwhile
            m_wanted = TimelineRef();
            scheduleTimelineStep();
            return;
        }
        m_buildingShows = false;
        if (m_building != ref)
            abandonBuild();
        const bool complete = buildStepOf(ref);
        m_wanted = TimelineRef();
        if (complete) {
            startShown(itemAt(ref)->render, ref, m_wantedValue, m_wantedSeq, m_wantedAtMs);
        } else {
            m_buildingShows = true;
            m_buildingValue = m_wantedValue;
            m_buildingSeq = m_wantedSeq;
            m_buildingAtMs = m_wantedAtMs;
        }
        scheduleTimelineStep();
        return;
    }

    // 2. One built item outside the window goes back to its kept form, a
    // layer a step.
    if (releaseOneOutside(true, nullptr)) {
        scheduleTimelineStep();
        return;
    }

    // 3. A stack put aside goes a layer a step, once the user lets go of it.
    if (freeAsideStep(true, nullptr)) {
        scheduleTimelineStep();
        return;
    }

    // 4. The next item builds ahead of its start, a layer a step, while this
    // one plays.
    if (playing && m_playItem >= 0 && m_playItem < count) {
        for (int k = 1; k <= kBuiltAhead; ++k) {
            const TimelineRef next{m_playTrack, (m_playItem + k) % count};
            MusicEffectItem* item = itemAt(next);
            if (!item || item->isBuilt() || item->kept.layerCount() == 0)
                continue;
            buildStepOf(next);
            scheduleTimelineStep();
            return;
        }
    }
    if (m_building.valid() && !m_buildingShows)
        abandonBuild(); // built ahead for a position the play has left
    if (waiting)
        scheduleTimelineStep(kHoldPollMs);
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
