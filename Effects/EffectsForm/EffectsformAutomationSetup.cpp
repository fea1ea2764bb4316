// The effects self-test's shared state and its map-side phases: the
// automation RGB fixture on a matrix of its own, and the layout disruptions
// during playback.

#include "EffectsAutomationContext.h"

#include "AddBulb.h"
#include "EffectsAutomationSupport.h"
#include "Effectsform.h"
#include "FixtureLibrary.h"
#include "LibraryData.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "SelfTestCopy.h"
#include "Xml.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

// ---------------------------------------------------------------------------
// Context

void EffectsAutomationContext::readEnvironment()
{
    progressPath = automationEnvText("REVUDAZEDE_AUTOMATION_PROGRESS");
    controlPath = automationEnvText("REVUDAZEDE_AUTOMATION_CONTROL");
    featureId = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_ID")
        ? automationEnvText("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_ID")
        : QStringLiteral("effects.full.library.layers");
    featureTitle = qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_TITLE")
        ? automationEnvText("REVUDAZEDE_AUTOMATION_EFFECTS_FEATURE_TITLE")
        : QStringLiteral("特效库、视频、AI、图层、混合模式、公共特效和参数面板");
}

void EffectsAutomationContext::writeFeatureRow(const QString& stage, const QString& status,
                                               const QString& message) const
{
    automationWriteFeatureRow(progressPath, featureId, featureTitle, stage, status, message);
}

void EffectsAutomationContext::checkpoint(const QString& text) const
{
    automationAppendCheckpointLine(checkpointPath, text);
    qDebug() << "effects automation checkpoint:" << text;
    writeFeatureRow(QStringLiteral("effects_full"), QStringLiteral("running"), text);
    notePendingPause();
}

void EffectsAutomationContext::notePendingPause() const
{
    if (polling || stopped || controlPath.isEmpty() || progressPath.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if ((pendingNotedAt != 0 && now - pendingNotedAt < 1000) || now - pausedRowAt < 1000)
        return;
    const AutomationControl control = automationReadControl(controlPath);
    if (!control.paused || control.stopRequested)
        return;
    pendingNotedAt = now;
    writeFeatureRow(QStringLiteral("effects_full"), QStringLiteral("pause_pending"),
                    QStringLiteral("暂停请求已收到，当前步骤结束后暂停"));
}

std::function<void(const QString&)> EffectsAutomationContext::checkpointFn() const
{
    return [this](const QString& text) { checkpoint(text); };
}

bool EffectsAutomationContext::pollControl(const QString& stage)
{
    // The stop is recorded once: phases that still poll on their way out
    // must not add rows and failures for the same request.
    if (stopped)
        return false;
    polling = true;
    const bool go = automationPollControlFile(
        controlPath, [&] { recordStop(stage); }, [&] { recordPause(stage); });
    polling = false;
    // A pause taken here is no longer pending.
    pendingNotedAt = 0;
    return go;
}

bool EffectsAutomationContext::holdFor(int ms, const QString& stage)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!pollControl(stage))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

void EffectsAutomationContext::recordPause(const QString& stage)
{
    pausedRowAt = QDateTime::currentMSecsSinceEpoch();
    pendingNotedAt = 0;
    writeFeatureRow(stage, QStringLiteral("paused"), QStringLiteral("特效测试已暂停"));
}

void EffectsAutomationContext::recordStop(const QString& stage)
{
    if (stopped)
        return;
    stopped = true;
    fail(stage, automationStopMessage());
    writeFeatureRow(stage, QStringLiteral("stopped"), QStringLiteral("用户请求停止特效测试"));
}

bool EffectsAutomationContext::waitForeground(const QString& label)
{
    return automationWaitForeground(&failures, &foregroundLost, panel, label);
}

void EffectsAutomationContext::fail(const QString& scope, const QString& message)
{
    automationAppendFailure(&failures, scope, message);
}

namespace effects_automation {

// ---------------------------------------------------------------------------
// Pure rules

PressureShape pressureShape(qint64 requested)
{
    const qint64 n = qBound<qint64>(1, requested, 173000);
    PressureShape shape;
    if (n > 1) {
        int s = 2;
        while (s < 416 && qint64(s) * s < n)
            ++s;
        shape.side = s;
    }
    shape.rows = int(std::max<qint64>(1, n / shape.side));
    return shape;
}

QStringList selectionTokens(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(QRegularExpression(QStringLiteral("[,;\\n]")))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

bool tokenMatches(QString token, const QString& listName, int row, const QString& text)
{
    token = token.trimmed();
    const int colon = token.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        if (token.left(colon).trimmed().compare(listName, Qt::CaseInsensitive) != 0)
            return false;
        token = token.mid(colon + 1).trimmed();
    }
    if (token.isEmpty())
        return false;
    bool isNumber = false;
    const qint64 n = token.toLongLong(&isNumber, 10);
    if (isNumber)
        return n == row || n == row + 1;
    return text.contains(token, Qt::CaseInsensitive);
}

QList<int> selectRows(const QStringList& texts, const QString& listName, const QStringList& tokens, int cap,
                      int sampleCount, QRandomGenerator* random)
{
    QList<int> rows;
    for (int i = 0; i < texts.size(); ++i) {
        bool selected = tokens.isEmpty();
        for (const QString& token : tokens)
            if (!selected && tokenMatches(token, listName, i, texts.at(i)))
                selected = true;
        if (selected)
            rows << i;
    }
    if (cap != 0 && tokens.isEmpty() && cap < rows.size())
        rows = rows.mid(0, cap);
    if (sampleCount > 0 && sampleCount < rows.size() && random) {
        QList<int> left = rows;
        QList<int> drawn;
        for (int k = 0; k < sampleCount; ++k) {
            const quint64 v = random->generate();
            const int pos = int((v * quint64(left.size())) >> 32);
            drawn << left.takeAt(pos);
        }
        std::sort(drawn.begin(), drawn.end());
        rows = drawn;
    }
    return rows;
}

QStringList selectionFailures(const QStringList& tokens, const QSet<QString>& matched, const QJsonArray& lists,
                              const QString& value)
{
    QStringList out;
    if (tokens.isEmpty())
        return out;
    for (const QString& token : tokens)
        if (!matched.contains(token))
            out << QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"%1\" matches no effect in any list")
                       .arg(token);
    if (!out.isEmpty())
        return out;
    // Each token on its own: one whose every visited item was skipped tested
    // nothing, even when another token played something.
    for (const QString& token : tokens) {
        int visited = 0;
        QStringList skipped;
        for (const QJsonValue& list : lists) {
            const QJsonObject record = list.toObject();
            const QString name = record.value(QStringLiteral("name")).toString();
            for (const QJsonValue& value : record.value(QStringLiteral("items")).toArray()) {
                const QJsonObject item = value.toObject();
                const int row = item.value(QStringLiteral("index")).toInt(-1);
                if (!tokenMatches(token, name, row, item.value(QStringLiteral("title")).toString()))
                    continue;
                ++visited;
                if (item.contains(QStringLiteral("skipped")))
                    skipped << QStringLiteral("%1 row %2: %3")
                                   .arg(name)
                                   .arg(row)
                                   .arg(item.value(QStringLiteral("skipped")).toString());
            }
        }
        if (visited > 0 && skipped.size() == visited)
            out << QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"%1\" plays no effect: every item it "
                                  "selects was skipped (%2)")
                       .arg(token, skipped.join(QStringLiteral("; ")));
    }
    if (!out.isEmpty())
        return out;
    int selected = 0;
    int played = 0;
    for (const QJsonValue& list : lists) {
        const QJsonObject record = list.toObject();
        selected += record.value(QStringLiteral("selectedIndexes")).toArray().size();
        for (const QJsonValue& item : record.value(QStringLiteral("items")).toArray())
            if (!item.toObject().contains(QStringLiteral("skipped")))
                ++played;
    }
    if (played == 0)
        out << QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION \"%1\" plays no effect in any list "
                              "(%2 selected, all skipped)")
                   .arg(value)
                   .arg(selected);
    return out;
}

XmlData automationRgbFixture()
{
    XmlData record;
    record.sheetLabels[XmlData::SheetName] = QStringLiteral("Name");
    record.sheetValues[XmlData::SheetName] = QStringLiteral("Automation RGB Fixture");
    record.sheetLabels[XmlData::SheetModel] = QStringLiteral("Model");
    record.sheetValues[XmlData::SheetModel] = QStringLiteral("LW-AUTO-RGB");
    record.sheetLabels[XmlData::SheetDescription] = QStringLiteral("Description");
    record.sheetValues[XmlData::SheetDescription] = QStringLiteral("Generated by GUI automation");
    record.pixel_count_x = 1;
    record.pixel_count_y = 1;
    record.pixel_count_z = 1;
    record.dmx_channel_count = 3;
    // Three channels make an RGB fixture: depth 3, so kind-10 placement
    // gives colour type 2 (three channels), not RGBW.
    record.color_depth = 3;
    const char* const names[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        XmlDataChannel channel;
        channel.version = QStringLiteral("0x01000000");
        channel.name = QLatin1String(names[i]);
        channel.number = i + 1;
        channel.color_channel = i + 1;
        record.channels.append(channel);
    }
    return record;
}

// ---------------------------------------------------------------------------
// Set-up

QJsonObject setupMatrixAndLampLibrary(QJsonArray* failures, const Checkpoint& checkpoint)
{
    auto cp = [&](const QString& text) {
        if (checkpoint)
            checkpoint(text);
    };
    QJsonObject result{{QStringLiteral("requested"), true}};
    MapLayout* layout = g_mapLayout();
    if (!layout) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("message"), QStringLiteral("mapLayout is null"));
        automationAppendFailure(failures, QStringLiteral("effects_setup"),
                                QStringLiteral("mapLayout is null, cannot create matrix and lamp library"));
        return result;
    }
    cp(QStringLiteral("setup matrix and lamp library begin"));
    const QString folder = fixture_library::libraryFolder();
    // Into the run's working copy, only while it is the one the run made:
    // one swapped for a link would take the fixture elsewhere.
    QString swapped;
    if (!selftest::workingCopyAllowsWrite(folder, &swapped)) {
        automationRequestHalt(AutomationHaltKind::Fault, swapped + QStringLiteral("; the run cannot go on"));
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("message"), swapped);
        automationAppendFailure(failures, QStringLiteral("effects_setup"), swapped);
        return result;
    }
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/automation_rgb_fixture.qnl");
    const XmlData built = automationRgbFixture();
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            file.close();
    }
    Xml xml;
    const bool written = xml.WriteXmlData(path, built);
    XmlData readBack;
    const bool read = xml.readXmlData(path, readBack);
    const XmlData& fixture = read ? readBack : built;
    AddBulb* dialog = layout->addBulbDialog;
    if (dialog)
        dialog->InitLampLibrary();

    int mx = 0, my = 0, mz = 0, lx = 0, ly = 0, lz = 0;
    qint64 pressure = 0;
    const bool pressureSet = automationEnvInt("REVUDAZEDE_AUTOMATION_EFFECTS_PRESSURE_LAMPS", &pressure);
    int requestedPressure = 0;
    if (pressureSet) {
        requestedPressure = int(qBound<qint64>(1, pressure, 173000));
        const PressureShape shape = pressureShape(requestedPressure);
        mx = lx = shape.side;
        my = ly = shape.rows;
        mz = lz = 1;
    } else {
        mx = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", 12, 1, INT_MAX);
        my = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", 12, 1, INT_MAX);
        mz = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", 2, 1, INT_MAX);
        lx = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", 3, 1, INT_MAX);
        ly = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", 2, 1, INT_MAX);
        lz = automationEnvIntBounded("REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", 1, 1, INT_MAX);
    }
    // The map is the run's own: whatever the opened project placed is
    // deleted first (as the layout's delete button does), so the block never
    // lands on the project's fixtures and is refused as an overlap.
    if (!layout->itemsById.isEmpty()) {
        automationInvokeSlot(layout, "on_pushButton_delete_clicked");
        if (!layout->itemsById.isEmpty())
            layout->removeAllFixtures();
        QCoreApplication::processEvents();
    }
    const int itemsBefore = layout->itemsById.size();
    layout->ResizeMatrix(mx, my, mz);
    layout->emitMatrixSizeChanged(mx, my, mz);
    LibraryData block;
    block.QuantityX = lx;
    block.QuantityY = ly;
    block.QuantityZ = lz;
    layout->DrawLightLibrary(block, false, 0, 0, 2, 170, fixture, AddBulb::kLibraryFixtureKind, 0);
    layout->emitMatrixSizeChanged(mx, my, mz);
    QCoreApplication::processEvents();

    const int lampItems = layout->itemsById.size();
    const int storage = layout->fixturesByUniverse.size();
    const int libraryCount = dialog ? dialog->LibraryCount() : 0;
    // Lamps must have been added: lamps left from before do not count.
    const bool ok = written && read && lampItems > itemsBefore && storage > 0 && libraryCount > 0;
    result.insert(QStringLiteral("ok"), ok);
    result.insert(QStringLiteral("fixturePath"), path);
    result.insert(QStringLiteral("fixtureWritten"), written);
    result.insert(QStringLiteral("fixtureRead"), read);
    result.insert(QStringLiteral("fixtureModel"), fixture.sheetValues[XmlData::SheetModel]);
    result.insert(QStringLiteral("matrixX"), mx);
    result.insert(QStringLiteral("matrixY"), my);
    result.insert(QStringLiteral("matrixZ"), mz);
    result.insert(QStringLiteral("requestedPressureLamps"), requestedPressure);
    result.insert(QStringLiteral("lampItems"), lampItems);
    result.insert(QStringLiteral("storageAttributes"), storage);
    result.insert(QStringLiteral("lampLibraryReady"), dialog && dialog->libraryLoaded);
    result.insert(QStringLiteral("lampLibraryCount"), libraryCount);
    if (!ok)
        automationAppendFailure(failures, QStringLiteral("effects_setup"),
                                QStringLiteral("failed to create fixture library on matrix, fixtureWritten=%1 "
                                               "fixtureRead=%2 libraryCount=%3 items=%4 storage=%5")
                                    .arg(written ? 1 : 0)
                                    .arg(read ? 1 : 0)
                                    .arg(libraryCount)
                                    .arg(lampItems)
                                    .arg(storage));
    cp(QStringLiteral("setup matrix and lamp library end items=%1 storage=%2").arg(lampItems).arg(storage));
    return result;
}

// ---------------------------------------------------------------------------
// Layout disruptions

QJsonArray disruptLayoutDuringPlayback(QJsonArray* failures, const Checkpoint& checkpoint, const QString& label,
                                       bool rebuild)
{
    auto cp = [&](const QString& text) {
        if (checkpoint)
            checkpoint(text);
    };
    QJsonArray steps;
    MapLayout* layout = g_mapLayout();
    if (!layout) {
        automationAppendLayoutStep(&steps, failures, label, QStringLiteral("layout_available"), false,
                                   QStringLiteral("mapLayout is null"));
        return steps;
    }
    cp(QStringLiteral("%1 resize matrix during playback").arg(label));
    layout->ResizeMatrix(60, 50, 1);
    layout->emitMatrixSizeChanged(60, 50, 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    automationAppendLayoutStep(&steps, failures, label, QStringLiteral("resize_matrix_60x50"), true, QString());

    cp(QStringLiteral("%1 move items during playback").arg(label));
    int moved = 0;
    const QList<QGraphicsItem*> items = layout->itemsById.values();
    for (QGraphicsItem* item : items) {
        if (!item)
            continue;
        item->setPos(item->pos() + QPointF(1, 1));
        ++moved;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    automationAppendLayoutStep(&steps, failures, label, QStringLiteral("move_layout_items"), moved > 0,
                               QStringLiteral("moved=%1").arg(moved));

    if (rebuild) {
        cp(QStringLiteral("%1 delete layout during playback").arg(label));
        const bool invoked = automationInvokeSlot(layout, "on_pushButton_delete_clicked");
        layout->emitMatrixSizeChanged(layout->LengthX, layout->WidthY, layout->HeightZ);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        automationAppendLayoutStep(&steps, failures, label, QStringLiteral("delete_layout"),
                                   invoked && layout->itemsById.isEmpty(), QString());
        cp(QStringLiteral("%1 rebuild layout during playback").arg(label));
        const QJsonObject setup = setupMatrixAndLampLibrary(failures, checkpoint);
        steps.append(setup);
        if (!setup.value(QStringLiteral("ok")).toBool())
            automationAppendFailure(failures, label, QStringLiteral("rebuild layout failed"));
    }
    return steps;
}

} // namespace effects_automation
