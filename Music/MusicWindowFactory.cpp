#include "MusicWindowFactory.h"

#include "BuiltinFeaturePlugins.h"
#include "Music.h"

Music* ensureMusicWindow()
{
    // A second window would take the tracks and the chart from the first.
    if (Music* existing = g_musicWindow())
        return existing;
    auto* window = new Music(nullptr);
    g_musicWindow() = window;
    return window;
}

void installMusicWindowFactory()
{
    setFeatureWidgetFactory(QStringLiteral("core.music"), []() -> QWidget* { return ensureMusicWindow(); });
}
