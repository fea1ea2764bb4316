// The effects panel's part in the queue self-test: the heartbeat, the random
// user actions and the fixture layout rebuilt after a delete. The automation
// harness writes the heartbeat file and fills the random actions; without it
// these stay a log line and a no-op.

#include "Effectsform.h"

#include "LampRecord.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "OutputFlags.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The default layout: one row of RGB fixtures, at most this many.
constexpr int kRebuildRowLength = 16;

} // namespace

void Effectsform::automationQueueHeartbeat(const QString& stage)
{
    qDebug().noquote() << "[automation] queue heartbeat" << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)
                       << stage;
    if (queueHeartbeatSink)
        queueHeartbeatSink(stage);
}

int Effectsform::automationRunRandomQueueActions(int count, QJsonArray* report)
{
    if (count <= 0 || !randomQueueActions)
        return 0;
    return randomQueueActions(count, report);
}

bool Effectsform::automationRebuildFixtureLayout(QJsonObject* record)
{
    MapLayout* layout = m_layout ? m_layout.data() : g_mapLayout();
    auto put = [record](const char* key, const QJsonValue& value) {
        if (record)
            record->insert(QString::fromLatin1(key), value);
    };
    if (!layout) {
        put("error", QStringLiteral("no layout"));
        put("ok", false);
        return false;
    }
    const int before = layout->fixtureCount();
    const int length = qBound(1, layout->LengthX, kRebuildRowLength);
    // Placed by program: no output and no size announcement while the row goes in.
    const OutputSuspendScope suspend;
    const bool wasQuiet = g_layoutQuietRebuild().exchange(true);
    const int placed = layout->placeFixtureLine(1, 1, length, 1, 1, 1, LampRGB);
    layout->rebuildPatchTable(false);
    g_layoutQuietRebuild() = wasQuiet;
    const int after = layout->fixtureCount();
    const bool ok = placed > 0 && after > 0;
    put("fixturesBefore", before);
    put("placedFixtures", placed);
    put("fixtureCount", after);
    put("matrixX", layout->LengthX);
    put("matrixY", layout->WidthY);
    put("matrixZ", layout->HeightZ);
    put("ok", ok);
    qDebug().noquote() << "[automation] layout rebuilt:" << placed << "fixtures placed," << after << "in the layout";
    return ok;
}
