// The music window's audio loading: WAV and MP3 files into the waveform.

#include "Music.h"

#include "MusicTrackTabs.h"
#include "MusicTracks.h"
#include "VqzCustomPlot.h"
#include "ui_Music.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

void Music::MusicFileDataRead(QString path)
{
    if (ui->spinBox->value() % 2 != 0)
        ui->spinBox->setValue(ui->spinBox->value() - 1);
    if (path.isEmpty() || musicfile::refusedMedia(path))
        return;
    // Remnants of "file:///X:/..." URLs; absolute Linux paths stay whole.
    if (path.size() > 3 && path.at(0) == QLatin1Char('/') && path.at(1).isLetter() && path.at(2) == QLatin1Char(':')
        && path.at(3) == QLatin1Char('/'))
        path.remove(0, 1);
    const QString suffix = QFileInfo(path).suffix().toUpper();
    bool loaded = false;
    if (suffix == QLatin1String("WAV") && !musicwave::wavNeedsDecoding(path)) {
        loaded = ReadAudioFileData(path);
    } else if (suffix == QLatin1String("MP3") || suffix == QLatin1String("WAV")) {
        loaded = DisposeMP3FileData(path);
    } else {
        qDebug() << "不支持的音频格式";
        return;
    }
    if (loaded) {
        pcmPath = path;
        OnMusicDataLoaded();
    } else {
        reuseDecodedData = false;
    }
}

void Music::beginAudioLoad()
{
    if (player->state() == QMediaPlayer::PlayingState) {
        player->pause();
        resumeAfterLoad = true;
    }
    waveGraph->data()->clear();
    if (m_mapFile.isOpen())
        m_mapFile.close();
    musicAnalysisState()->mappedData = nullptr;
}

bool Music::ReadAudioFileData(QString path)
{
    beginAudioLoad();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    musicwave::Format format;
    QString why;
    if (!musicwave::readWavHeader(&file, &format, &why)) {
        // The reader has logged the refusal with the file's name.
        qDebug().noquote() << why;
        notify(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), why));
        return false;
    }
    file.close();
    musicAnalysisState()->header = format.header;
    musicAnalysisState()->dataOffset = format.dataOffset;
    musicAnalysisState()->dataBytes = format.dataBytes;
    return ProcessingWaveform(path, format.bits, 1024);
}

bool Music::DisposeMP3FileData(QString path)
{
    beginAudioLoad();
    const QString pcm = VqzCustomPlot::pcmDataPath();
    if (!reuseDecodedData || decodedFormat.byteRate == 0) {
        qint64 written = 0;
        QStringList log;
        musicwave::decodeToPcm(path, pcm, &written, &log);
        for (const QString& line : log)
            qWarning().noquote() << QStringLiteral("[music] %1: decoding failed: %2").arg(path, line.trimmed());
        decodedFormat = musicwave::pcmFormat(written);
        // The spectrum reopens the new data.
        if (VqzCustomPlot* plot = currentMusicPlot()) {
            plot->spectrumFile.close();
            plot->spectrumPath.clear();
        }
    }
    MusicWaveHeader& header = musicAnalysisState()->header;
    header.setU32(24, quint32(decodedFormat.sampleRate));
    header.setU16(22, quint16(decodedFormat.channels));
    header.setU32(4, quint32(qMin<qint64>(decodedFormat.dataBytes, 0xFFFFFFFFll)));
    header.setU32(28, quint32(decodedFormat.byteRate));
    header.setU16(32, quint16(decodedFormat.blockAlign));
    header.setU16(34, quint16(decodedFormat.bits));
    musicAnalysisState()->dataOffset = 0;
    musicAnalysisState()->dataBytes = decodedFormat.dataBytes;
    return ProcessingWaveform(pcm, decodedFormat.bits, 1024);
}

bool Music::ProcessingWaveform(QString path, int bitsPerSample, int)
{
    MusicAnalysisState* state = musicAnalysisState();
    musicwave::Format format;
    format.header = state->header;
    format.channels = state->header.channels();
    format.sampleRate = int(qMin<quint32>(state->header.sampleRate(), 0x7fffffff));
    format.byteRate = int(qMin<quint32>(state->header.byteRate(), 0x7fffffff));
    format.bits = bitsPerSample;
    format.blockAlign = format.channels * qMax(1, bitsPerSample / 8);
    format.dataOffset = state->dataOffset;
    format.dataBytes = state->dataBytes;

    musicwave::WaveSettings settings;
    settings.fps = ui->spinBox->value();
    settings.volumeMode = ui->checkBox->isChecked();
    settings.cropLow = ui->spinBox_2->value();
    settings.cropHigh = ui->spinBox_3->value();
    QVector<double> keys;
    QVector<double> values;
    QString why;
    if (!musicwave::buildWaveform(path, format, &settings, &keys, &values, &why)) {
        qDebug().noquote() << why;
        return false;
    }
    state->fileSize = int(qMin<qint64>(QFileInfo(path).size(), std::numeric_limits<int>::max()));
    if (settings.fps != ui->spinBox->value())
        ui->spinBox->setValue(settings.fps);
    state->pointsPerSecond = ui->spinBox->value();
    waveGraph->setData(keys, values, true);
    state->mappedData = nullptr;
    volumeValueMode = settings.volumeMode;
    return true;
}
