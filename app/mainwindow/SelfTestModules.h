#pragma once

// The modules self-test: the program's own windows driven one functional
// area ("module") after another, each action recorded as a step, with
// progress rows, checkpoint lines and the control file of an outside
// driver. GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class MainWindow;
class Music;
class QAction;
class QObject;
class QWidget;

// Windows of the main module that other parts of the program keep: the
// main window's own by default; tests put stand-ins here. An empty entry
// records its step as skipped.
struct SelfTestModuleWindows
{
    // The About window the main window keeps; null until it was opened.
    std::function<QWidget*(MainWindow&)> aboutDialog;
    // The effect recording window the main window keeps; null until opened.
    std::function<QWidget*(MainWindow&)> batchRecordingDialog;
    // Applies the effect recording window's theme.
    std::function<void(QWidget*)> themeBatchRecording;
};
SelfTestModuleWindows& selfTestModuleWindows();

namespace selftest_modules {

// One module as the report holds it: {"module", "steps"}.
struct Module
{
    QString key;
    QJsonArray steps;
    int failuresAtStart = 0;
    QJsonObject toJson() const;
};

// The run's state and the operations every module uses.
class ModuleRun
{
public:
    ModuleRun(MainWindow& window, const QString& reportPath, bool realExternal);

    MainWindow& window;
    const QString reportPath;
    const bool realExternal;
    QString progressPath;
    QString controlPath;
    QString scope;
    QString reportFolder;
    QString checkpointPath;
    QJsonArray modules;
    QJsonArray failures;
    bool stopped = false;

    // {action, target, ok, message}; a failed step also goes to failures;
    // one progress row; events processed once.
    void appendStep(Module& module, const QString& action, const QString& target, bool ok,
                    const QString& message = QString());
    // False when the control file asks to stop (recorded as a failure).
    bool pollControl(const QString& moduleKey, const QString& stage);
    void writeFeatureRow(const QString& moduleKey, const QString& stage, const QString& status,
                         const QString& message);
    void writeCheckpoint(const QString& text);
    // "passed" or "failed" from the module's own failures.
    QString ownStatus(const Module& module) const;
    // Indented JSON with sorted keys, replacing the file as a whole; false
    // when it cannot be written.
    bool writeReport(bool withStopped) const;
    // When the report was not written: a last progress row saying the run
    // failed for it.
    void noteLostReport(bool written);
    QString testFile(const QString& name) const { return reportFolder + name; }
    bool simulator() const;
};

// Each module runs its steps and writes its end rows; the pixel map module
// returns false when its level ends the whole run.
bool runMapLayoutModule(ModuleRun& run, Module& module);
void runMapLayoutMenuModule(ModuleRun& run, Module& module);
void runDxfModule(ModuleRun& run, Module& module);
void runDeviceModule(ModuleRun& run, Module& module);
void runRdmModule(ModuleRun& run, Module& module);
void runMusicModule(ModuleRun& run, Module& module);
void runFilesModule(ModuleRun& run, Module& module);
void runMainWindowModule(ModuleRun& run, Module& module);

// The end of a module: its object into the report, its end row.
void finishModule(ModuleRun& run, const Module& module, const QString& message);

// The generated drawing the DXF module imports, as written in text mode.
QByteArray generatedDxf();
// Writes the music test file: root "MusicRoot" around the timeline.
bool writeMusicTestFile(Music* music, const QString& path, QString* why = nullptr);

// The menu action of the main window with this object name, or null.
QAction* menuAction(MainWindow& window, const char* objectName);

} // namespace selftest_modules
