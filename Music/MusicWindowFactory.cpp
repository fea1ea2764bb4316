#include "MusicWindowFactory.h"

#include "BuiltinFeaturePlugins.h"
#include "Music.h"

namespace {

std::function<void(Music*)>& createdHook()
{
    static std::function<void(Music*)> hook;
    return hook;
}

} // namespace

void setMusicWindowCreatedHook(std::function<void(Music*)> hook)
{
    createdHook() = std::move(hook);
}

Music* ensureMusicWindow()
{
    // A second window would take the tracks and the chart from the first.
    if (Music* existing = g_musicWindow())
        return existing;
    auto* window = new Music(nullptr);
    g_musicWindow() = window;
    if (createdHook())
        createdHook()(window);
    return window;
}

void installMusicWindowFactory()
{
    setFeatureWidgetFactory(QStringLiteral("core.music"), []() -> QWidget* { return ensureMusicWindow(); });
}
