// The application settings dialog and what it stores: the remembered
// language, the XDG autostart entry, and the AI key through an injected
// secret service (present, absent, failing), with failed writes reported.

#include "AiServiceSettings.h"
#include "AppSettingsDialog.h"
#include "AtomicFileWriter.h"
#include "BindSettings.h"
#include "ProjectRecovery.h"
#include "SecretStore.h"
#include "ThemeManager.h"
#include "UiPreferences.h"
#include "UserSettings.h"

#include "DeviceTestSupport.h"
#include "HeldSettingsSync.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <future>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace device_test;

namespace {

// An in-memory secret service that can be absent or fail.
class FakeSecrets : public SecretBackend
{
public:
    Status readSecret(const QString& key, QString* value, QString* error) override
    {
        ++reads;
        if (Status s = problem(error); s != Status::Ok)
            return s;
        if (!entries.contains(key))
            return Status::NotFound;
        *value = entries.value(key);
        return Status::Ok;
    }
    Status writeSecret(const QString& key, const QString& value, QString* error) override
    {
        ++writes;
        if (Status s = problem(error); s != Status::Ok)
            return s;
        if (failWrites) {
            *error = QStringLiteral("the keyring is locked");
            return Status::Failed;
        }
        entries.insert(key, value);
        return Status::Ok;
    }
    Status deleteSecret(const QString& key, QString* error) override
    {
        if (Status s = problem(error); s != Status::Ok)
            return s;
        return entries.remove(key) ? Status::Ok : Status::NotFound;
    }

    QHash<QString, QString> entries;
    bool available = true;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;

private:
    Status problem(QString* error)
    {
        if (available)
            return Status::Ok;
        *error = QStringLiteral("no secret service");
        return Status::Unavailable;
    }
};

const QString kEntry = QStringLiteral("AI/DeepSeek/apiKey");

QString plainKey()
{
    lumensdk::waitForLaterCommits(); // the settings land on the writers' thread
    return QSettings().value(QStringLiteral("AI/DeepSeek/apiKey")).toString();
}

void setPlainKey(const QString& key)
{
    QSettings s;
    s.setValue(QStringLiteral("AI/DeepSeek/apiKey"), key);
    s.sync();
}

QString readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

class AppSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumensdk::waitForLaterCommits(); // the last test's settings have landed
        {
            QSettings s;
            s.clear();
            s.sync();
        }
        lumensdk::reloadUserSettings();
        QFile::remove(autostartFilePath());
        AiServiceSettings::setSecretBackend(&secrets);
        AiServiceSettings::resetForTesting();
        AppSettingsDialog::resetKeysNoticeForTesting();
    }
    void TearDown() override
    {
        AiServiceSettings::setSecretBackend(nullptr);
        AiServiceSettings::resetForTesting();
        QFile::remove(autostartFilePath());
    }
    FakeSecrets secrets;
};

} // namespace

// ---------------------------------------------------------------------------
// The key and its store

TEST_F(AppSettings, KeyGoesToTheSecretServiceNeverToTheSettingsFile)
{
    EXPECT_EQ(AiServiceSettings::setApiKey(QStringLiteral("  sk-123  ")), AiServiceSettings::SaveResult::Stored);
    EXPECT_EQ(secrets.entries.value(kEntry), QStringLiteral("sk-123"));
    EXPECT_EQ(AiServiceSettings::apiKey(), QStringLiteral("sk-123"));
    EXPECT_TRUE(plainKey().isEmpty());

    AiServiceSettings::resetForTesting();
    EXPECT_EQ(AiServiceSettings::apiKey(), QStringLiteral("sk-123")) << "read back from the service";
    EXPECT_EQ(AiServiceSettings::setApiKey(QString()), AiServiceSettings::SaveResult::Stored);
    EXPECT_FALSE(secrets.entries.contains(kEntry)) << "an empty key clears it";
}

TEST_F(AppSettings, OldPlainKeyMovesAndIsDeletedOnlyOnceStored)
{
    struct Case
    {
        bool available;
        bool failWrites;
        bool plainRemains;
        bool inService;
    };
    const Case cases[] = {
        {true, false, false, true},
        {true, true, true, false},
        {false, false, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        secrets.entries.clear();
        secrets.available = c.available;
        secrets.failWrites = c.failWrites;
        setPlainKey(QStringLiteral("sk-old"));
        EXPECT_EQ(AiServiceSettings::apiKey(), QStringLiteral("sk-old"));
        EXPECT_EQ(!plainKey().isEmpty(), c.plainRemains) << c.available << c.failWrites;
        EXPECT_EQ(secrets.entries.contains(kEntry), c.inService);
    }
}

TEST_F(AppSettings, WithoutServiceTheKeyLivesInMemoryOnly)
{
    secrets.available = false;
    setPlainKey(QStringLiteral("sk-old"));
    EXPECT_EQ(AiServiceSettings::setApiKey(QStringLiteral("sk-new")), AiServiceSettings::SaveResult::MemoryOnly);
    EXPECT_EQ(AiServiceSettings::apiKey(), QStringLiteral("sk-new"));
    EXPECT_EQ(plainKey(), QStringLiteral("sk-old")) << "nothing is written in the clear, nothing deleted unstored";
    EXPECT_FALSE(AiServiceSettings::secretServiceAvailable());
}

// A secret service that refuses (a locked keyring) or does not answer is
// treated as none: the store reports why, and the dialog's OK saves the
// rest, closes, holds the key for the session and tells it once with the
// service's reason.
TEST_F(AppSettings, ARefusingSecretServiceHoldsTheKeyAndOkCloses)
{
    secrets.failWrites = true;
    QString why;
    EXPECT_EQ(AiServiceSettings::setApiKey(QStringLiteral("sk-x"), &why), AiServiceSettings::SaveResult::Failed);
    EXPECT_EQ(why, QStringLiteral("the keyring is locked"));

    LanguageScope scope(2);
    AppSettingsDialog dialog;
    dialog.setAutostartExecutable(QStringLiteral("/opt/revudazede/Revudazede"));
    for (const char* key : {"sk-typed", "sk-typed-again"}) {
        SCOPED_TRACE(key);
        dialog.show();
        dialog.apiKeyField()->setText(QString::fromLatin1(key));
        dialog.modelCombo()->setCurrentText(QStringLiteral("model-%1").arg(QLatin1String(key)));
        EXPECT_TRUE(dialog.applySettings());
        EXPECT_FALSE(dialog.isVisible()) << "the dialog closes";
        EXPECT_TRUE(dialog.errorLabel()->isHidden()) << dialog.errorLabel()->text().toStdString();
        EXPECT_EQ(AiServiceSettings::apiKey(), QString::fromLatin1(key)) << "held for this run";
        EXPECT_EQ(AiServiceSettings::model(), QStringLiteral("model-%1").arg(QLatin1String(key)));
        EXPECT_FALSE(dialog.keyHint()->isHidden());
        EXPECT_TRUE(plainKey().isEmpty()) << "no key in the clear";
        auto* box = qobject_cast<QMessageBox*>(dialog.keysNotStoredNotice());
        if (qstrcmp(key, "sk-typed") == 0) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QStringLiteral("the keyring is locked"))) << box->text().toStdString();
            delete box;
        } else {
            EXPECT_EQ(box, nullptr) << "told once per run";
        }
    }
}

TEST_F(AppSettings, KeyHintSaysAKeyWillNotBeRememberedInBothLanguages)
{
    secrets.available = false;
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        AppSettingsDialog dialog;
        dialog.loadFromSettings();
        EXPECT_FALSE(dialog.keyHint()->isHidden());
        EXPECT_TRUE(dialog.keyHint()->text().contains(
            language == 1 ? QStringLiteral("不会被记住") : QStringLiteral("will not be remembered")));
    }
    secrets.available = true;
    AiServiceSettings::resetForTesting();
    AppSettingsDialog dialog;
    dialog.loadFromSettings();
    EXPECT_TRUE(dialog.keyHint()->isHidden());
}

// Without a secret service (no session bus: a kiosk, a lighting PC) OK
// writes no key nobody typed, saves the other settings and closes; the key
// hint says why keys are not remembered, and a typed key is said once per
// run, after the dialog closed, not to be stored on this system.
TEST_F(AppSettings, WithoutASecretServiceOkSavesTheRestAndCloses)
{
    LanguageScope scope(2);
    secrets.available = false;
    struct Row
    {
        const char* name;
        const char* typedKey;      // null: left as shown
        const char* typedImageKey; // null: left as shown
        bool told;                 // the notice comes up at this OK
    };
    const Row rows[] = {
        {"no key touched", nullptr, nullptr, false},
        {"a key typed", "sk-typed", nullptr, true},
        {"an image key typed later in the run (told once)", nullptr, "img-typed", false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppSettingsDialog dialog;
        dialog.setAutostartExecutable(QStringLiteral("/opt/revudazede/Revudazede"));
        dialog.show();
        EXPECT_FALSE(dialog.keyHint()->isHidden());
        EXPECT_TRUE(dialog.keyHint()->text().contains(QStringLiteral("No secret service")));
        const int writesBefore = secrets.writes;
        const QString model = QStringLiteral("model-%1").arg(++n);
        dialog.modelCombo()->setCurrentText(model);
        dialog.languageCombo()->setCurrentIndex(1);
        if (row.typedKey)
            dialog.apiKeyField()->setText(QString::fromLatin1(row.typedKey));
        if (row.typedImageKey)
            dialog.imageKeyField()->setText(QString::fromLatin1(row.typedImageKey));

        EXPECT_TRUE(dialog.applySettings());
        EXPECT_FALSE(dialog.isVisible()) << "the dialog closes";
        EXPECT_TRUE(dialog.errorLabel()->isHidden()) << dialog.errorLabel()->text().toStdString();
        EXPECT_EQ(secrets.writes - writesBefore, (row.typedKey ? 1 : 0) + (row.typedImageKey ? 1 : 0))
            << "only a typed key is handed to the store";
        EXPECT_EQ(AiServiceSettings::model(), model);
        EXPECT_EQ(loadUiLanguage(), QStringLiteral("en_US"));
        if (row.typedKey) {
            EXPECT_EQ(AiServiceSettings::apiKey(), QString::fromLatin1(row.typedKey)) << "held for this run";
        }
        EXPECT_EQ(dialog.keysNotStoredNotice() != nullptr, row.told);
        if (QWidget* notice = dialog.keysNotStoredNotice()) {
            auto* box = qobject_cast<QMessageBox*>(notice);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(box->text().contains(QStringLiteral("cannot be stored on this system"))) << box->text().toStdString();
            box->close();
        }
        EXPECT_TRUE(plainKey().isEmpty()) << "no key in the clear";
    }
    // The window keeps one dialog: each later OK with a changed key is
    // not told again.
    AppSettingsDialog kept;
    kept.setAutostartExecutable(QStringLiteral("/opt/revudazede/Revudazede"));
    for (const char* key : {"sk-again-1", "sk-again-2"}) {
        SCOPED_TRACE(key);
        kept.show();
        kept.apiKeyField()->setText(QString::fromLatin1(key));
        EXPECT_TRUE(kept.applySettings());
        EXPECT_EQ(kept.keysNotStoredNotice(), nullptr);
        EXPECT_EQ(AiServiceSettings::apiKey(), QString::fromLatin1(key)) << "held for this run";
    }
}

// The desktop's secret service without a session bus: no service, at once
// (no job started that would try to launch a bus and fail as a fault).
TEST(DesktopSecrets, WithoutASessionBusThereIsNoService)
{
    const QString runtime = testing_env::tempRoot() + QStringLiteral("/runtime-without-bus");
    QDir().mkpath(runtime);
    struct Row
    {
        const char* name;
        const char* address; // null: unset
    };
    const Row rows[] = {
        {"no bus address and no bus in the runtime folder", nullptr},
        {"an address whose socket is gone", "unix:path=/nonexistent/revudazede-test-bus"},
    };
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", row.address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QElapsedTimer took;
        took.start();
        QString value, error;
        EXPECT_EQ(desktopSecretBackend().writeSecret(QStringLiteral("AI/Test/apiKey"), QStringLiteral("x"), &error),
                  SecretBackend::Status::Unavailable)
            << error.toStdString();
        EXPECT_EQ(desktopSecretBackend().readSecret(QStringLiteral("AI/Test/apiKey"), &value, &error),
                  SecretBackend::Status::Unavailable);
        EXPECT_LT(took.elapsed(), 2000);
    }
    if (hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// A session bus without any keyring on it (a bare window manager's desktop):
// a private bus of the test's own, with no service it could start. The
// desktop's store answers at once that there is no service, and OK with a
// typed key saves the rest, closes and tells once that keys hold for the
// session only.
TEST_F(AppSettings, ASessionBusWithoutASecretServiceLetsOkClose)
{
    const QString folder = testing_env::tempRoot() + QStringLiteral("/private-bus");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString config = folder + QStringLiteral("/session.conf");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" + QFile::encodeName(folder) + "</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\">"
                // The rules of a desktop's session bus: without the bare
                // allow (receiving anything) the bus hands no reply to its
                // callers, and each call waits out its whole bound.
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
    }
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon (package dbus-daemon) is needed: " << bus.errorString().toStdString();
    QByteArray address;
    QElapsedTimer waited;
    waited.start();
    while (!address.contains('\n') && waited.elapsed() < 5000 && bus.state() == QProcess::Running) {
        bus.waitForReadyRead(200);
        address += bus.readAllStandardOutput();
    }
    address = address.trimmed();
    ASSERT_TRUE(address.startsWith("unix:")) << address.toStdString();

    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    AiServiceSettings::setSecretBackend(nullptr); // the desktop's own store
    AiServiceSettings::resetForTesting();
    {
        QElapsedTimer took;
        took.start();
        QString value, error;
        EXPECT_EQ(desktopSecretBackend().writeSecret(QStringLiteral("AI/Test/apiKey"), QStringLiteral("x"), &error),
                  SecretBackend::Status::Unavailable)
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("no secret service"))) << error.toStdString();
        EXPECT_EQ(desktopSecretBackend().readSecret(QStringLiteral("AI/Test/apiKey"), &value, &error),
                  SecretBackend::Status::Unavailable);
        EXPECT_LT(took.elapsed(), 2000);

        LanguageScope scope(2);
        AppSettingsDialog dialog;
        dialog.setAutostartExecutable(QStringLiteral("/opt/revudazede/Revudazede"));
        dialog.show();
        EXPECT_TRUE(dialog.keyHint()->text().contains(QStringLiteral("No secret service")));
        dialog.apiKeyField()->setText(QStringLiteral("sk-on-a-bare-desktop"));
        dialog.modelCombo()->setCurrentText(QStringLiteral("model-bare"));
        EXPECT_TRUE(dialog.applySettings());
        EXPECT_FALSE(dialog.isVisible()) << "the dialog closes";
        EXPECT_TRUE(dialog.errorLabel()->isHidden()) << dialog.errorLabel()->text().toStdString();
        EXPECT_EQ(AiServiceSettings::apiKey(), QStringLiteral("sk-on-a-bare-desktop")) << "held for this run";
        EXPECT_EQ(AiServiceSettings::model(), QStringLiteral("model-bare"));
        auto* box = qobject_cast<QMessageBox*>(dialog.keysNotStoredNotice());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("cannot be stored on this system"))) << box->text().toStdString();
        box->close();
        EXPECT_TRUE(plainKey().isEmpty()) << "no key in the clear";
    }
    if (hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    bus.kill();
    bus.waitForFinished(3000);
}

// ---------------------------------------------------------------------------
// Dialog

TEST_F(AppSettings, OkWithoutChangesEmitsNothingButRewritesEverything)
{
    AppSettingsDialog dialog;
    dialog.setAutostartExecutable(QStringLiteral("/opt/revudazede/Revudazede"));
    QSignalSpy language(&dialog, &AppSettingsDialog::languageRequested);
    QSignalSpy theme(&dialog, &AppSettingsDialog::themeRequested);
    dialog.show();
    EXPECT_EQ(dialog.languageCombo()->currentData().toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(dialog.modelCombo()->currentText(), QStringLiteral("deepseek-chat"));
    dialog.modelCombo()->setCurrentText(QString());
    EXPECT_TRUE(dialog.applySettings());
    EXPECT_EQ(language.count(), 0);
    EXPECT_EQ(theme.count(), 0);
    EXPECT_FALSE(dialog.isVisible());
    lumensdk::waitForLaterCommits(); // the file is written on the writers' thread
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QSettings().value(QStringLiteral("AI/DeepSeek/model")).toString(), QStringLiteral("deepseek-chat"));
    EXPECT_FALSE(isAutostartEnabled());
}

TEST_F(AppSettings, ChoosingEnglishAndAThemeRequestsBoth)
{
    AppSettingsDialog dialog;
    QSignalSpy language(&dialog, &AppSettingsDialog::languageRequested);
    QSignalSpy theme(&dialog, &AppSettingsDialog::themeRequested);
    dialog.show();
    dialog.languageCombo()->setCurrentIndex(1);
    const int other = dialog.themeCombo()->currentIndex() == 0 ? 1 : 0;
    ASSERT_GT(dialog.themeCombo()->count(), 1);
    dialog.themeCombo()->setCurrentIndex(other);
    EXPECT_TRUE(dialog.applySettings());
    ASSERT_EQ(language.count(), 1);
    EXPECT_EQ(language.at(0).at(0).toInt(), 2);
    ASSERT_EQ(theme.count(), 1);
    EXPECT_EQ(theme.at(0).at(0).toString(), dialog.themeCombo()->itemData(other).toString());
    EXPECT_EQ(loadUiLanguage(), QStringLiteral("en_US"));
}

TEST_F(AppSettings, UnknownRememberedLanguageFollowsTheLanguageInForce)
{
    LanguageScope scope(2);
    saveUiLanguage(QStringLiteral("fr_FR"));
    AppSettingsDialog dialog;
    dialog.loadFromSettings();
    EXPECT_EQ(dialog.languageCombo()->currentData().toString(), QStringLiteral("en_US"));
}

TEST_F(AppSettings, TextsInBothLanguages)
{
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        AppSettingsDialog dialog;
        const bool zh = language == 1;
        EXPECT_EQ(dialog.windowTitle(), zh ? QStringLiteral("设置") : QStringLiteral("Settings"));
        EXPECT_EQ(dialog.languageCombo()->itemText(0), zh ? QStringLiteral("简体中文") : QStringLiteral("Chinese (Simplified)"));
        EXPECT_EQ(dialog.languageCombo()->itemText(1), zh ? QStringLiteral("英语") : QStringLiteral("English"));
        EXPECT_EQ(dialog.startupCheck()->text(),
            zh ? QStringLiteral("开机时自动启动 Revudazede") : QStringLiteral("Launch Revudazede at startup"));
        auto* hint = dialog.findChild<QLabel*>(QStringLiteral("appSettingsHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(hint->text().contains(QStringLiteral("Windows"))) << "no Windows on Linux";
        EXPECT_EQ(dialog.apiKeyField()->echoMode(), QLineEdit::Password);
    }
}

TEST_F(AppSettings, OpenDialogFollowsALanguageSwitch)
{
    LanguageScope scope(1);
    AppSettingsDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));
    scope.get()->setLanguage(2);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dialog.languageCombo()->itemText(0), QStringLiteral("Chinese (Simplified)"));
    dialog.close();
}

// ---------------------------------------------------------------------------
// Start at log-in

TEST_F(AppSettings, AutostartEntryIsWrittenUnderXdgConfigHomeAndRemoved)
{
    EXPECT_TRUE(autostartFilePath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    AppSettingsDialog dialog;
    dialog.setAutostartExecutable(QStringLiteral("/opt/Revu dazede/bin/Revudazede"));
    dialog.show();
    dialog.startupCheck()->setChecked(true);
    EXPECT_TRUE(dialog.applySettings());
    EXPECT_TRUE(isAutostartEnabled());
    const QString entry = readAll(autostartFilePath());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/Revu dazede/bin/Revudazede\"\n"))) << entry.toStdString();

    dialog.show();
    EXPECT_TRUE(dialog.startupCheck()->isChecked());
    dialog.startupCheck()->setChecked(false);
    EXPECT_TRUE(dialog.applySettings());
    EXPECT_FALSE(QFile::exists(autostartFilePath()));
}

TEST(AutostartEntry, ExecQuotingOfReservedCharacters)
{
    struct Case
    {
        const char* path;
        const char* exec; // empty: refused
    };
    const Case cases[] = {
        {"/usr/bin/Revudazede", "Exec=\"/usr/bin/Revudazede\""},
        {"/a \"b\"/R", "Exec=\"/a \\\\\"b\\\\\"/R\""},
        {"/a/$HOME/R", "Exec=\"/a/\\\\$HOME/R\""},
        {"/a/100%/R", "Exec=\"/a/100%%/R\""},
        {"/a\\b/R", "Exec=\"/a\\\\\\\\b/R\""},
        {"/a\nX-Evil=1/R", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const QString entry = autostartDesktopEntry(QString::fromUtf8(c.path), &error);
        if (!*c.exec) {
            EXPECT_TRUE(entry.isEmpty()) << c.path;
            EXPECT_FALSE(error.isEmpty()) << c.path;
            continue;
        }
        EXPECT_TRUE(entry.contains(QStringLiteral("\n") + QString::fromUtf8(c.exec) + QStringLiteral("\n")))
            << c.path << "\n" << entry.toStdString();
    }
}

TEST_F(AppSettings, FailedAutostartAndSettingsWritesAreReported)
{
    // A plain file where the autostart folder belongs.
    const QString folder = QFileInfo(autostartFilePath()).absolutePath();
    QDir(folder).removeRecursively();
    {
        QFile block(folder);
        ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    }
    QString why;
    EXPECT_FALSE(setAutostartEnabled(true, QStringLiteral("/usr/bin/Revudazede"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("autostart"))) << why.toStdString();

    AppSettingsDialog dialog;
    dialog.setAutostartExecutable(QStringLiteral("/usr/bin/Revudazede"));
    dialog.show();
    dialog.startupCheck()->setChecked(true);
    LogLines log;
    EXPECT_FALSE(dialog.applySettings());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.errorLabel()->isHidden());
    EXPECT_TRUE(log.contains(QStringLiteral("[settings]")));
    QFile::remove(folder);
    dialog.close();

    // The settings file cannot be written: a folder in its place.
    QSettings probe;
    const QString file = probe.fileName();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    QString error;
    EXPECT_FALSE(saveUiLanguage(QStringLiteral("en_US"), &error));
    EXPECT_FALSE(error.isEmpty());
    QDir(file).removeRecursively();
}

// ---------------------------------------------------------------------------
// The window thread and the settings file

// The settings file, or its lock file, made a FIFO while the program runs:
// a change, a reload and a read return at once (the values hold in memory),
// nothing waits in an open of the FIFO, and a regular file back is used again.
TEST_F(AppSettings, ASettingsFileThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    lumensdk::waitForLaterCommits();
    QString file;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("test/fifoBefore"), 1);
        settings.sync();
        file = settings.fileName();
    }
    lumensdk::reloadUserSettings();
    for (const QString& at : {file, file + QStringLiteral(".lock")}) {
        SCOPED_TRACE(at.toStdString());
        const QString kept = file + QStringLiteral(".keep");
        ASSERT_TRUE(QFile::rename(file, kept));
        if (at != file) {
            ASSERT_TRUE(QFile::copy(kept, file));
        }
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);

        std::packaged_task<bool()> task([] {
            QString why;
            const bool saved = lumensdk::setUserSetting(QStringLiteral("test/fifo"), 7, &why);
            lumensdk::reloadUserSettings();
            lumensdk::waitForLaterCommits();
            return !saved && why.contains(QStringLiteral("no regular file"))
                && lumensdk::userSetting(QStringLiteral("test/fifo")).toInt() == 7
                && lumensdk::userSetting(QStringLiteral("test/fifoBefore")).toInt() == 1;
        });
        std::future<bool> done = task.get_future();
        std::thread runner(std::move(task));
        const bool ended = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        // Whatever waits in an open of the FIFO is let go, so the test ends.
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int fd = ::open(QFile::encodeName(at).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        runner.join();
        EXPECT_TRUE(ended) << "something waited in an open of the FIFO";
        EXPECT_TRUE(done.get());

        ASSERT_TRUE(QFile::remove(at));
        if (at != file) {
            ASSERT_TRUE(QFile::remove(file));
        }
        ASSERT_TRUE(QFile::rename(kept, file));
        lumensdk::reloadUserSettings();
        EXPECT_TRUE(lumensdk::removeUserSetting(QStringLiteral("test/fifo")));
        lumensdk::waitForLaterCommits();
        EXPECT_FALSE(QSettings().contains(QStringLiteral("test/fifo")));
    }
    EXPECT_TRUE(lumensdk::removeUserSetting(QStringLiteral("test/fifoBefore")));
    lumensdk::waitForLaterCommits();
}

// Changing a setting from a window never holds the window thread: with the
// writers' thread held inside a sync of the settings file (a slow disk, or
// another program holding the file's lock), each change returns at once,
// what the windows read meanwhile is the new value, a timer of the window
// thread keeps firing (no settings object syncs there on a posted update);
// every change reaches the file once the sync is let go.
TEST_F(AppSettings, ChangingASettingNeverHoldsTheWindowThread)
{
    LanguageScope scope(1);
    const QString otherTheme =
        ThemeManager::savedThemeId() == QStringLiteral("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    AppSettingsDialog dialog;
    dialog.show();
    struct Row
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> readBack;  // from memory, while held
        std::function<bool()> inTheFile; // after the release
    };
    const auto stored = [](const char* key) { return QSettings().value(QLatin1String(key)).toString(); };
    const Row rows[] = {
        {"settings window: language, AI and image settings",
         [&] {
             dialog.languageCombo()->setCurrentIndex(1);
             EXPECT_TRUE(dialog.applySettings());
         },
         [] { return loadUiLanguage() == QStringLiteral("en_US"); },
         [&] { return !stored("AI/DeepSeek/model").isEmpty(); }},
        {"AI model",
         [] { EXPECT_TRUE(AiServiceSettings::setModel(QStringLiteral("deepseek-reasoner"))); },
         [] { return AiServiceSettings::model() == QStringLiteral("deepseek-reasoner"); },
         [&] { return stored("AI/DeepSeek/model") == QStringLiteral("deepseek-reasoner"); }},
        {"image settings",
         [] { EXPECT_TRUE(AiServiceSettings::setImageModel(QStringLiteral("painter-2"))); },
         [] { return AiServiceSettings::imageModel() == QStringLiteral("painter-2"); },
         [&] { return stored("AI/Image/model") == QStringLiteral("painter-2"); }},
        {"theme chosen",
         [&] { ThemeManager::applyTheme(otherTheme, true); },
         [&] { return ThemeManager::savedThemeId() == otherTheme; },
         [&] { return stored("ui/theme") == otherTheme; }},
        {"language switched (menu)",
         [&] { scope.get()->setLanguage(1); },
         [] { return lumensdk::userSetting(QStringLiteral("ui/language")).toString() == QStringLiteral("zh_CN"); },
         [&] { return stored("ui/language") == QStringLiteral("zh_CN"); }},
        {"network window: bind lists",
         [] {
             saveUdpBindIpv4List({QStringLiteral("10.0.0.5")});
             saveAiBindIpv4(QStringLiteral("10.0.0.5"));
         },
         [] { return loadUdpBindIpv4List() == QStringList{QStringLiteral("10.0.0.5")} && loadAiBindIpv4() == QStringLiteral("10.0.0.5"); },
         [&] { return stored("Network/bindIpv4Ai") == QStringLiteral("10.0.0.5"); }},
    };
    // Every value is in memory before the sync is held (as after a start).
    AutosaveScheduler::configuredDelayMs();

    testing_env::HeldSettingsSync sync;
    ASSERT_TRUE(sync.held());
    // Should a change wait after all, the sync is let go after a while, so
    // the test fails instead of hanging.
    std::mutex guardMutex;
    std::condition_variable guardWake;
    bool finished = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(guardMutex);
        if (!guardWake.wait_for(lock, std::chrono::seconds(8), [&] { return finished; }))
            sync.release();
    });
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    for (const Row& row : rows) {
        QElapsedTimer took;
        took.start();
        ticks = 0;
        row.change();
        const qint64 changed = took.elapsed();
        EXPECT_TRUE(row.readBack()) << row.name;
        AutosaveScheduler::configuredDelayMs();
        ThemeManager::savedThemeId();
        QTest::qWait(300); // posted updates run now
        // Far below the 8 s after which the guard lets the sync go.
        EXPECT_LT(changed, 3000) << row.name;
        EXPECT_LT(took.elapsed(), 4000) << row.name;
        EXPECT_GE(ticks, 3) << row.name << ": the window thread stood still";
        EXPECT_TRUE(sync.held()) << row.name;
    }
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        finished = true;
    }
    guardWake.notify_all();
    guard.join();
    sync.release();
    lumensdk::waitForLaterCommits();
    for (const Row& row : rows)
        EXPECT_TRUE(row.inTheFile()) << row.name << " did not reach the file";
    saveUdpBindIpv4List({});
    saveAiBindIpv4(QString());
}
