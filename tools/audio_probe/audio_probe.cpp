// audio_probe FILE: decodes FILE as the playlist does (mono, 44100 Hz) and
// runs the analyser over it on audio time: one pass every 33 ms of audio
// (1455 samples) over the newest 4096 samples, as the live analyser sees a
// file that plays. Prints one JSON object per pass on a line:
// {"t_ms":..., "level":..., "bass":..., "beat":..., "bands":[26], "waveform":[96]}.
#include "AudioAnalyzer.h"
#include "AudioDecoders.h"
#include "AudioFeatureStore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: audio_probe FILE\n";
        return 2;
    }
    QVector<qint16> samples;
    if (!decodeWav(args[1], samples) && !decodeWithFfmpeg(args[1], samples)) {
        err << "audio_probe: cannot decode " << args[1] << "\n";
        return 1;
    }
    AudioFeatureStore store;
    qint64 audioMs = 0;
    store.setClock([&] { return audioMs + 1; });
    AudioAnalyzer analyzer(nullptr, &store);
    analyzer.setClock([&] { return audioMs + 1; }); // 0 means "no beat yet"
    const int step = 44100 * AudioAnalyzer::kPeriodMs / 1000;
    QTextStream out(stdout);
    for (qint64 end = AudioAnalyzer::kBlock; end <= samples.size(); end += step) {
        audioMs = end * 1000 / 44100;
        analyzer.analyzeBlock(samples.constData() + end - AudioAnalyzer::kBlock);
        float bands[26], wave[96], bass = 0, level = 0, beat = 0;
        store.readSnapshot(bands, 26, &bass, &level, &beat, wave, 96, nullptr, nullptr, nullptr, nullptr);
        QJsonArray b, w;
        for (float v : bands)
            b.append(double(v));
        for (float v : wave)
            w.append(double(v));
        const QJsonObject o{{QStringLiteral("t_ms"), double(audioMs)}, {QStringLiteral("level"), double(level)},
                            {QStringLiteral("bass"), double(bass)},    {QStringLiteral("beat"), double(beat)},
                            {QStringLiteral("bands"), b},              {QStringLiteral("waveform"), w}};
        out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    }
    return 0;
}
