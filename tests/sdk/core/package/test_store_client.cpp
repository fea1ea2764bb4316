// The store client against a scripted HTTP server on 127.0.0.1, and its
// readers of catalogue and revocation documents.

#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "StoreClient.h"
#include "TestEnv.h"
#include "UserSettings.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

using PluginInfo = StoreClient::PluginInfo;

// Every request's callback is counted: the client must answer exactly once.
struct Outcome
{
    int calls = 0;
    bool ok = false;
    QString error;
    QList<PluginInfo> plugins;
    QJsonObject document;
};

class StoreClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(server.isListening());
        client.setTimeoutMs(5000);
    }

    // Waits for the first callback, then a little longer for a second one
    // that must not come.
    static void settle(const std::shared_ptr<Outcome>& o, int afterMs = 60)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return o->calls > 0; }, 10000));
        QTest::qWait(afterMs);
        EXPECT_EQ(o->calls, 1);
    }

    std::shared_ptr<Outcome> catalog(const QString& url, int afterMs = 60)
    {
        auto o = std::make_shared<Outcome>();
        client.fetchCatalog(url, [o](bool ok, const QList<PluginInfo>& plugins, const QString& error) {
            ++o->calls;
            o->ok = ok;
            o->plugins = plugins;
            o->error = error;
        });
        EXPECT_EQ(o->calls, 0); // never answered from inside the call
        settle(o, afterMs);
        return o;
    }

    std::shared_ptr<Outcome> download(const QString& url, const QString& destination, const QString& sha = QString())
    {
        auto o = std::make_shared<Outcome>();
        client.downloadPackage(
            url, destination,
            [o](bool ok, const QString& error) {
                ++o->calls;
                o->ok = ok;
                o->error = error;
            },
            sha);
        EXPECT_EQ(o->calls, 0);
        settle(o);
        return o;
    }

    std::shared_ptr<Outcome> revocations(const QString& url)
    {
        auto o = std::make_shared<Outcome>();
        client.fetchRevocations(url, [o](bool ok, const QJsonObject& document, const QString& error) {
            ++o->calls;
            o->ok = ok;
            o->document = document;
            o->error = error;
        });
        EXPECT_EQ(o->calls, 0);
        settle(o);
        return o;
    }

    LoopbackHttpServer server;
    StoreClient client;
};

const QByteArray kCatalog = R"({"plugins": [
    {"id": "com.a", "version": "1.2.0", "name": "A", "downloadUrl": "http://127.0.0.1/a.zip",
     "sha256": "ab12", "minAppVersion": "2.0", "sdkAbi": 1, "size": 12345},
    {"id": "com.b", "version": "0.1", "name": "B"}]})";

// ---------------------------------------------------------------- statuses

TEST_F(StoreClientTest, CatalogueOverHttp)
{
    server.route(QStringLiteral("/catalog.json"), LoopbackHttpServer::ok(kCatalog));
    const auto o = catalog(server.url(QStringLiteral("/catalog.json")));
    ASSERT_TRUE(o->ok) << o->error.toStdString();
    EXPECT_EQ(o->error, QString());
    ASSERT_EQ(o->plugins.size(), 2);
    const PluginInfo& a = o->plugins.at(0);
    EXPECT_EQ(a.id, QStringLiteral("com.a"));
    EXPECT_EQ(a.version, QStringLiteral("1.2.0"));
    EXPECT_EQ(a.name, QStringLiteral("A"));
    EXPECT_EQ(a.downloadUrl, QStringLiteral("http://127.0.0.1/a.zip"));
    EXPECT_EQ(a.sha256, QStringLiteral("ab12"));
    EXPECT_EQ(a.minAppVersion, QStringLiteral("2.0"));
    EXPECT_EQ(a.sdkAbi, 1);
    EXPECT_EQ(a.size, 12345);
    EXPECT_EQ(o->plugins.at(1).sdkAbi, 0);
    EXPECT_EQ(o->plugins.at(1).size, 0);
}

TEST_F(StoreClientTest, OnlyStatus200Succeeds)
{
    const struct
    {
        int status;
        const char* reason;
        QString error; // empty: success
    } cases[] = {
        {200, "OK", QString()},
        {201, "Created", QStringLiteral("unexpected HTTP status 201 Created")},
        {203, "Non-Authoritative Information", QStringLiteral("unexpected HTTP status 203 Non-Authoritative Information")},
        {204, "No Content", QStringLiteral("unexpected HTTP status 204 No Content")},
        {206, "Partial Content", QStringLiteral("unexpected HTTP status 206 Partial Content")},
        {404, "Not Found", QStringLiteral("server replied: Not Found")},
        {410, "Gone", QStringLiteral("server replied: Gone")},
        {500, "Internal Server Error", QStringLiteral("server replied: Internal Server Error")},
        {503, "Service Unavailable", QStringLiteral("server replied: Service Unavailable")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const QString path = QStringLiteral("/status/%1").arg(c.status);
        // Every answer carries a valid catalogue, so only the status decides.
        server.route(path, LoopbackHttpServer::status(c.status, c.reason, c.status == 204 ? QByteArray() : kCatalog));
        const auto o = catalog(server.url(path));
        EXPECT_EQ(o->ok, c.error.isEmpty());
        if (c.error.isEmpty()) {
            EXPECT_EQ(o->plugins.size(), 2);
        } else {
            EXPECT_TRUE(o->error.contains(c.error)) << o->error.toStdString();
            EXPECT_TRUE(o->plugins.isEmpty());
        }
    }
}

// ---------------------------------------------------------------- redirects

TEST_F(StoreClientTest, FollowsRedirectsUpToTheLimit)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    for (int n = 1; n <= 8; ++n)
        server.route(QStringLiteral("/hop/%1").arg(n), LoopbackHttpServer::redirect(QStringLiteral("/hop/%1").arg(n - 1)));
    server.route(QStringLiteral("/hop/0"), LoopbackHttpServer::ok(kCatalog));
    server.route(QStringLiteral("/loop"), LoopbackHttpServer::redirect(QStringLiteral("/loop"), 301));
    server.route(QStringLiteral("/to-file"), LoopbackHttpServer::redirect(QStringLiteral("file:///etc/passwd")));
    server.route(QStringLiteral("/to-ftp"), LoopbackHttpServer::redirect(QStringLiteral("ftp://127.0.0.1/x")));
    server.route(QStringLiteral("/absolute"), LoopbackHttpServer::redirect(server.url(QStringLiteral("/hop/0")), 307));

    const struct
    {
        const char* path;
        int limit;
        bool ok;
        const char* error;
    } cases[] = {
        {"/hop/1", StoreClient::kDefaultMaxRedirects, true, ""},
        {"/hop/3", StoreClient::kDefaultMaxRedirects, true, ""},
        {"/hop/5", StoreClient::kDefaultMaxRedirects, true, ""},
        {"/hop/6", StoreClient::kDefaultMaxRedirects, false, "Too many redirects"},
        {"/hop/8", StoreClient::kDefaultMaxRedirects, false, "Too many redirects"},
        {"/hop/2", 2, true, ""},
        {"/hop/3", 2, false, "Too many redirects"},
        {"/hop/1", 0, false, "Too many redirects"},
        {"/absolute", 1, true, ""},
        {"/loop", StoreClient::kDefaultMaxRedirects, false, "Too many redirects"},
        {"/to-file", StoreClient::kDefaultMaxRedirects, false, ""},
        {"/to-ftp", StoreClient::kDefaultMaxRedirects, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        client.setMaxRedirects(c.limit);
        const int loopHitsBefore = server.hits(QStringLiteral("/loop"));
        const auto o = catalog(server.url(QString::fromLatin1(c.path)));
        EXPECT_EQ(o->ok, c.ok) << o->error.toStdString();
        if (c.ok)
            EXPECT_EQ(o->plugins.size(), 2);
        else
            EXPECT_TRUE(o->error.contains(QLatin1String(c.error))) << o->error.toStdString();
        // A loop is asked at most once more than the limit.
        EXPECT_LE(server.hits(QStringLiteral("/loop")) - loopHitsBefore, c.limit + 1);
    }
}

// ---------------------------------------------------------------- stalls and sizes

TEST_F(StoreClientTest, AStalledServerTimesOutWithOneCallback)
{
    const QByteArray body = kCatalog;
    server.route(QStringLiteral("/silent"), LoopbackHttpServer::mode(LoopbackHttpServer::Route::Silent));
    server.route(QStringLiteral("/half"), LoopbackHttpServer::mode(LoopbackHttpServer::Route::HalfThenStop, body));
    LoopbackHttpServer::Route drip = LoopbackHttpServer::mode(LoopbackHttpServer::Route::Drip, body);
    drip.dripMs = 40;
    drip.dripPieces = 10; // 400 ms in all, never 150 ms without data
    server.route(QStringLiteral("/drip"), drip);

    const struct
    {
        const char* path;
        bool ok;
    } cases[] = {{"/silent", false}, {"/half", false}, {"/drip", true}};
    client.setTimeoutMs(150);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        QElapsedTimer clock;
        clock.start();
        const auto o = catalog(server.url(QString::fromLatin1(c.path)), 400);
        EXPECT_EQ(o->ok, c.ok) << o->error.toStdString();
        if (!c.ok) {
            EXPECT_EQ(o->error, QStringLiteral("timed out: no data for 150 ms"));
            EXPECT_GE(clock.elapsed(), 150);
        } else {
            EXPECT_EQ(o->plugins.size(), 2);
        }
    }
}

TEST_F(StoreClientTest, RefusesBodiesOverTheLimit)
{
    const QByteArray big(5000, ' ');
    server.route(QStringLiteral("/big"), LoopbackHttpServer::ok("{}" + big));
    LoopbackHttpServer::Route unlabelled = LoopbackHttpServer::ok("{}" + big);
    unlabelled.sendLength = false;
    server.route(QStringLiteral("/unlabelled"), unlabelled);
    // Claims a huge body and then stalls: refused on the claim, not the stall.
    LoopbackHttpServer::Route claim = LoopbackHttpServer::mode(LoopbackHttpServer::Route::HalfThenStop, "{}");
    claim.declaredLength = 1000LL * 1000 * 1000 * 1000;
    server.route(QStringLiteral("/claim"), claim);
    server.route(QStringLiteral("/fits"), LoopbackHttpServer::ok("{}" + QByteArray(998 - 2, ' ')));

    client.setMaxDocumentBytes(1000);
    for (const char* path : {"/big", "/unlabelled", "/claim"}) {
        SCOPED_TRACE(path);
        const auto o = catalog(server.url(QString::fromLatin1(path)));
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->error, QStringLiteral("response too large (more than 1000 bytes)"));
    }
    EXPECT_TRUE(catalog(server.url(QStringLiteral("/fits")))->ok);
}

TEST_F(StoreClientTest, FetchesOnlyHttpAddresses)
{
    const QString addresses[] = {
        QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/catalog.json"),
        QStringLiteral("data:application/json,{}"), QStringLiteral("qrc:/catalog.json"), QString(),
        QStringLiteral("http://"), QStringLiteral("/etc/passwd"),
    };
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const auto o = catalog(address);
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->error, QStringLiteral("unsupported address: ") + address);
    }
}

TEST_F(StoreClientTest, ConcurrentRequestsEachAnswerOnce)
{
    server.route(QStringLiteral("/a"), LoopbackHttpServer::ok(kCatalog));
    server.route(QStringLiteral("/b"), LoopbackHttpServer::status(404, "Not Found"));
    server.route(QStringLiteral("/c"), LoopbackHttpServer::mode(LoopbackHttpServer::Route::Silent));
    client.setTimeoutMs(200);
    QList<std::shared_ptr<Outcome>> outcomes;
    for (const char* path : {"/a", "/b", "/c", "/a"}) {
        auto o = std::make_shared<Outcome>();
        outcomes.append(o);
        client.fetchCatalog(server.url(QString::fromLatin1(path)),
                            [o](bool ok, const QList<PluginInfo>&, const QString& error) {
                                ++o->calls;
                                o->ok = ok;
                                o->error = error;
                            });
    }
    for (const auto& o : outcomes)
        settle(o, 0);
    QTest::qWait(300);
    const bool expectedOk[] = {true, false, false, true};
    for (int i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes.at(i)->calls, 1);
        EXPECT_EQ(outcomes.at(i)->ok, expectedOk[i]);
    }
    EXPECT_TRUE(outcomes.at(2)->error.startsWith(QLatin1String("timed out")));
}

TEST_F(StoreClientTest, DestroyedClientNeverCallsBack)
{
    server.route(QStringLiteral("/silent"), LoopbackHttpServer::mode(LoopbackHttpServer::Route::Silent));
    server.route(QStringLiteral("/ok"), LoopbackHttpServer::ok(kCatalog));
    auto calls = std::make_shared<int>(0);
    auto count = [calls](bool, const QList<PluginInfo>&, const QString&) { ++*calls; };
    {
        StoreClient doomed;
        doomed.setTimeoutMs(100);
        doomed.fetchCatalog(server.url(QStringLiteral("/silent")), count);
        // Connected and waiting for an answer when the client goes away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.hits(QStringLiteral("/silent")) == 1; }, 5000));
        doomed.fetchCatalog(server.url(QStringLiteral("/ok")), count);
        doomed.fetchCatalog(QStringLiteral("file:///x"), count);
    }
    QTest::qWait(250);
    EXPECT_EQ(*calls, 0);
}

// ---------------------------------------------------------------- download

class StoreDownloadTest : public StoreClientTest
{
protected:
    void SetUp() override
    {
        StoreClientTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        server.route(QStringLiteral("/pkg.zip"), LoopbackHttpServer::ok(package));
        server.route(QStringLiteral("/missing.zip"), LoopbackHttpServer::status(404, "Not Found", "gone"));
    }

    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    static QByteArray contentOf(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir dir{testing_env::tempRoot() + QStringLiteral("/download-XXXXXX")};
    const QByteArray package = QByteArray("PK package bytes ") + QByteArray(3000, 'p');
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
};

TEST_F(StoreDownloadTest, WritesOnlyCompleteMatchingPackages)
{
    const QString wrongSha = QString(64, QLatin1Char('0'));
    const struct
    {
        const char* what;
        const char* urlPath;
        QString destination;
        QString expectedSha;
        qint64 maxBytes;
        QString error;       // empty: success
        QByteArray content;  // of the destination afterwards
    } cases[] = {
        {"no check", "/pkg.zip", path(QStringLiteral("a.zip")), QString(), StoreClient::kDefaultMaxPackageBytes, QString(), package},
        {"upper-case sha", "/pkg.zip", path(QStringLiteral("b.zip")), sha.toUpper(), StoreClient::kDefaultMaxPackageBytes, QString(), package},
        {"replaces an older file", "/pkg.zip", path(QStringLiteral("old.zip")), sha, StoreClient::kDefaultMaxPackageBytes, QString(), package},
        {"sha mismatch", "/pkg.zip", path(QStringLiteral("c.zip")), wrongSha, StoreClient::kDefaultMaxPackageBytes,
         QStringLiteral("sha256 mismatch: expected %1 got %2").arg(wrongSha, sha), "<absent>"},
        {"sha mismatch keeps an older file", "/pkg.zip", path(QStringLiteral("keep.zip")), wrongSha,
         StoreClient::kDefaultMaxPackageBytes, QStringLiteral("sha256 mismatch: expected %1 got %2").arg(wrongSha, sha),
         "previous"},
        {"not found", "/missing.zip", path(QStringLiteral("d.zip")), QString(), StoreClient::kDefaultMaxPackageBytes,
         QStringLiteral("server replied: Not Found"), "<absent>"},
        {"too large", "/pkg.zip", path(QStringLiteral("e.zip")), QString(), 100,
         QStringLiteral("response too large (more than 100 bytes)"), "<absent>"},
        {"folder missing", "/pkg.zip", path(QStringLiteral("no/such/f.zip")), QString(),
         StoreClient::kDefaultMaxPackageBytes, QStringLiteral("cannot write ") + path(QStringLiteral("no/such/f.zip")),
         "<absent>"},
    };
    for (const char* name : {"old.zip", "keep.zip"}) {
        QFile f(path(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.setMaxPackageBytes(c.maxBytes);
        const auto o = download(server.url(QString::fromLatin1(c.urlPath)), c.destination, c.expectedSha);
        EXPECT_EQ(o->ok, c.error.isEmpty());
        // A write failure carries the system's reason after the path.
        if (c.error.startsWith(QLatin1String("server replied")) || c.error.startsWith(QLatin1String("cannot write ")))
            EXPECT_TRUE(o->error.contains(c.error)) << o->error.toStdString();
        else
            EXPECT_EQ(o->error, c.error);
        EXPECT_EQ(contentOf(c.destination), c.content);
    }
    // Nothing but the finished files is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip"), QStringLiteral("keep.zip"),
                           QStringLiteral("old.zip")}));
}

// ---------------------------------------------------------------- revocations

TEST_F(StoreClientTest, RevocationDocuments)
{
    server.route(QStringLiteral("/rev.json"), LoopbackHttpServer::ok(R"({"revoked": [{"id": "com.a"}]})"));
    server.route(QStringLiteral("/array.json"), LoopbackHttpServer::ok("[1, 2]"));
    server.route(QStringLiteral("/broken.json"), LoopbackHttpServer::ok("{\"revoked\": ["));
    server.route(QStringLiteral("/error.json"), LoopbackHttpServer::status(500, "Internal Server Error", "{}"));

    auto o = revocations(server.url(QStringLiteral("/rev.json")));
    EXPECT_TRUE(o->ok);
    EXPECT_EQ(o->document.value(QStringLiteral("revoked")).toArray().size(), 1);
    o = revocations(server.url(QStringLiteral("/array.json")));
    EXPECT_TRUE(o->ok);
    EXPECT_TRUE(o->document.isEmpty());
    o = revocations(server.url(QStringLiteral("/broken.json")));
    EXPECT_FALSE(o->ok);
    EXPECT_TRUE(o->error.startsWith(QLatin1String("revocations json: "))) << o->error.toStdString();
    o = revocations(server.url(QStringLiteral("/error.json")));
    EXPECT_FALSE(o->ok);
    EXPECT_TRUE(o->error.contains(QLatin1String("Internal Server Error")));
}

// ---------------------------------------------------------------- readers

TEST(StoreDocumentReaders, BrokenAndHostileCatalogues)
{
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    struct Case
    {
        const char* what;
        QByteArray body;
        bool ok;
        int count;
    };
    const Case cases[] = {
        {"empty", QByteArray(), false, 0},
        {"cut short", "{\"plugins\": [", false, 0},
        {"bare word", "null", false, 0},
        {"bare string", "\"plugins\"", false, 0},
        {"trailing text", "{} and more", false, 0},
        {"binary", QByteArray("\x00\x01\x02\xff", 4), false, 0},
        {"nested too deep", deep, false, 0},
        {"top-level array", R"([{"plugins": [{"id": "x"}]}])", true, 0},
        {"no plugins", "{}", true, 0},
        {"plugins an object", R"({"plugins": {"id": "x"}})", true, 0},
        {"plugins a string", R"({"plugins": "x"})", true, 0},
        {"elements of every type", R"({"plugins": [1, null, "x", [], true, {}]})", true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<PluginInfo> plugins{PluginInfo()};
        QString error;
        EXPECT_EQ(StoreClient::parseCatalog(c.body, &plugins, &error), c.ok);
        EXPECT_EQ(plugins.size(), c.count);
        if (c.ok) {
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_TRUE(error.startsWith(QLatin1String("catalog json: "))) << error.toStdString();
            EXPECT_GT(error.size(), 14);
        }
        for (const PluginInfo& p : plugins) {
            EXPECT_TRUE(p.id.isEmpty());
            EXPECT_EQ(p.sdkAbi, 0);
            EXPECT_EQ(p.size, 0);
        }
    }
}

TEST(StoreDocumentReaders, CatalogueFieldTypes)
{
    const struct
    {
        const char* entry;
        qint64 size;
        int sdkAbi;
        const char* id;
    } cases[] = {
        {R"({"id": "a", "size": 12.9, "sdkAbi": 1})", 12, 1, "a"},
        {R"({"id": "a", "size": -5.7})", -5, 0, "a"},
        {R"({"id": "a", "size": 1e300})", 0, 0, "a"},
        {R"({"id": "a", "size": -1e300})", 0, 0, "a"},
        {R"({"id": "a", "size": 9007199254740992})", 9007199254740992LL, 0, "a"},
        {R"({"id": "a", "size": "100", "sdkAbi": "1"})", 0, 0, "a"},
        {R"({"id": 5, "size": null, "sdkAbi": 2.5})", 0, 0, ""},
        {R"({"id": ["a"], "sdkAbi": -3})", 0, -3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        QList<PluginInfo> plugins;
        QString error;
        ASSERT_TRUE(StoreClient::parseCatalog("{\"plugins\": [" + QByteArray(c.entry) + "]}", &plugins, &error));
        ASSERT_EQ(plugins.size(), 1);
        EXPECT_EQ(plugins.at(0).size, c.size);
        EXPECT_EQ(plugins.at(0).sdkAbi, c.sdkAbi);
        EXPECT_EQ(plugins.at(0).id, QString::fromLatin1(c.id));
    }
    EXPECT_EQ(PluginInfo().size, -1);
}

TEST(StoreDocumentReaders, BrokenRevocationDocuments)
{
    for (const QByteArray& body : {QByteArray(), QByteArray("{"), QByteArray("[1,]"), QByteArray(4000, '{')}) {
        SCOPED_TRACE(body.left(20).toStdString());
        QJsonObject document{{QStringLiteral("stale"), 1}};
        QString error;
        EXPECT_FALSE(StoreClient::parseRevocations(body, &document, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String("revocations json: "))) << error.toStdString();
    }
}

TEST(StoreSettings, NoStoreAddressIsBuiltIn)
{
    for (const QLatin1String& key : {StoreClient::kCatalogUrlSetting, StoreClient::kRevocationsUrlSetting}) {
        SCOPED_TRACE(key.data());
        QSettings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede")).remove(key);
        lumensdk::reloadUserSettings(); // as another program changed the file
        EXPECT_EQ(StoreClient::configuredUrl(key), QString());
        QSettings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"))
            .setValue(key, QStringLiteral(" http://127.0.0.1:8080/x.json "));
        lumensdk::reloadUserSettings();
        EXPECT_EQ(StoreClient::configuredUrl(key), QStringLiteral("http://127.0.0.1:8080/x.json"));
        QSettings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede")).remove(key);
    }
    EXPECT_EQ(StoreClient::kCatalogUrlSetting, QLatin1String("plugins/storeCatalogUrl"));
    EXPECT_EQ(StoreClient::kRevocationsUrlSetting, QLatin1String("plugins/storeRevocationsUrl"));
}

TEST(StoreCompatibility, AbiThenApplicationVersion)
{
    const struct
    {
        int sdkAbi;
        const char* minApp;
        const char* app;
        const char* reason; // nullptr: compatible
    } cases[] = {
        {0, "", "1.0", nullptr},
        {1, "", "", nullptr},
        {2, "", "9.9", "sdkAbi 2 != host 1"},
        {-1, "", "9.9", "sdkAbi -1 != host 1"},
        {2, "99", "1.0", "sdkAbi 2 != host 1"},
        {0, "2.1", "2.0.9", "app 2.0.9 < min 2.1"},
        {1, "2.1", "2.1", nullptr},
        {1, "2.1", "2.1.0.5", nullptr},
        {1, "2.1", "10.0", nullptr},
        {1, "2.1", "", "app  < min 2.1"},
        {1, "2.1-beta", "2.0", "app 2.0 < min 2.1-beta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sdkAbi) + " " + c.minApp + " " + c.app);
        PluginInfo info;
        info.sdkAbi = c.sdkAbi;
        info.minAppVersion = QString::fromLatin1(c.minApp);
        QString reason = QStringLiteral("untouched");
        EXPECT_EQ(StoreClient::isCompatible(info, QString::fromLatin1(c.app), &reason), c.reason == nullptr);
        EXPECT_EQ(reason, c.reason ? QString::fromLatin1(c.reason) : QStringLiteral("untouched"));
    }
}

} // namespace
