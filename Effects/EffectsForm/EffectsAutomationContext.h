#pragma once

// The effects-panel self-test: the state its phases share and the phases
// themselves (matrix and fixture set-up, remove-all, pressure playback,
// layout disruptions, list sweeps, brutal layer rounds). The run that strings
// them together is Effectsform::runGuiSystemAutomation. GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class Effectsform;
class IEffect;
class QListWidget;
class QWidget;
struct XmlData;

struct EffectsAutomationContext
{
    Effectsform* panel = nullptr;
    QString reportPath;
    QString checkpointPath; // "effects-checkpoint.txt" beside the report
    QString progressPath;
    QString controlPath;
    QString featureId;
    QString featureTitle;
    bool realExternal = false;
    QJsonArray failures; // {scope, message}
    QJsonArray lists;    // list sweep records
    // Both only ever go from clear to set.
    bool stopped = false;
    bool foregroundLost = false;
    QStringList selectionTokens;
    // The tokens that matched at least one row of a swept list.
    QSet<QString> matchedTokens;
    int sampleCount = 0;
    QRandomGenerator random;
    // Set while pollControl reads or holds the control file.
    bool polling = false;
    // When the last "pause_pending" and "paused" rows were written (ms since
    // the epoch): a pause held by a driver of its own is no pending one.
    mutable qint64 pendingNotedAt = 0;
    qint64 pausedRowAt = 0;

    // Reads the progress, control, feature id and title variables.
    void readEnvironment();
    bool halted() const { return stopped || foregroundLost; }
    void writeFeatureRow(const QString& stage, const QString& status, const QString& message) const;
    // Appends a line to the checkpoint file, logs it, writes a progress row.
    void checkpoint(const QString& text) const;
    std::function<void(const QString&)> checkpointFn() const;
    // False on a stop request (recorded); a pause waits here.
    bool pollControl(const QString& stage);
    // Keeps the GUI responsive for ms as automationKeepResponsive does,
    // polling the control file between slices: a pause holds here, a stop
    // ends the wait with false.
    bool holdFor(int ms, const QString& stage);
    // Between polls (inside a long step): when the control file asks for a
    // pause, a "pause_pending" row says so, at most one a second, until a
    // poll takes it.
    void notePendingPause() const;
    // The records of a pause (one "paused" row) and of the stop request
    // (stopped, one failure and one row, only for the first request).
    void recordPause(const QString& stage);
    void recordStop(const QString& stage);
    // The panel's window in front; a time-out sets foregroundLost.
    bool waitForeground(const QString& label);
    void fail(const QString& scope, const QString& message);
};

namespace effects_automation {

// ---------------------------------------------------------------------------
// Pure rules (tested without windows)

// Matrix side and rows for a pressure lamp count clamped to 1..173000: the
// smallest side s (2..416) with s*s >= n (1 for n = 1), rows n / s (>= 1).
struct PressureShape
{
    int side = 1;
    int rows = 1;
};
PressureShape pressureShape(qint64 requested);
// The selection variable split at commas, semicolons and line feeds, parts
// trimmed, empty parts dropped.
QStringList selectionTokens(const QString& value);
// Rows of a list (texts by row) to visit: tokens, then the cap (only
// without tokens), then a sample of sampleCount drawn with random.
QList<int> selectRows(const QStringList& texts, const QString& listName, const QStringList& tokens, int cap,
                      int sampleCount, QRandomGenerator* random);
// Whether a token (with or without its "list:" prefix) selects row `row`
// with text `text` of the list named listName.
bool tokenMatches(QString token, const QString& listName, int row, const QString& text);
// The selection's failures once every list was swept: one per token that
// matched no row of any list, each naming it; with every token matched, one
// per token whose visited items (matched by the lists' "name" and the items'
// "index" and "title") were all skipped, naming it and its skipped rows;
// else one when no selected item was played (none selected). Empty without
// tokens. `value` is the variable as given, for the messages.
QStringList selectionFailures(const QStringList& tokens, const QSet<QString>& matched, const QJsonArray& lists,
                              const QString& value);
// The automation RGB fixture record ("LW-AUTO-RGB", three channels).
XmlData automationRgbFixture();

// ---------------------------------------------------------------------------
// Phases

using Checkpoint = std::function<void(const QString&)>;

// Writes and reads back the automation RGB fixture, sizes the current map
// from the matrix variables (or the pressure lamp count) and places one
// block; the result object the report keeps as "realMatrixSetup".
QJsonObject setupMatrixAndLampLibrary(QJsonArray* failures, const Checkpoint& checkpoint);
// Resizes the map to 60 x 50 x 1, moves every lamp by (1, 1), and with
// rebuild deletes the layout and runs the set-up again.
QJsonArray disruptLayoutDuringPlayback(QJsonArray* failures, const Checkpoint& checkpoint, const QString& label,
                                       bool rebuild);
// Empties the default stack safely; true when it ended empty without failure.
// A pre-clean polls the control file first and skips the removal on a stop;
// a clean-up always removes.
bool removeAllLayers(EffectsAutomationContext& ctx, const QString& label, QJsonArray* steps, bool cleanup = false);
QJsonObject runPressurePlayback(EffectsAutomationContext& ctx);
void sweepEffectList(EffectsAutomationContext& ctx, QListWidget* list, const QString& name, int cap);
QJsonObject runBrutalRounds(EffectsAutomationContext& ctx);
// Deletes an effect that never became a layer.
void disposeEffect(IEffect* effect);

} // namespace effects_automation

// The shared names the other self-tests call.
inline QJsonObject automationSetupMatrixAndLampLibrary(QJsonArray* failures,
                                                       const std::function<void(const QString&)>& checkpoint)
{
    return effects_automation::setupMatrixAndLampLibrary(failures, checkpoint);
}
inline QJsonArray automationDisruptLayoutDuringPlayback(QJsonArray* failures,
                                                        const std::function<void(const QString&)>& checkpoint,
                                                        const QString& label, bool rebuild)
{
    return effects_automation::disruptLayoutDuringPlayback(failures, checkpoint, label, rebuild);
}
