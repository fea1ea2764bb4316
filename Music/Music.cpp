// The music window: construction, track switch, file choice, the grid and
// the track editing.

#include "Music.h"
#include "FileFilters.h"

#include "BusyStep.h"
#include "ChooserFolder.h"

#include "CTabWidget.h"
#include "EffectPalyThread.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "MusicGrid.h"
#include "MusicTrackTabs.h"
#include "QueueStack.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UserHold.h"
#include "VqzCustomPlot.h"
#include "WindowChrome.h"
#include "ui_Music.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabBar>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <memory>

Music::Music(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui_Music)
    , effectBars(new QList<CustomBars*>)
{
    ui->setupUi(this);

    // The default chrome: no title text or icon, the three buttons,
    // resizable, a 32-pixel child title bar.
    WindowChrome::install(this, WindowChrome::Options());

    reuseDecodedData = false;
    musicPath = QLatin1String("");

    player = new QMediaPlayer();
    player->setNotifyInterval(100);

    ui->label_MusicTimer->setText(QTime(0, 0, 0).toString(Qt::TextDate));
    ui->label_MusicTotalTime->setText(QTime(0, 0, 0).toString(Qt::TextDate));
    ui->progressBar_Music->setEnabled(false);
    player->setVolume(100);
    userStopped = true;

    connect(player, &QMediaPlayer::positionChanged, this, &Music::MusicpositionChanged, Qt::QueuedConnection);
    connect(player, &QMediaPlayer::durationChanged, this, &Music::MusicdurationChanged, Qt::QueuedConnection);
    connect(player, &QMediaPlayer::stateChanged, this, &Music::MusicStateChanged, Qt::QueuedConnection);
    connect(player, qOverload<QMediaPlayer::Error>(&QMediaPlayer::error), this, &Music::MusichandleError,
            Qt::QueuedConnection);

    installEventFilter(this);

    delete musicAnalysisState();
    musicAnalysisState() = new MusicAnalysisState;

    auto* plot = new VqzCustomPlot(nullptr);
    currentMusicPlot() = plot;
    plot->showTracer(true);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->axisRect()->setRangeZoomFactor(0.8, 0.8);
    plot->rescaleAxes();
    plot->yAxis->setRange(-42768, 42767);
    plot->xAxis->setRange(0, 100);
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setTickCount(6);
    ticker->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss:zzz"));
    plot->xAxis->setTicker(ticker);
    plot->xAxis->setSubTicks(false);
    plot->yAxis->setSubTicks(false);
    plot->xAxis->setPadding(22);
    plot->xAxis->setSelectableParts(QCPAxis::spNone);
    plot->xAxis->setSelectedParts(QCPAxis::spNone);
    QFont legendFont = font();
    legendFont.setPointSize(5);
    plot->legend->setFont(legendFont);
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignCenter);
    plot->replot();
    ui->gridLayout->replaceWidget(ui->label, plot, Qt::FindChildrenRecursively);
    ui->label->hide();

    waveGraph = new QCPGraph(plot->xAxis, plot->yAxis);
    waveGraph->setSelectable(QCP::stNone);
    waveGraph->setPen(QPen(QColor(ThemeManager::accentColor()).lighter(120)));

    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &Music::LanguageChange);

    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        if (MusicTrackMap* old = musicTracks()) {
            qDeleteAll(*old);
            delete old;
        }
        auto* tracks = new MusicTrackMap;
        for (int i = 0; i < kMusicTrackCount; ++i)
            tracks->insert(i, new EffectDataManager());
        musicTracks() = tracks;
    }

    trackTabs = new CtabWidget(nullptr);
    trackTabs->tabBar()->setUsesScrollButtons(false);
    trackTabs->setStyleSheet(TrackTabStyleSheet());
    ui->gridLayout_3->replaceWidget(ui->tabWidget, trackTabs, Qt::FindChildrenRecursively);
    ui->tabWidget->hide();
    // A track chosen while a project is being read plays once the read has
    // ended, from the timeline then open (the read resets the tabs and ends
    // by starting the panel's stack): the last choice counts.
    lumensdk::letInputPassDuringBusyStep(trackTabs->tabBar());
    auto chosenTrack = std::make_shared<int>(-1);
    connect(trackTabs, &QTabWidget::tabBarClicked, this, [this, chosenTrack](int index) {
        if (!lumensdk::busyStepRunning()) {
            stackedShow(index);
            return;
        }
        const bool waiting = *chosenTrack >= 0;
        *chosenTrack = index;
        if (index < 0 || waiting)
            return;
        lumensdk::afterBusyStep(this, [this, chosenTrack] {
            const int track = *chosenTrack;
            *chosenTrack = -1;
            if (track < 0 || track >= trackTabs->count())
                return;
            trackTabs->setCurrentIndex(track);
            stackedShow(track);
        });
    });

    // Windows opened without a parent from an item's layers belong to
    // that item, so the timeline keeps it while they are open.
    user_hold::watchWindows();
    playThread = new EffectPalyThread();
    connect(playThread, &EffectPalyThread::MusicVolumeChange, this,
            [this](int value) { player->setVolume(value); }, Qt::QueuedConnection);
    connect(playThread, &EffectPalyThread::tabChange, this,
            [this](int index) {
                trackTabs->setCurrentIndex(index);
                stackedShow(index);
            },
            Qt::QueuedConnection);
    connect(playThread, &EffectPalyThread::RefreshProgress, this,
            [this](qlonglong value) {
                if (musicPath.isEmpty() && currentMusicPlot())
                    currentMusicPlot()->movePlayLine(value / 1000.0);
            },
            Qt::QueuedConnection);
    connect(playThread, qOverload<int, int, int, int>(&EffectPalyThread::MapRenderStateChange), this,
            &Music::ApplyRenderState, Qt::QueuedConnection);
    connect(this, &Music::Restart, this, &Music::MusicPreviewStart, Qt::QueuedConnection);

    connect(plot, &VqzCustomPlot::DeleteBars, this, &Music::DeleteSelectedBar);
    connect(plot, &VqzCustomPlot::SetEffectData, this, &Music::AddEffectItem);
    if (Effectsform* effects = g_effectsform())
        connect(effects, &Effectsform::currentActived, this, [this] {
            // A cell took the output: the timeline stops, and its switch says so.
            if (ui->radioButton_Preview->isChecked()) {
                const QSignalBlocker quiet(ui->radioButton_Preview);
                ui->radioButton_Preview->setChecked(false);
            }
            MusicPreviewStop();
        });

    playThread->start(QThread::InheritPriority);

    if (QScrollBar* bar = ui->scrollArea->horizontalScrollBar())
        bar->setStyleSheet(ScrollBarStyleSheet());

    effectGrid = new CustomTabWidget(ui->widget_Effects);
    ui->gridLayout_5->replaceWidget(ui->widget_Effects, effectGrid, Qt::FindChildrenRecursively);
    ui->widget_Effects->hide();
    if (CTabWidget* queue = g_effectQueueTable())
        connect(queue, &CTabWidget::tableChanged, this, &Music::tableChanged);
    ui->horizontalSlider_Volume->installEventFilter(this);
    connect(effectGrid, &QTableWidget::itemSelectionChanged, this, &Music::SyncGridSelection);
    // Made when first needed, the window shows the queue as it is now: the
    // change signals of what was put there before have gone by.
    tableChanged();

    constructed = true;
}

Music::~Music()
{
    shutdownPlayback();
    if (m_stepTimer)
        m_stepTimer->stop();
    delete m_partial;
    m_partial = nullptr;
    for (const QPointer<MapRender>& stack : m_asideStacks)
        delete stack.data();
    if (!playbackLeaked)
        delete playThread;
    playThread = nullptr;
    if (g_musicWindow() == this)
        g_musicWindow() = nullptr;
    player->stop();
    delete player;
    for (CustomBars* bar : *effectBars) {
        if (currentMusicPlot())
            currentMusicPlot()->removePlottable(bar);
    }
    delete effectBars;
    if (!playbackLeaked) {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        if (MusicTrackMap* tracks = musicTracks()) {
            qDeleteAll(*tracks);
            delete tracks;
            musicTracks() = nullptr;
        }
    }
    delete musicAnalysisState();
    musicAnalysisState() = nullptr;
    QFile::remove(VqzCustomPlot::pcmDataPath());
    delete ui;
}

bool Music::shutdownPlayback(int timeoutMs)
{
    // The thread object stays (stopped) so late slots can still call it.
    if (!playThread || playbackStopped)
        return !playbackLeaked;
    playbackStopped = true;
    if (!playThread->quitAndWait(timeoutMs)) {
        // Left alive with what it reads: the tracks are not freed.
        qWarning().noquote() << QStringLiteral("[music] the timeline thread did not stop; it and the tracks are left alive");
        playbackLeaked = true;
        return false;
    }
    return true;
}

void Music::settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void Music::notify(const QString& text)
{
    if (tellUser) {
        tellUser(text);
        return;
    }
    QMessageBox::warning(this, windowTitle(), text);
}

void Music::setPlotMusicPath(const QString& path)
{
    if (VqzCustomPlot* plot = currentMusicPlot())
        plot->musicPath = path;
    if (playThread)
        playThread->hasMusic = !path.isEmpty();
}

int Music::currentTrack() const
{
    return trackTabs ? trackTabs->currentIndex() : -1;
}

void Music::stopMusic()
{
    userStopped = true;
    if (musicLabel)
        musicLabel->idle = true;
    player->stop();
}

void Music::playMusic()
{
    userStopped = false;
    if (musicLabel)
        musicLabel->idle = false;
    player->play();
}

void Music::stackedShow(int index)
{
    showTrack(index, true);
}

void Music::showTrack(int index, bool preview)
{
    // The timeline goes on with the other track: its items take over.
    if (preview && ui->radioButton_Preview->isChecked() && g_effectsform()) {
        holdOutputForStart();
        g_effectsform()->setRender(nullptr);
    }
    stopMusic();
    if (playThread)
        playThread->SetPlayState(0, index);
    settle();

    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(index) : nullptr;
    // A click beside the tabs names no track: nothing is read or written.
    if (!track)
        return;
    // Only a regular file reaches the media player: opening a FIFO there
    // would hold this thread for good. Such a path plays as no music.
    if (!track->musicPath.isEmpty() && !musicfile::refusedMedia(track->musicPath)) {
        player->setMedia(QUrl::fromLocalFile(track->musicPath));
        musicPath = track->musicPath;
        setPlotMusicPath(musicPath);
        MusicFileDataRead(track->musicPath);
        ui->lineEdit_MusicFileName->setText(QFileInfo(track->musicPath).fileName());
    } else {
        waveGraph->data()->clear();
        pcmPath = QLatin1String("");
        musicPath = QLatin1String("");
        setPlotMusicPath(musicPath);
        stopMusic();
        ui->lineEdit_MusicFileName->clear();
        if (currentMusicPlot())
            currentMusicPlot()->yAxis->rescale(true);
    }
    volumeSyncing = true;
    ui->spinBox_Volume->setValue(track->volume);
    volumeSyncing = false;
    RebuildTrackBars(index);
    if (currentMusicPlot())
        currentMusicPlot()->setPlayPosition(0);
    if (preview && ui->radioButton_Preview->isChecked() && !musicPath.isEmpty()) {
        userStopped = false;
        if (musicLabel)
            musicLabel->idle = false;
        RestartMusic();
        playThread->musicTrack = index;
        playThread->SetPlayState(1, index);
    } else if (preview && ui->radioButton_Preview->isChecked()) {
        playThread->musicTrack = index;
        playThread->SetPlayState(1, index);
    } else {
        stopMusic();
    }
}

void Music::on_pushButton_MultipleChoiceMusicFile_clicked()
{
    const QString path =
        chooseMusicFile ? chooseMusicFile()
                        : QFileDialog::getOpenFileName(this, tr("Select Music File"), chooserFolder(Chooser::Audio),
                                                       lumensdk::fileFilter(lumensdk::file_filters::music));
    if (path.isEmpty()) {
        qDebug() << "选择MusicFile为空";
        return;
    }
    lumensdk::rememberChooserFolder(chooserKind(Chooser::Audio), path);
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(currentTrack()) : nullptr;
    // No current tab: the choice belongs to no track.
    if (!track)
        return;
    if (musicfile::refusedMedia(path)) {
        const bool chinese = !topLevel() || topLevel()->language != 2;
        notify((chinese ? QStringLiteral("音乐文件 %1 无法使用。") : QStringLiteral("The music file %1 cannot be used."))
                   .arg(path));
        return;
    }
    track->musicPath = path;
    player->setMedia(QUrl::fromLocalFile(path));
    musicPath = path;
    setPlotMusicPath(path);
    MusicFileDataRead(path);
    ui->lineEdit_MusicFileName->setText(QFileInfo(path).fileName());
    if (ui->radioButton_Preview->isChecked())
        MusicPreviewStart();
    else
        MusicPreviewStop();
    emit musicModified();
}

void Music::on_pushButton_clicked()
{
    reuseDecodedData = true;
    MusicFileDataRead(musicPath);
}

void Music::fillEffectGrid(const QList<QPair<MapRender*, QString>>& stacks)
{
    for (int r = 0; r < effectGrid->rowCount(); ++r) {
        for (int c = 0; c < effectGrid->columnCount(); ++c) {
            if (CItemLabel* label = effectGrid->cellLabel(r, c))
                label->clearCell();
        }
    }
    int n = 0;
    for (const auto& entry : stacks) {
        if (CItemLabel* label = effectGrid->cellLabel(n / 3, n % 3)) {
            QPixmap* cover = entry.first->coverPixmap();
            label->setCell(entry.first, cover ? *cover : QPixmap(), entry.second);
            delete cover;
        }
        ++n;
    }
}

void Music::tableChanged()
{
    CTabWidget* queue = g_effectQueueTable();
    if (!queue)
        return;
    QList<QPair<MapRender*, QString>> stacks;
    for (int r = 0; r < queue->rowCount(); ++r) {
        for (int c = 0; c < queue->columnCount(); ++c) {
            const int index = r * queue->columnCount() + c;
            IQueueStack* stack = queue->model()->stackAt(index);
            MapRender* render = stack ? stack->mapRender() : nullptr;
            if (!render)
                continue;
            CTabWidgetItem* cell = queue->cellAtIndex(index);
            stacks.append({render, cell && cell->titleLabel() ? cell->titleLabel()->text() : QString()});
        }
    }
    fillEffectGrid(stacks);
}

void Music::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::StyleChange)
        return;
    if (ThemeManager::isApplyingTheme()) {
        if (!themePending) {
            themePending = true;
            QTimer::singleShot(0, this, [this] {
                themePending = false;
                ApplyThemeStyles();
            });
        }
    } else {
        ApplyThemeStyles();
    }
}

// ---------------------------------------------------------------------------
// Tracks and items
// ---------------------------------------------------------------------------

void Music::ResetTrackTabs()
{
    ui->tabWidget->clear();
    trackTabs->clear();
    for (int i = 1; i <= kMusicTrackCount; ++i)
        trackTabs->addTab(new QWidget(), QString::number(i));
}

void Music::colourTrackTab(int track)
{
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
    const bool filled = t && !t->items->isEmpty();
    trackTabs->tabBar()->setTabTextColor(
        track, QColor(filled ? ThemeManager::accentTextColor() : ThemeManager::mutedTextColor()));
}

void Music::AddEffectItem(MapRender* dropped)
{
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(currentTrack()) : nullptr;
    if (!dropped || !track)
        return;
    // No more items than a read of the timeline takes back.
    int total = 0;
    for (EffectDataManager* t : qAsConst(*tracks))
        total += t ? t->items->size() : 0;
    if (track->items->size() >= kMaxMusicItemsPerTrack || total >= kMaxMusicItemsPerFile) {
        const bool perTrack = track->items->size() >= kMaxMusicItemsPerTrack;
        qWarning().noquote() << QStringLiteral("[music] item not added: the %1 holds %2 items already")
                                    .arg(perTrack ? QStringLiteral("track") : QStringLiteral("timeline"))
                                    .arg(perTrack ? kMaxMusicItemsPerTrack : kMaxMusicItemsPerFile);
        const bool chinese = !topLevel() || topLevel()->language != 2;
        notify(perTrack ? (chinese ? QStringLiteral("每个音乐轨道最多 %1 个项目，未添加。")
                                   : QStringLiteral("A music track holds at most %1 items; the item was not added."))
                              .arg(kMaxMusicItemsPerTrack)
                        : (chinese ? QStringLiteral("音乐时间线最多 %1 个项目，未添加。")
                                   : QStringLiteral("The music timeline holds at most %1 items; the item was not added."))
                              .arg(kMaxMusicItemsPerFile));
        return;
    }
    if (ui->radioButton_Preview->isChecked() && g_effectsform())
        g_effectsform()->setRender(nullptr);
    auto* item = new MusicEffectItem;
    item->playTime = 10000;
    item->render = dropped->clone();
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        track->items->append(item);
    }
    colourTrackTab(currentTrack());
    RebuildTrackBars(currentTrack());
    if (ui->radioButton_Preview->isChecked())
        MusicPreviewStart();
    emit musicModified();
}

void Music::DeleteSelectedBar()
{
    const int current = currentTrack();
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* track = tracks ? tracks->value(current) : nullptr;
    if (ui->radioButton_Preview->isChecked() && g_effectsform())
        g_effectsform()->setRender(nullptr);
    CustomBars* selected = nullptr;
    for (CustomBars* bar : *effectBars) {
        if (!bar->selection().isEmpty()) {
            selected = bar;
            break;
        }
    }
    if (selected && track) {
        playThread->SetPlayState(0, current);
        settle();
        forgetTimelinePosition();
        MusicEffectItem* gone = nullptr;
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            if (selected->index >= 0 && selected->index < track->items->size())
                gone = track->items->takeAt(selected->index);
        }
        if (gone) {
            disposeStack(gone->render);
            delete gone;
        }
        if (track->items->isEmpty())
            colourTrackTab(current);
        if (ui->radioButton_Preview->isChecked())
            playThread->SetPlayState(1, current);
    }
    RebuildTrackBars(current);
    emit musicModified();
}

void Music::ClearAllTracks(bool stopPanelOutput)
{
    if (stopPanelOutput && ui->radioButton_Preview->isChecked() && g_effectsform())
        g_effectsform()->setRender(nullptr);
    forgetTimelinePosition();
    MusicTrackMap* tracks = musicTracks();
    if (tracks) {
        for (auto it = tracks->begin(); it != tracks->end(); ++it) {
            EffectDataManager* track = it.value();
            while (track && !track->items->isEmpty()) {
                MusicEffectItem* item = nullptr;
                {
                    std::lock_guard<std::mutex> lock(musicTracksMutex());
                    item = track->items->takeFirst();
                }
                // One the user still holds (a dialog of a layer open) goes
                // once they let go.
                disposeStack(item->render);
                delete item;
            }
        }
    }
    waveGraph->data()->clear();
    for (int i = 0; i < trackTabs->count(); ++i)
        trackTabs->tabBar()->setTabTextColor(i, QColor(ThemeManager::mutedTextColor()));
}

void Music::SetTrackVolume(int track, int volume)
{
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
    if (!volumeSyncing && t) {
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            t->volume = volume;
        }
        emit musicModified();
    }
    if (playThread && playThread->running == 1 && playThread->playState == 1 && track == playThread->musicTrack)
        player->setVolume(volume);
}

void Music::RebuildTrackBars(int track)
{
    VqzCustomPlot* plot = currentMusicPlot();
    if (!plot)
        return;
    for (CustomBars* bar : *effectBars) {
        bar->disconnect();
        plot->removePlottable(bar);
    }
    effectBars->clear();
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
    qint64 sum = 0;
    if (t) {
        for (int i = 0; i < t->items->size(); ++i) {
            const int d = t->items->at(i)->playTime;
            if (d > 0) {
                auto* bar = new CustomBars(plot->xAxis, plot->yAxis);
                effectBars->append(bar);
                bar->lengthMs = d;
                bar->index = i;
                bar->labelText = QString::number(i + 1);
                connect(bar, &CustomBars::BarsValuechange, this, &Music::RectBarUpdate);
                connect(bar, &CustomBars::RestartEffect, this, &Music::RestartEffect);
                bar->addData(sum / 1000.0 + 0.5 * d / 1000.0, volumeValueMode ? 20 : 10000);
                bar->setAntialiased(false);
                bar->setStackingGap(1);
                bar->setWidthType(QCPBars::wtPlotCoords);
                bar->setWidth(d / 1000.0);
                bar->setBaseValue(volumeValueMode ? -20 : -40000);
            }
            sum += d;
        }
    }
    colourTrackBars();
    ShowTotalTime(int(qMin<qint64>(sum, std::numeric_limits<int>::max())));
    plot->yAxis->rescale(true);
    plot->replot(QCustomPlot::rpRefreshHint);
    // Drawing the bars is no edit (a track shown, a waveform loaded): the
    // commands that change items say so themselves.
}

void Music::colourTrackBars()
{
    VqzCustomPlot* plot = currentMusicPlot();
    const bool light = ThemeManager::isLightTheme();
    const QColor accent(ThemeManager::accentColor());
    const QColor behind = plot ? plot->axisRect()->backgroundBrush().color() : QColor();
    for (CustomBars* bar : *effectBars) {
        const int factor = 100 + 8 * (bar->index % 4);
        QColor colour = light ? accent.lighter(factor) : accent.darker(factor);
        colour.setAlpha(light ? 210 : 230);
        // A shade on which no text colour reads (a mid tone) moves just as far
        // as its item number needs to read at 4.5 : 1.
        const QColor shown = CustomBars::shownFill(colour, behind);
        const QColor ink = CustomBars::labelColourOn(colour, behind);
        if (ThemeManager::contrastRatio(ink, shown) < 4.5)
            colour = ThemeManager::withContrast(shown, ink);
        bar->setPen(QPen(colour.lighter(130)));
        bar->setBrush(QBrush(colour));
    }
}

void Music::RectBarUpdate()
{
    VqzCustomPlot* plot = currentMusicPlot();
    MusicTrackMap* tracks = musicTracks();
    EffectDataManager* t = tracks ? tracks->value(currentTrack()) : nullptr;
    double sum = 0;
    bool changed = false;
    for (CustomBars* bar : *effectBars) {
        const double d = bar->lengthMs;
        bar->data()->clear();
        bar->addData(d / 1000 * 0.5 + sum / 1000, volumeValueMode ? 20 : 10000);
        bar->setWidth(d / 1000);
        if (t) {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            if (bar->index >= 0 && bar->index < t->items->size() && t->items->at(bar->index)->playTime != int(d)) {
                t->items->at(bar->index)->playTime = int(d);
                changed = true;
            }
        }
        bar->setBaseValue(volumeValueMode ? -20 : -40000);
        sum += d;
    }
    ShowTotalTime(int(sum));
    if (plot) {
        plot->yAxis->rescale(true);
        plot->replot(QCustomPlot::rpRefreshHint);
    }
    // A resized bar is a new play time: the project holds other content now.
    if (changed)
        emit musicModified();
}

void Music::ShowTotalTime(int ms)
{
    const QString text = QTime(0, 0, 0).addSecs(ms / 1000).toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(':')
                         + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    ui->label_TotalTime->setText(text);
}
