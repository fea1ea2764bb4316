// Everything the shell writes goes below the data root; the program folder is
// only read.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "AppTestSupport.h"
#include "BuiltinEffectPlugins.h"
#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "LogMessageHandler.h"
#include "TopLevel.h"
#include "datacentre.h"

namespace {

struct Footprint
{
    bool exists;
    qint64 size;
    QDateTime modified;
    bool operator==(const Footprint& o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified;
    }
};

Footprint footprint(const QString& path)
{
    const QFileInfo info(path);
    return {info.exists(), info.exists() ? info.size() : 0, info.exists() ? info.lastModified() : QDateTime()};
}

TEST(DataFolder, ShellFilesGoBelowTheDataRootOnly)
{
    const QString program = lumensdk::programDir();
    const QString data = lumensdk::dataRoot();
    ASSERT_NE(QDir(program).canonicalPath(), QDir(data).canonicalPath());

    const QStringList written = {"/Log/log.txt", "/Config/Config.list", "/lw.db"};
    QList<Footprint> before;
    for (const QString& rel : written)
        before << footprint(program + rel);

    QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    qWarning("[test] a log line");
    qInstallMessageHandler(previous);

    TopLevel top;
    top.setLanguage(2);

    SqlData* store = sqlDataInstance();
    ASSERT_TRUE(store->isOpen());
    EXPECT_TRUE(store->Exec("INSERT INTO TextData (TextValue) VALUES (?)", {"s1"}));
    EXPECT_EQ(sqlDataInstance(), store);

    ensureEffectDllsScanned();
    // The settings land on the writers' thread; a busy machine may not have
    // written them yet.
    lumensdk::waitForLaterCommits();

    for (int i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written.at(i).toStdString());
        EXPECT_TRUE(QFileInfo::exists(data + written.at(i)));
        EXPECT_TRUE(footprint(program + written.at(i)) == before.at(i)) << "the program folder was written";
    }
    EXPECT_EQ(store->databasePath(), data + "/lw.db");
    EXPECT_EQ(top.configPath(), data + "/Config/Config.list");
}

} // namespace
