#include "LayerReadLimits.h"

#include "ReadCuts.h"

#include "LanguageNotifier.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace lumensdk {

namespace {

struct Notes
{
    QMutex mutex;
    QStringList texts;
};

Notes& notes()
{
    static Notes n;
    return n;
}

} // namespace

QStringList cappedPaletteWords(const QString& text, int* total)
{
    QStringList words;
    int count = 0;
    int from = 0;
    const int n = text.size();
    while (from <= n) {
        int comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            comma = n;
        if (comma > from) {
            if (count < kMaxPaletteColours)
                words << text.mid(from, comma - from);
            ++count;
        }
        from = comma + 1;
    }
    if (total)
        *total = count;
    return words;
}

QString paletteCutNotice(int total)
{
    noteReadCut();
    qWarning().noquote() << QStringLiteral("[effects] a palette of %1 colours was cut to its first %2")
                                .arg(total)
                                .arg(kMaxPaletteColours);
    return isChineseLanguage()
               ? QStringLiteral("调色板有 %1 种颜色，只使用前 %2 种。").arg(total).arg(kMaxPaletteColours)
               : QStringLiteral("The palette holds %1 colours; only the first %2 are used.")
                     .arg(total)
                     .arg(kMaxPaletteColours);
}

QString playlistCutNotice(int total)
{
    noteReadCut();
    qWarning().noquote() << QStringLiteral("[effects] a playlist of %1 files was cut to its first %2")
                                .arg(total)
                                .arg(kMaxPlaylistFiles);
    return isChineseLanguage()
               ? QStringLiteral("音乐列表有 %1 个文件，只使用前 %2 个。").arg(total).arg(kMaxPlaylistFiles)
               : QStringLiteral("The playlist holds %1 files; only the first %2 are used.")
                     .arg(total)
                     .arg(kMaxPlaylistFiles);
}

void noteLayerRead(const QString& text)
{
    if (text.isEmpty())
        return;
    QMutexLocker lock(&notes().mutex);
    // Bounded: a reader that is never followed by a take keeps few.
    if (notes().texts.size() < 100)
        notes().texts << text;
}

QStringList takeLayerReadNotes()
{
    QMutexLocker lock(&notes().mutex);
    QStringList out;
    out.swap(notes().texts);
    return out;
}

} // namespace lumensdk
