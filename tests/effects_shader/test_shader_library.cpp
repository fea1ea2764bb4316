// The shader library in the test's temporary data root: seeding, the file
// forms it reads, replace and remove by id, and how it protects the file.

#include "CListWidget.h"
#include "LanguageNotifier.h"
#include "ReadBound.h"
#include "ReadableFile.h"
#include "ShaderLibrary.h"
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString libraryPath()
{
    return shaderLibraryFilePath();
}

QString markerPath()
{
    return libraryPath() + QStringLiteral(".seeded");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ShaderLibraryItem item(const char* id, const char* title)
{
    ShaderLibraryItem i;
    i.id = QString::fromUtf8(id);
    i.title = QString::fromUtf8(title);
    i.source = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(1.0); }\n");
    return i;
}

QStringList ids(const QList<ShaderLibraryItem>& items)
{
    QStringList out;
    for (const ShaderLibraryItem& i : items)
        out << i.id;
    return out;
}

class ShaderLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir dir(QFileInfo(libraryPath()).absolutePath());
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        dir.removeRecursively();
    }
};

} // namespace

TEST_F(ShaderLibraryTest, PresetsAreThirtyInIdOrder)
{
    const QList<ShaderLibraryItem> presets = builtinShaderPresets();
    ASSERT_EQ(presets.size(), 30);
    for (int i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].id.toStdString());
        EXPECT_EQ(presets[i].id, QStringLiteral("builtin-%1").arg(i + 1, 3, 10, QLatin1Char('0')));
        EXPECT_TRUE(presets[i].source.contains(QStringLiteral("void mainImage(out vec4 o, in vec2 f)")));
        for (const ShaderParamDef& p : presets[i].params) {
            EXPECT_EQ(p.min, 0.0);
            const bool flow = presets[i].id == QLatin1String("builtin-001");
            EXPECT_EQ(p.max, flow ? 2.0 : 1.0);
            if (presets[i].id != QLatin1String("builtin-005")) {
                EXPECT_EQ(p.def, 0.5);
            }
        }
    }
    EXPECT_EQ(presets[4].params[0].def, 0.4);
    EXPECT_EQ(presets[4].params[1].def, 0.6);
}

TEST_F(ShaderLibraryTest, SeedsOnceInOrderAndMarksIt)
{
    EXPECT_TRUE(loadShaderLibrary().isEmpty());
    seedShaderLibrary();
    ASSERT_TRUE(QFileInfo::exists(markerPath()));
    QList<ShaderLibraryItem> items = loadShaderLibrary();
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(ids(items), ids(builtinShaderPresets()));

    // Deleted presets stay deleted while the marker is there; without it
    // the presets come back with their built-in text and user items stay.
    ASSERT_TRUE(removeShaderLibraryItem(QStringLiteral("builtin-002"), nullptr));
    ShaderLibraryItem edited = items[0];
    edited.title = QStringLiteral("mine");
    ASSERT_TRUE(saveShaderLibraryItem(edited, nullptr));
    ASSERT_TRUE(saveShaderLibraryItem(item("user-1", "User"), nullptr));
    seedShaderLibrary();
    EXPECT_EQ(loadShaderLibrary().size(), 30);
    QFile::remove(markerPath());
    seedShaderLibrary();
    items = loadShaderLibrary();
    EXPECT_EQ(items.size(), 31);
    EXPECT_EQ(items[0].title, builtinShaderPresets()[0].title);
    EXPECT_TRUE(ids(items).contains(QStringLiteral("user-1")));
}

TEST_F(ShaderLibraryTest, ReadsTheItemsFormAndGivesMissingIdsAFreshOne)
{
    writeFile(libraryPath(), R"({"items": [
        {"id": "a", "title": "A", "source": "s", "params": [{"uniform": "uB"}, 3]},
        7,
        {"title": "no id"}]})");
    const QList<ShaderLibraryItem> first = loadShaderLibrary();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].params.size(), 1);
    EXPECT_EQ(first[0].params[0].def, 0.5);
    EXPECT_FALSE(first[1].id.isEmpty());
    EXPECT_NE(loadShaderLibrary()[1].id, first[1].id); // a new one every load

    // The first save writes a bare array and fixes the random id.
    ASSERT_TRUE(saveShaderLibraryItem(item("b", "B"), nullptr));
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(libraryPath()));
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(doc.array().size(), 3);
    EXPECT_EQ(loadShaderLibrary()[1].id, loadShaderLibrary()[1].id);
}

TEST_F(ShaderLibraryTest, SaveReplacesTheFirstOfAnIdAndRemoveDropsAll)
{
    writeFile(libraryPath(), R"([{"id": "x", "title": "1"}, {"id": "y", "title": "2"}, {"id": "x", "title": "3"}])");
    ASSERT_TRUE(saveShaderLibraryItem(item("x", "new"), nullptr));
    QList<ShaderLibraryItem> items = loadShaderLibrary();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].title, QStringLiteral("new"));
    EXPECT_EQ(items[2].title, QStringLiteral("3"));
    ASSERT_TRUE(saveShaderLibraryItem(item("z", "appended"), nullptr));
    EXPECT_EQ(loadShaderLibrary().last().id, QStringLiteral("z"));
    ASSERT_TRUE(removeShaderLibraryItem(QStringLiteral("x"), nullptr));
    EXPECT_EQ(ids(loadShaderLibrary()), (QStringList{QStringLiteral("y"), QStringLiteral("z")}));
    EXPECT_TRUE(removeShaderLibraryItem(QStringLiteral("nothing"), nullptr));
    EXPECT_EQ(loadShaderLibrary().size(), 2);
}

TEST_F(ShaderLibraryTest, AFileThatDoesNotParseIsNeverOverwritten)
{
    const QByteArray broken = R"([{"id": "keep", "title": "my work", )";
    writeFile(libraryPath(), broken);
    bool parsed = true;
    EXPECT_TRUE(loadShaderLibrary(&parsed).isEmpty());
    EXPECT_FALSE(parsed);
    QString error;
    EXPECT_FALSE(saveShaderLibraryItem(item("n", "N"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(removeShaderLibraryItem(QStringLiteral("keep"), nullptr));
    EXPECT_EQ(readFile(libraryPath()), broken);
    EXPECT_EQ(readFile(libraryPath() + QStringLiteral(".unreadable")), broken);
    // Seeding over it fails too, so no marker claims the presets are in.
    seedShaderLibrary();
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
    EXPECT_EQ(readFile(libraryPath()), broken);
}

TEST_F(ShaderLibraryTest, AnUnwritableFolderFailsWithTheErrorText)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    ASSERT_TRUE(saveShaderLibraryItem(item("a", "A"), nullptr));
    const QString dir = QFileInfo(libraryPath()).absolutePath();
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    EXPECT_FALSE(saveShaderLibraryItem(item("b", "B"), &error));
    EXPECT_EQ(error, QStringLiteral("无法写入 Shader 特效库：%1").arg(libraryPath()));
    EXPECT_FALSE(removeShaderLibraryItem(QStringLiteral("a"), &error));
    seedShaderLibrary();
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ids(loadShaderLibrary()), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(QFileInfo::exists(markerPath()));
}

// A child saves in a loop until it is killed; whatever moment the kill
// comes, the file parses and holds every item of some whole save.
TEST_F(ShaderLibraryTest, AKilledSaverLeavesAWholeFile)
{
    if (qEnvironmentVariableIsSet("SHADER_LIBRARY_SAVE_LOOP")) {
        ShaderLibraryItem big = item("big", "Big");
        big.source = QString(200000, QLatin1Char('x'));
        for (int i = 0;; ++i) {
            big.title = QString::number(i);
            saveShaderLibraryItem(big, nullptr);
        }
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SHADER_LIBRARY_SAVE_LOOP"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ShaderLibraryTest.AKilledSaverLeavesAWholeFile")});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(300 + 70 * round);
        child.kill();
        child.waitForFinished();
        bool parsed = false;
        const QList<ShaderLibraryItem> items = loadShaderLibrary(&parsed);
        EXPECT_TRUE(parsed);
        if (!items.isEmpty()) {
            EXPECT_EQ(items[0].source.size(), 200000);
        }
    }
}

TEST_F(ShaderLibraryTest, DialogTrimsTheTitleOnly)
{
    ShaderLibraryItem start = item("i", "t");
    start.params << ShaderParamDef{QStringLiteral("uA"), QString(), QString(), 0, 1, 0.5};
    ShaderEffectDialog dialog(start);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Shader 特效"));
    dialog.titleEdit()->setText(QStringLiteral("  Spaced  "));
    dialog.sourceEdit()->setPlainText(QStringLiteral("  a\n\n  b  "));
    const ShaderLibraryItem out = dialog.shaderItem();
    EXPECT_TRUE(out.id.isEmpty());
    EXPECT_EQ(out.title, QStringLiteral("Spaced"));
    EXPECT_EQ(out.source, QStringLiteral("  a\n\n  b  "));
    EXPECT_EQ(out.params.size(), 1);
}

TEST_F(ShaderLibraryTest, TheListOffersNewEditAndDelete)
{
    ASSERT_TRUE(saveShaderLibraryItem(item("only", "Only"), nullptr));
    writeFile(markerPath(), QByteArray()); // no seeding in this test
    CListWidget list;
    shaderlist::fillList(nullptr, &list);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Only"));
    ASSERT_NE(list.menu, nullptr);
    EXPECT_EQ(list.menu->actions().size(), 4);

    QString answerTitle = QStringLiteral("Made");
    shaderlist::setEditHook([&](ShaderLibraryItem& i, QWidget*) {
        i.title = answerTitle;
        if (answerTitle.trimmed().isEmpty())
            i.source = QStringLiteral(" \n ");
        return true;
    });
    QStringList notices;
    shaderlist::setNoticeHook([&](const QString& text, QWidget*) { notices << text; });
    EXPECT_TRUE(shaderlist::newShader(nullptr, nullptr));
    QList<ShaderLibraryItem> items = loadShaderLibrary();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].title, QStringLiteral("Made"));
    EXPECT_EQ(items[1].id.size(), 36); // a UUID without braces

    answerTitle = QStringLiteral("  ");
    EXPECT_FALSE(shaderlist::editShader(nullptr, QStringLiteral("only"), nullptr)); // blank: not saved
    EXPECT_EQ(loadShaderLibrary()[0].title, QStringLiteral("Only"));
    answerTitle = QStringLiteral("Renamed");
    EXPECT_TRUE(shaderlist::editShader(nullptr, QStringLiteral("only"), nullptr));
    EXPECT_EQ(loadShaderLibrary()[0].title, QStringLiteral("Renamed"));
    EXPECT_TRUE(shaderlist::deleteShader(nullptr, QStringLiteral("only"), nullptr));
    EXPECT_EQ(loadShaderLibrary().size(), 1);

    writeFile(libraryPath(), "{broken");
    EXPECT_FALSE(shaderlist::deleteShader(nullptr, items[1].id, nullptr));
    EXPECT_EQ(notices.size(), 1); // the user is told
    shaderlist::setEditHook(nullptr);
    shaderlist::setNoticeHook(nullptr);
    for (int i = 0; i < list.count(); ++i) {
        IEffect* e = list.item(i)->data(Qt::UserRole).value<IEffect*>();
        delete e;
    }
}

// The library the program writes is one its reader reads: a library of
// exactly the reader's bound is written and read whole; anything past it
// (a larger shader, another item, the presets of the first start) is
// refused in the interface's language and the file stays as it was, still
// readable. A library that cannot be read is told in the window, once, and
// a refused New keeps what was typed.
TEST_F(ShaderLibraryTest, NeverWritesALibraryItsReaderRefuses)
{
    const int language = lumensdk::appLanguage();
    lumensdk::appLanguage() = 2;
    const qint64 bound = lumensdk::kMaxLibraryFileBytes;
    // One item whose source fills the library to n bytes.
    ShaderLibraryItem big = item("big", "Big");
    big.source.clear();
    ASSERT_TRUE(saveShaderLibraryItem(big, nullptr));
    const qint64 empty = QFileInfo(libraryPath()).size();
    const auto sized = [&](qint64 bytes) {
        ShaderLibraryItem i = big;
        i.source = QString(int(bytes - empty), QLatin1Char('x'));
        return i;
    };
    const QString tooLarge = QStringLiteral("past the %1 bytes it is read up to").arg(bound);

    // In this order: each starts from the library the one before left.
    struct Case
    {
        const char* name;
        std::function<bool(QString* error)> write;
        bool written;
    };
    const Case cases[] = {
        {"one byte past the bound", [&](QString* e) { return saveShaderLibraryItem(sized(bound + 1), e); }, false},
        {"a library at the bound", [&](QString* e) { return saveShaderLibraryItem(sized(bound), e); }, true},
        {"another item beside a library at the bound",
         [&](QString* e) { return saveShaderLibraryItem(item("small", "Small"), e); }, false},
        {"the first start's presets beside a library at the bound",
         [&](QString* e) {
             QFile::remove(markerPath());
             seedShaderLibrary();
             *e = tooLarge; // seeding only logs why
             return QFileInfo::exists(markerPath());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = readFile(libraryPath());
        QString error;
        EXPECT_EQ(c.write(&error), c.written) << error.toStdString();
        bool parsed = false;
        const QList<ShaderLibraryItem> items = loadShaderLibrary(&parsed);
        EXPECT_TRUE(parsed);
        ASSERT_EQ(items.size(), 1);
        if (c.written) {
            EXPECT_EQ(QFileInfo(libraryPath()).size(), bound);
            EXPECT_EQ(items.first().source.size(), bound - empty);
        } else {
            EXPECT_TRUE(error.contains(tooLarge)) << error.toStdString();
            EXPECT_EQ(readFile(libraryPath()), before);
        }
    }

    // New at the bound: refused in English, and the editor comes back with
    // what was typed.
    QStringList notices;
    shaderlist::setNoticeHook([&](const QString& text, QWidget*) { notices << text; });
    int opened = 0;
    QString typedAgain;
    shaderlist::setEditHook([&](ShaderLibraryItem& i, QWidget*) {
        if (++opened == 1) {
            i.title = QStringLiteral("Typed");
            i.source = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(0.5); }");
            return true;
        }
        typedAgain = i.source;
        return false; // the user cancels
    });
    EXPECT_FALSE(shaderlist::newShader(nullptr, nullptr));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("The shader library cannot be written:")))
        << notices.first().toStdString();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(typedAgain, QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(0.5); }"));

    // A library past the bound, made elsewhere: the list tells it once.
    {
        QFile f(libraryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_TRUE(f.write("\n"));
    }
    writeFile(markerPath(), QByteArray());
    notices.clear();
    CListWidget list;
    shaderlist::fillList(nullptr, &list);
    shaderlist::fillList(nullptr, &list);
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("cannot be read (the file is %1 bytes, past the %2 bytes")
                                             .arg(bound + 1)
                                             .arg(bound)))
        << notices.first().toStdString();
    shaderlist::setNoticeHook(nullptr);
    shaderlist::setEditHook(nullptr);
    lumensdk::appLanguage() = language;
}
