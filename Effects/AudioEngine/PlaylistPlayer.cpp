#include "PlaylistPlayer.h"

#include "AudioDecoders.h"
#include "AudioSampleRing.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMediaPlaylist>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

PlaylistPlayer::PlaylistPlayer(AudioSampleRing* ring, QObject* parent)
    : QObject(parent)
    , m_ring(ring)
{
    m_player = new QMediaPlayer(this);
    m_playlist = new QMediaPlaylist(this);
    m_player->setPlaylist(m_playlist);
    m_feed = new QTimer(this);
    m_feed->setInterval(30);
    m_player->setVolume(m_volume);
    m_player->setMuted(m_muted);
    m_feed->start();
    connect(m_feed, &QTimer::timeout, this, [this] { feedAnalysis(); });
    connect(m_playlist, &QMediaPlaylist::currentIndexChanged, this, [this](int index) {
        if (m_rebuilding || index < 0 || index >= m_files.size())
            return;
        loadAnalysisTrack(index);
        notify();
    });
    connect(m_player, &QMediaPlayer::stateChanged, this, [this] { notify(); });
}

PlaylistPlayer::~PlaylistPlayer()
{
    m_player->stop();
    m_feed->stop();
}

void PlaylistPlayer::notify()
{
    if (onStateChanged)
        onStateChanged();
}

void PlaylistPlayer::rebuildMediaPlaylist()
{
    m_rebuilding = true;
    m_playlist->clear();
    QList<QMediaContent> media;
    for (const QString& f : qAsConst(m_files))
        media << QMediaContent(QUrl::fromLocalFile(f));
    if (!media.isEmpty())
        m_playlist->addMedia(media);
    m_playlist->setPlaybackMode(m_loop ? QMediaPlaylist::Loop : QMediaPlaylist::Sequential);
    m_rebuilding = false;
}

void PlaylistPlayer::setFiles(const QStringList& files)
{
    QStringList kept;
    for (const QString& f : files) {
        if (f.trimmed().isEmpty() || kept.contains(f))
            continue;
        // A FIFO, a device or a folder would hold the media player and the
        // analysis decoder for good; a file that is not there stays listed.
        struct stat st;
        if (::stat(QFile::encodeName(f).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            qWarning().noquote() << QStringLiteral("[audio] playlist entry %1 skipped: not a regular file").arg(f);
            continue;
        }
        kept << f;
    }
    m_files = kept;
    rebuildMediaPlaylist();
    if (!m_files.isEmpty() && !isPlaying()) {
        m_rebuilding = true;
        m_playlist->setCurrentIndex(0);
        m_rebuilding = false;
        loadAnalysisTrack(0);
    }
    notify();
}

void PlaylistPlayer::play(int index)
{
    if (m_files.isEmpty())
        return;
    if (index >= 0 && index < m_files.size())
        m_playlist->setCurrentIndex(index);
    else if (m_playlist->currentIndex() < 0)
        m_playlist->setCurrentIndex(0);
    loadAnalysisTrack(m_playlist->currentIndex());
    m_player->play();
    notify();
}

void PlaylistPlayer::pause()
{
    m_player->pause();
    notify();
}

void PlaylistPlayer::stop()
{
    m_player->stop();
    notify();
}

void PlaylistPlayer::next()
{
    step(true);
}

void PlaylistPlayer::previous()
{
    step(false);
}

void PlaylistPlayer::step(bool forward)
{
    if (m_files.isEmpty())
        return;
    if (forward)
        m_playlist->next();
    else
        m_playlist->previous();
    loadAnalysisTrack(m_playlist->currentIndex());
    notify();
}

void PlaylistPlayer::setVolume(int volume)
{
    m_volume = qBound(0, volume, 100);
    m_player->setVolume(m_volume);
    notify();
}

void PlaylistPlayer::setMuted(bool muted)
{
    m_muted = muted;
    m_player->setMuted(muted);
    notify();
}

void PlaylistPlayer::setLoop(bool loop)
{
    m_loop = loop;
    m_playlist->setPlaybackMode(loop ? QMediaPlaylist::Loop : QMediaPlaylist::Sequential);
    notify();
}

bool PlaylistPlayer::isPlaying() const
{
    return m_player->state() == QMediaPlayer::PlayingState;
}

int PlaylistPlayer::currentIndex() const
{
    return m_playlist->currentIndex();
}

QString PlaylistPlayer::currentTrackName() const
{
    const int i = m_playlist->currentIndex();
    return i >= 0 && i < m_files.size() ? QFileInfo(m_files.at(i)).fileName() : QString();
}

void PlaylistPlayer::loadAnalysisTrack(int index)
{
    m_copy.clear();
    if (index < 0 || index >= m_files.size())
        return;
    const QString path = m_files.at(index);
    if (!decodeWav(path, m_copy))
        decodeWithFfmpeg(path, m_copy);
}

void PlaylistPlayer::feedAt(qint64 positionMs)
{
    const qint64 start = positionMs * 44100 / 1000;
    if (start >= 0 && start + 4096 <= m_copy.size() && m_ring)
        m_ring->append(m_copy.constData() + start, 4096);
}

void PlaylistPlayer::feedAnalysis()
{
    if (!isPlaying() || m_copy.isEmpty())
        return;
    feedAt(m_player->position());
}
