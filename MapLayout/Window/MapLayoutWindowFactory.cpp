#include "MapLayoutWindowFactory.h"

#include "AiLayoutDialog.h"
#include "BuiltinFeaturePlugins.h"
#include "MapLayout.h"

MapLayout* createMapLayoutWindow()
{
    auto* layout = new MapLayout(nullptr);
    layout->buildWindow();
    aidialogs::installLayoutDialogFactory(layout);
    return layout;
}

void installMapLayoutWindowFactory()
{
    // One layout per process: a layout that exists already gets its window.
    setFeatureWidgetFactory(QStringLiteral("core.maplayout"), []() -> QWidget* {
        if (MapLayout* layout = g_mapLayout()) {
            layout->buildWindow(); // once per layout
            return layout;
        }
        return createMapLayoutWindow();
    });
}
