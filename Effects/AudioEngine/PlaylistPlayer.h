#pragma once

// Plays a list of music files through the speakers and keeps a decoded copy
// of the current track (mono, 44100 Hz) so that every 30 ms the 4096 samples
// at the playback position go into the ring for the analyser.

#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

class AudioSampleRing;
class QMediaPlayer;
class QMediaPlaylist;
class QTimer;

class PlaylistPlayer : public QObject
{
public:
    static constexpr int kDefaultVolume = 80;

    explicit PlaylistPlayer(AudioSampleRing* ring, QObject* parent = nullptr);
    ~PlaylistPlayer() override;

    void setFiles(const QStringList& files);
    QStringList files() const { return m_files; }
    void play(int index);
    void pause();
    void stop();
    void next();
    void previous();
    void setVolume(int volume);
    int volume() const { return m_volume; }
    void setMuted(bool muted);
    bool muted() const { return m_muted; }
    void setLoop(bool loop);
    bool loop() const { return m_loop; }
    bool isPlaying() const;
    QString currentTrackName() const;
    int currentIndex() const;
    const QVector<qint16>& analysisCopy() const { return m_copy; }
    QMediaPlaylist* mediaPlaylist() const { return m_playlist; }

    // Copies the 4096 samples at positionMs of the analysis copy into the
    // ring (nothing within the last 4096 samples).
    void feedAt(qint64 positionMs);

    std::function<void()> onStateChanged;

private:
    void notify();
    // Next or previous entry, with its analysis copy.
    void step(bool forward);
    void rebuildMediaPlaylist();
    void loadAnalysisTrack(int index);
    void feedAnalysis();

    AudioSampleRing* m_ring;
    QMediaPlayer* m_player = nullptr;
    QMediaPlaylist* m_playlist = nullptr;
    QTimer* m_feed = nullptr;
    QStringList m_files;
    QVector<qint16> m_copy;
    int m_volume = kDefaultVolume;
    bool m_muted = false;
    bool m_loop = true;
    bool m_rebuilding = false;
};
