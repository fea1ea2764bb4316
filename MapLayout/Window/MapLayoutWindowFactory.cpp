#include "MapLayoutWindowFactory.h"

#include "BuiltinFeaturePlugins.h"
#include "MapLayout.h"

MapLayout* createMapLayoutWindow()
{
    auto* layout = new MapLayout(nullptr);
    layout->buildWindow();
    return layout;
}

void installMapLayoutWindowFactory()
{
    setFeatureWidgetFactory(QStringLiteral("core.maplayout"), [] { return createMapLayoutWindow(); });
}
