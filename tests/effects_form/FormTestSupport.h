#pragma once

// Fixtures of the effects panel tests: a pixel map with a few fixtures as
// the process-wide layout, the UI language, and fake effects with a title
// of their own. The fake effects and plug-ins come from the layer engine
// tests (EngineTestSupport.h).

#include "EngineTestSupport.h"
#include "LanguageNotifier.h"
#include "OutputFlags.h"
#include "SdkFlags.h"

#include <memory>

namespace form_test {

using engine_test::FakeEffect;

// A fake effect with a given title (catalogue order checks tell plug-ins of
// one type apart by it).
class TitledEffect : public FakeEffect
{
public:
    TitledEffect(int type, const QString& title)
        : FakeEffect(type)
        , m_title(title)
    {
    }
    QString effectTitle() override { return m_title; }
    IEffect* cloneNewObj() override { return new TitledEffect(getRType(), m_title); }

private:
    QString m_title;
};

// The process-wide pixel map for one test: x × y × z with fixtures (1-based
// cells, RGB, universe 1 from channel 1 on). Restores the pointer when it goes.
class LayoutRig
{
public:
    LayoutRig(int x, int y, int z, const QVector<engine_test::Fx>& fixtures)
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
        g_outputSuspendDepth() = 0;
        g_previewBenchmarkActive() = false;
        g_previewBenchmarkUdpOutput() = true;
        layout = std::make_unique<MapLayout>();
        layout->LengthX = x;
        layout->WidthY = y;
        layout->HeightZ = z;
        layout->overlapAllowed = true;
        int id = 1;
        for (const engine_test::Fx& f : fixtures)
            layout->createLampItem(f.x, f.y, f.z, f.universe, f.channel, f.type, id++, LampPlain, nullptr, 0, false);
        layout->rebuildPatchTable(false);
        g_mapLayout() = layout.get();
    }
    ~LayoutRig()
    {
        setActiveMapRender(nullptr);
        g_mapLayout() = nullptr;
        layout.reset();
        g_outputSuspendDepth() = 0;
    }

    std::unique_ptr<MapLayout> layout;
};

inline void setLanguage(int language)
{
    lumensdk::LanguageNotifier::instance()->setLanguage(language);
}

} // namespace form_test
