// Every painter stage of the catalogue at very long uptimes. Growing phases
// and angles become huge doubles there; in the sanitizer tree the stage
// family is built with the float-to-int overflow check, so a conversion that
// leaves the int range stops this program.
#include <QPainterPath>

#include "PresetRegistry.h"
#include "StageTestKit.h"

TEST(EveryStage, AtVeryLongUptime)
{
    PresetTable rows;
    appendPainterPresets(rows);
    ASSERT_FALSE(rows.isEmpty());
    stagetestkit::KitOptions o;
    // Counts and spacings follow the density; sizes matter little here.
    o.canvases = {QSize(320, 180), QSize(918, 540)};
    o.times = {1e7, 1e8, 1e9};
    stagetestkit::runStageKit(rows, o);
}
