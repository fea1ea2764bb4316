// The firmware upgrade window offscreen: controllers found, the target the
// combo designates, the version list of a catalogue, and the catalogue and
// a package served by a small HTTP server of the test on loopback.
#include "DataRoot.h"
#include "DeviceManager.h"
#include "FwxPackage.h"
#include "RdmUpgrade.h"
#include "TopLevel.h"
#include "UpdateSettings.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Serves fixed bodies by path, HTTP/1.0, on 127.0.0.1.
class TinyHttpServer : public QObject
{
public:
    QHash<QString, QByteArray> bodies;
    // Requests for these paths wait for release().
    QSet<QString> held;
    QList<QPair<QPointer<QTcpSocket>, QString>> waiting;
    QTcpServer server;
    TinyHttpServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const QByteArray request = s->readAll();
                const QString path = QString::fromLatin1(request.split(' ').value(1));
                if (held.contains(path))
                    waiting.append({s, path});
                else
                    answer(s, path);
            });
        });
    }
    void answer(QTcpSocket* s, const QString& path)
    {
        const bool found = bodies.contains(path);
        const QByteArray body = bodies.value(path);
        s->write(found ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.0 404 Not Found\r\n");
        s->write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    void release()
    {
        held.clear();
        for (const auto& w : qAsConst(waiting)) {
            if (w.first)
                answer(w.first, w.second);
        }
        waiting.clear();
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
};

// Every download the window started has ended and its outcome was handed
// to the window: each runs on a thread of the window's that goes only after
// the outcome (posted before the thread's end) was delivered.
bool downloadsEnded(QObject& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.findChildren<QThread*>().isEmpty() && window.findChildren<QFutureWatcherBase*>().isEmpty();
}

struct WindowRig
{
    RdmUpgrade window;
    QStringList questions;
    WindowRig()
    {
        if (!topLevel())
            topLevel() = new TopLevel(qApp);
        window.setFlashConfirmation([this](const QString& q) {
            questions.append(q);
            return false;
        });
        window.show();
    }
    void found(const QString& ip, const QString& model, const QString& mac)
    {
        window.onControllerUpgradeDeviceFound(ip, ip, model, mac);
    }
    QString status() const { return window.form()->label_Tip->text(); }
};

// Points the update settings at the catalogue and sets the package key.
bool useCatalogue(const QString& url, const QString& packageKey = QStringLiteral("window-test-key"))
{
    UpdateSettings settings;
    settings.controllerCatalogUrl = QUrl(url);
    settings.firmwarePackageKey = packageKey;
    QString error;
    const bool saved = saveUpdateSettings(settings, &error);
    EXPECT_TRUE(saved) << error.toStdString();
    return saved;
}

QByteArray packageBytes(const QString& key, const QByteArray& model)
{
    const QByteArray payload(1024, '\x21');
    QByteArray h(ParsedFwxPackage::kHeaderBytes, '\0');
    h.replace(0, 3, "FWX");
    h.replace(6, model.size(), model);
    h[26] = 1;
    h[28] = 1;
    h.replace(39, 32, QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex());
    return descrambleFirmwareBytes(h + payload, key);
}

} // namespace

TEST(UpgradeWindow, ControllersAndTheTargetTheComboDesignates)
{
    WindowRig rig;
    QComboBox* ips = rig.window.form()->comboBox_IP;
    rig.found("127.0.0.5", "VEX-4PT", "02:00:5e:00:00:05");
    rig.found("127.0.0.5", "VEX-4PT", "02:00:5E:00:00:05");
    rig.found("127.0.0.5", "VEX-4PT", "02:00:5E:00:00:06");
    rig.found("127.0.0.6", "NIMBUS-1", "");
    ASSERT_EQ(ips->count(), 2);
    EXPECT_EQ(rig.window.foundControllers(), 2);
    EXPECT_EQ(ips->itemData(0, Qt::UserRole + 2).toStringList().size(), 2);
    EXPECT_EQ(ips->itemText(0), "127.0.0.5  VEX-4PT");
    EXPECT_EQ(ips->itemText(1), "127.0.0.6");
    EXPECT_EQ(ips->currentIndex(), 0) << "later controllers keep the selection";
    EXPECT_EQ(rig.window.selectedControllerIp(), "127.0.0.5");
    EXPECT_TRUE(rig.window.form()->pushButton_Download->isEnabled());
    EXPECT_FALSE(rig.window.form()->pushButton_LocalUpgrade->isEnabled());

    struct Case
    {
        const char* typed;
        const char* target;
    };
    for (const Case& c : {Case{"127.0.0.9", "127.0.0.9"}, Case{"127.0.0.8 spare", "127.0.0.8"},
                          Case{"spare 127.0.0.8", ""}, Case{"127.0.0.5  VEX-4PT", "127.0.0.5"}}) {
        ips->setEditText(QString::fromLatin1(c.typed));
        EXPECT_EQ(rig.window.selectedControllerIp(), QString::fromLatin1(c.target)) << c.typed;
        EXPECT_EQ(rig.window.form()->pushButton_Download->isEnabled(), *c.target != '\0') << c.typed;
    }
}

TEST(UpgradeWindow, VersionListFollowsTheModel)
{
    WindowRig rig;
    auto entry = [](const char* model, const char* fw) {
        ControllerFirmwareEntry e;
        e.model = model;
        e.firmwareVersion = fw;
        e.hardwareVersion = "V2.0";
        return e;
    };
    rig.window.setCatalogue({entry("vex-8pt", "1.0"), entry("VEX-8PT-B", "2.0"), entry("VEX-4PT", "3.0")});
    // No controller: no model.
    EXPECT_FALSE(rig.window.matchCatalogueToController(true));
    EXPECT_EQ(rig.status(), "无法确认控制器型号（Bootloader 广播不可信），升级时请按实际硬件确认。");
    rig.found("127.0.0.5", "VEX-8PT", "");
    QComboBox* versions = rig.window.form()->comboBox_Version;
    ASSERT_EQ(versions->count(), 1);
    EXPECT_EQ(versions->itemText(0), "固件 1.0  硬件 V2.0（型号未确认）");
    rig.window.session()->storeConfirmedModel("VEX-8PT-B", "test");
    ASSERT_TRUE(rig.window.matchCatalogueToController(true));
    EXPECT_EQ(versions->count(), 1);
    EXPECT_EQ(versions->itemData(0).toInt(), 1);
    rig.found("127.0.0.7", "NIMBUS", "");
    rig.window.form()->comboBox_IP->setCurrentIndex(1);
    EXPECT_EQ(versions->count(), 3) << "an unknown model lists everything";
    EXPECT_EQ(rig.status(), "无法自动匹配控制器型号，已列出全部固件；升级时会要求确认实际型号。");
}

TEST(UpgradeWindow, ServerCatalogueAndPackageOverLoopbackHttp)
{
    TinyHttpServer http;
    ASSERT_TRUE(http.server.isListening());
    const QString key = QStringLiteral("window-test-key");
    const QByteArray package = packageBytes(key, "VEX-4PT");
    const QString sha = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    http.bodies["/update/Controller/VEX-4PT_FW_1.0.0_HW_1.0.fwx"] = package;
    http.bodies["/update/Controller/bad.fwx"] = package;
    http.bodies["/config.txt"] = "\xEF\xBB\xBF[VersionFileLink]=begin\r\nVEX-4PT==" +
        http.url("/update/Controller/VEX-4PT_FW_1.0.0_HW_1.0.fwx").toUtf8() + "=" + sha.toUtf8() +
        "\r\nVEX-4PT=9.9.9=" + http.url("/update/Controller/bad.fwx").toUtf8() + "=" + QByteArray(64, '0') +
        "\r\n[VersionFileLink]=end\r\n";
    ASSERT_TRUE(useCatalogue(http.url("/config.txt"), key));

    WindowRig rig;
    rig.found("127.0.0.1", "VEX-4PT", "");
    rig.window.form()->pushButton_Type->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.upgradeState(), 0, 10000);
    ASSERT_EQ(rig.window.form()->comboBox_Version->count(), 2) << rig.status().toStdString();
    EXPECT_EQ(rig.status(), "已匹配设备型号 VEX-4PT，共 2 个固件版本。");
    EXPECT_FALSE(QFile::exists(RdmUpgrade::controllerDirectory() + "/config.txt"));

    // The package whose digest the catalogue does not give back is refused.
    rig.window.form()->comboBox_Version->setCurrentIndex(1);
    rig.window.form()->pushButton_Download->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.upgradeState(), 0, 10000);
    EXPECT_TRUE(rig.status().startsWith("固件校验失败：")) << rig.status().toStdString();
    EXPECT_TRUE(rig.questions.isEmpty());

    // The good one is checked and asks before anything is written; declined.
    rig.window.form()->comboBox_Version->setCurrentIndex(0);
    rig.window.form()->pushButton_Download->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.questions.size(), 1, 10000);
    EXPECT_TRUE(rig.questions.first().contains("服务器固件"));
    EXPECT_TRUE(rig.questions.first().contains("127.0.0.1"));
    EXPECT_EQ(rig.window.upgradeState(), 0);
    EXPECT_TRUE(QFile::exists(RdmUpgrade::controllerDirectory() + "/VEX-4PT_FW_1.0.0_HW_1.0.fwx"));
    rig.window.clearControllerDirectory();
    EXPECT_TRUE(QDir(RdmUpgrade::controllerDirectory()).isEmpty());
}

TEST(UpgradeWindow, OnlyTheSelectedControllersErrorEndsTheCatalogueFetch)
{
    // The window hears controllers through the device manager.
    DeviceManager::Environment env;
    env.processWide = false;
    DeviceManager devices(env);
    deviceManager() = &devices;
    TinyHttpServer http;
    ASSERT_TRUE(http.server.isListening());
    http.bodies["/config.txt"] = "[VersionFileLink]=begin\nVEX-4PT=1.0.0=" +
        http.url("/update/Controller/a.fwx").toUtf8() + "\n[VersionFileLink]=end\n";
    http.held << "/config.txt";
    ASSERT_TRUE(useCatalogue(http.url("/config.txt")));
    {
        WindowRig rig;
        rig.found("127.0.0.1", "VEX-4PT", "");
        rig.window.form()->pushButton_Type->click();
        QTRY_VERIFY_WITH_TIMEOUT(!http.waiting.isEmpty(), 10000);
        ASSERT_EQ(rig.window.upgradeState(), 1);
        // Another controller's errors (and refused intros) are passed over.
        emit devices.ControllerUpgradeError(QStringLiteral("127.0.0.9"), 5, 0xBA);
        emit devices.ControllerUpgradeJumpResult(QStringLiteral("127.0.0.9"), 4, 0xBA);
        EXPECT_EQ(rig.window.upgradeState(), 1);
        // The selected one's ends the fetch with its text.
        emit devices.ControllerUpgradeError(QStringLiteral("127.0.0.1"), 5, 0xBB);
        EXPECT_EQ(rig.window.upgradeState(), 0);
        EXPECT_EQ(rig.status(), "固件文件无效。");
        // The catalogue that comes afterwards starts nothing: once its
        // download has ended (its thread gone) and its answer was handled.
        http.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloadsEnded(rig.window); }, 10000));
        EXPECT_EQ(rig.window.upgradeState(), 0);
        EXPECT_EQ(rig.window.form()->comboBox_Version->count(), 0);
        EXPECT_EQ(rig.status(), "固件文件无效。");
        // A refused intro of the selected controller ends the fetch too.
        http.held << "/config.txt";
        rig.window.form()->pushButton_Type->click();
        QTRY_VERIFY_WITH_TIMEOUT(!http.waiting.isEmpty(), 10000);
        ASSERT_EQ(rig.window.upgradeState(), 1);
        emit devices.ControllerUpgradeJumpResult(QStringLiteral("127.0.0.1"), 2, 0xBA);
        EXPECT_EQ(rig.window.upgradeState(), 0);
        EXPECT_EQ(rig.status(), "硬件版本不匹配。");
        http.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloadsEnded(rig.window); }, 10000));
        EXPECT_EQ(rig.window.upgradeState(), 0);
        EXPECT_EQ(rig.status(), "硬件版本不匹配。");
    }
    deviceManager() = nullptr;
}

TEST(UpgradeWindow, LegacyScrambledCatalogueOverLoopbackHttp)
{
    TinyHttpServer http;
    ASSERT_TRUE(http.server.isListening());
    QByteArray scrambled = ("[VersionFileLink]=begin\r\nVEX-4PT=1.0.0=" + http.url("/a.fwx").toUtf8()
                            + "\r\nVEX-4PT=1.1.0=" + http.url("/b.fwx").toUtf8() + "\r\n[VersionFileLink]=end\r\n")
                               .toBase64();
    for (char& c : scrambled)
        c = char(quint8(c) ^ UpdateManifest::kDefaultLegacyKey);
    http.bodies["/legacy.txt"] = scrambled;
    ASSERT_TRUE(useCatalogue(http.url("/legacy.txt")));

    WindowRig rig;
    rig.found("127.0.0.1", "VEX-4PT", "");
    rig.window.form()->pushButton_Type->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.window.upgradeState(), 0, 10000);
    EXPECT_EQ(rig.window.form()->comboBox_Version->count(), 2) << rig.status().toStdString();
    EXPECT_EQ(rig.status(), "已匹配设备型号 VEX-4PT，共 2 个固件版本。");
}

// A local package that cannot be used is told wholly in the interface's
// language: the reason too, not a Chinese prefix before an English detail
// (nor the other way round), for every reason the check gives.
TEST(UpgradeWindow, PackageRefusalsInTheInterfaceLanguage)
{
    struct Case
    {
        const char* what;
        QString key;
        QByteArray bytes;
    };
    const QString key = QStringLiteral("window-test-key");
    QByteArray wrongSum = packageBytes(key, "VEX-4PT");
    wrongSum[wrongSum.size() - 1] = char(wrongSum.at(wrongSum.size() - 1) ^ 0x5a);
    const QList<Case> cases{
        {"no package key", QString(), packageBytes(key, "VEX-4PT")},
        {"short header", key, QByteArray(10, 'x')},
        {"foreign header", key, QByteArray(ParsedFwxPackage::kHeaderBytes + 10, 'x')},
        {"empty payload", key, packageBytes(key, "VEX-4PT").left(ParsedFwxPackage::kHeaderBytes)},
        {"wrong MD5", key, wrongSum},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("pkg.fwx"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        UpdateSettings settings;
        settings.firmwarePackageKey = c.key;
        QString error;
        ASSERT_TRUE(saveUpdateSettings(settings, &error)) << error.toStdString();
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (language == 1 ? " zh" : " en"));
            WindowRig rig;
            topLevel()->switchLanguage(language);
            rig.window.startPackageParse(path, false);
            QTRY_VERIFY_WITH_TIMEOUT(rig.window.form()->label_Tip->styleSheet().contains("#ff6b6b"), 10000);
            const QString shown = rig.status();
            if (language == 1) {
                EXPECT_TRUE(shown.startsWith(QStringLiteral("固件校验失败："))) << shown.toStdString();
                // Nothing of the English reason (the file's path has none of these words).
                for (const char* word : {"Firmware", "Invalid", "header", "payload", "MD5 verification"})
                    EXPECT_FALSE(shown.contains(QLatin1String(word))) << shown.toStdString();
            } else {
                EXPECT_TRUE(shown.startsWith(QStringLiteral("Firmware check failed: "))) << shown.toStdString();
                EXPECT_FALSE(shown.contains(han)) << shown.toStdString();
            }
        }
    }
    topLevel()->switchLanguage(1);
}
