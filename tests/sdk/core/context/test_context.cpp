// Process-wide context, event bus, UI language and benchmark flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "AppContext.h"
#include "ChooserFolder.h"
#include "SaveFileDialog.h"
#include "FileFilterText.h"
#include "LanguageNotifier.h"
#include "SdkFlags.h"

namespace {

// Captured during static initialisation, before any test can change them.
const int kLanguageAtLoad = lumensdk::appLanguage();
const bool kChineseAtLoad = lumensdk::isChineseLanguage();
const bool kBenchmarkAtLoad = g_previewBenchmarkActive();

// Leaves the process-wide language as each test found it.
class LanguageTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = lumensdk::appLanguage(); }
    void TearDown() override { lumensdk::appLanguage() = m_saved; }

private:
    int m_saved = 1;
};

} // namespace

TEST(LanguageAtLoad, StartsChineseAndBenchmarkOff)
{
    EXPECT_EQ(kLanguageAtLoad, 1);
    EXPECT_TRUE(kChineseAtLoad);
    EXPECT_FALSE(kBenchmarkAtLoad);
}

TEST_F(LanguageTest, SetLanguageStoresAnyValueAndEmitsOnce)
{
    const struct
    {
        int lang;
        bool chinese;
    } cases[] = {
        {2, false}, {1, true}, {0, false}, {3, false}, {-1, false}, {1, true},
    };
    lumensdk::LanguageNotifier* notifier = lumensdk::LanguageNotifier::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        QSignalSpy spy(notifier, &lumensdk::LanguageNotifier::languageChanged);
        notifier->setLanguage(c.lang);
        EXPECT_EQ(lumensdk::appLanguage(), c.lang);
        EXPECT_EQ(lumensdk::isChineseLanguage(), c.chinese);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.lang);
    }
}

TEST_F(LanguageTest, SameValueTwiceEmitsTwice)
{
    lumensdk::LanguageNotifier* notifier = lumensdk::LanguageNotifier::instance();
    notifier->setLanguage(2);
    QSignalSpy spy(notifier, &lumensdk::LanguageNotifier::languageChanged);
    notifier->setLanguage(2);
    notifier->setLanguage(2);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(LanguageTest, AssignmentThroughReferenceIsSilentButImmediate)
{
    lumensdk::LanguageNotifier* notifier = lumensdk::LanguageNotifier::instance();
    notifier->setLanguage(1);
    QSignalSpy spy(notifier, &lumensdk::LanguageNotifier::languageChanged);
    lumensdk::appLanguage() = 2;
    EXPECT_FALSE(lumensdk::isChineseLanguage());
    lumensdk::appLanguage() = 1;
    EXPECT_TRUE(lumensdk::isChineseLanguage());
    EXPECT_EQ(spy.count(), 0);
}

TEST(Singletons, AccessorsAlwaysGiveTheSameObjects)
{
    AppContext* context = appContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(appContext(), context);
    EXPECT_EQ(context->parent(), nullptr);
    ASSERT_NE(context->eventBus(), nullptr);
    EXPECT_EQ(context->eventBus(), appContext()->eventBus());
    EXPECT_EQ(context->eventBus()->parent(), context);

    lumensdk::LanguageNotifier* notifier = lumensdk::LanguageNotifier::instance();
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(lumensdk::LanguageNotifier::instance(), notifier);
    EXPECT_EQ(notifier->parent(), nullptr);
}

TEST(Singletons, OwnContextTakesItsBusAlongWhenDeleted)
{
    QObject owner;
    QPointer<AppContext> context = new AppContext(&owner);
    QPointer<EventBus> bus = context->eventBus();
    EXPECT_EQ(context->parent(), &owner);
    ASSERT_FALSE(bus.isNull());
    delete context.data();
    EXPECT_TRUE(bus.isNull());
}

// Plug-ins may connect to these signals by meta-object index, so the index
// of each signal is part of the contract.
TEST(SignalIndexes, EventBusAndNotifierKeepTheirOrder)
{
    const struct
    {
        const QMetaObject* meta;
        QVector<const char*> signatures;
    } cases[] = {
        {&EventBus::staticMetaObject,
         {"layoutChanged()", "universeMappingChanged()", "deviceEnabledChanged()", "languageChanged(int)",
          "themeChanged(QString)", "projectSaved(QString)", "framePublished()", "pluginInstalled(QString)",
          "pluginCrashed(QString)"}},
        {&lumensdk::LanguageNotifier::staticMetaObject, {"languageChanged(int)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta->className());
        const int own = c.meta->methodCount() - c.meta->methodOffset();
        ASSERT_EQ(own, c.signatures.size());
        for (int i = 0; i < own; ++i) {
            const QMetaMethod method = c.meta->method(c.meta->methodOffset() + i);
            EXPECT_EQ(method.methodType(), QMetaMethod::Signal);
            EXPECT_EQ(method.methodSignature(), QByteArray(c.signatures.at(i)));
        }
    }
}

TEST(BenchmarkFlag, AssignedAndReadThroughTheReference)
{
    std::atomic<bool>& flag = g_previewBenchmarkActive();
    EXPECT_EQ(&flag, &g_previewBenchmarkActive());
    flag = true;
    EXPECT_TRUE(g_previewBenchmarkActive());
    g_previewBenchmarkActive() = false;
    EXPECT_FALSE(flag);
}

// The filters the program's file choosers show: in Chinese every
// description reads in Chinese and every pattern stays as written (the
// patterns list the files and give a saved file its suffix); in English the
// filter is as written. A description the table does not know is kept.
TEST_F(LanguageTest, FileFilterDescriptionsFollowTheLanguagePatternsStay)
{
    const char* const filters[] = {
        "Project (*.LW *.lw)",
        "Project (*.LW)",
        "Schedule List (*.json);;All Files (*.*)",
        "Images (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)",
        "DXF (*.dxf)",
        "MADRIX Color Table (*.xml);;XML (*.xml);;All Files (*)",
        "Videos (*.mp4);;All files (*)",
    };
    auto patterns = [](const QString& filter) {
        QStringList out;
        for (const QString& entry : filter.split(QStringLiteral(";;")))
            out << entry.mid(entry.lastIndexOf(QLatin1Char('(')));
        return out;
    };
    auto descriptions = [](const QString& filter) {
        QStringList out;
        for (const QString& entry : filter.split(QStringLiteral(";;")))
            out << entry.left(entry.lastIndexOf(QLatin1Char('('))).trimmed();
        return out;
    };
    for (const char* raw : filters) {
        const QString filter = QString::fromUtf8(raw);
        SCOPED_TRACE(raw);
        lumensdk::appLanguage() = 1;
        const QString chinese = lumensdk::fileFilterText(filter);
        EXPECT_EQ(patterns(chinese), patterns(filter));
        for (const QString& d : descriptions(chinese)) {
            EXPECT_FALSE(d.isEmpty());
            bool han = false;
            for (QChar c : d)
                han = han || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
            EXPECT_TRUE(han) << "English in Chinese: " << d.toStdString();
        }
        lumensdk::appLanguage() = 2;
        EXPECT_EQ(lumensdk::fileFilterText(filter), filter);
    }
    lumensdk::appLanguage() = 1;
    EXPECT_EQ(lumensdk::fileFilterText(QStringLiteral("Foo (*.foo)")), QStringLiteral("Foo (*.foo)"));
    EXPECT_EQ(lumensdk::fileFilterText(QStringLiteral("Project(*.LW)")), QString::fromUtf8("工程(*.LW)"));
}

// Every save dialog's answer gets its filter's suffix when the name ends in
// none of the filter's: a table over the filters of the program's save
// dialogs (project, take, RGB export, timeline, patch, group control,
// colour table, schedule list), in both languages where they are shown so.
TEST_F(LanguageTest, ASaveDialogsAnswerGetsItsFiltersSuffix)
{
    const QString patch = QStringLiteral("Revudazede Patch (Uncompressed) (*.mpx);;Revudazede Patch (*.mpz)");
    const QString patchZh = QString::fromUtf8("Revudazede 配接（未压缩） (*.mpx);;Revudazede 配接 (*.mpz)");
    const QString colours = QStringLiteral("MADRIX Color Table (*.xml);;XML (*.xml);;All Files (*)");
    const QString schedule = QStringLiteral("Schedule List (*.json);;All Files (*.*)");
    const QString group = QStringLiteral("Group Control (*.gctl.json *.json)");
    const struct
    {
        const char* name;
        QString filter;
        QString selected;
        const char* typed;
        const char* written;
    } cases[] = {
        {"project, bare", QStringLiteral("Project (*.LW)"), {}, "/show/My show", "/show/My show.LW"},
        {"project, its suffix in other case", QStringLiteral("Project (*.LW)"), {}, "/show/a.lw", "/show/a.lw"},
        {"project, a dot of its own", QStringLiteral("Project (*.LW)"), {}, "/show/Show 2024.03", "/show/Show 2024.03.LW"},
        {"project, Chinese", QString::fromUtf8("工程 (*.LW)"), {}, "/show/a", "/show/a.LW"},
        {"take, bare", QStringLiteral("Revudazede Recording (*.lwrec)"), {}, "/r/take1", "/r/take1.lwrec"},
        {"take, with it", QStringLiteral("Revudazede Recording (*.lwrec)"), {}, "/r/take1.lwrec", "/r/take1.lwrec"},
        {"take, ends in a dot", QStringLiteral("Revudazede Recording (*.lwrec)"), {}, "/r/take1.", "/r/take1.lwrec"},
        {"RGB export", QStringLiteral("RGB Files (*.rgb)"), {}, "/r/frames", "/r/frames.rgb"},
        {"timeline", QStringLiteral("madsm (*.madsm)"), {}, "/m/song  two", "/m/song  two.madsm"},
        {"patch, first entry", patch, {}, "/p/a", "/p/a.mpx"},
        {"patch, packed chosen", patch, QStringLiteral("Revudazede Patch (*.mpz)"), "/p/a", "/p/a.mpz"},
        {"patch, packed chosen in Chinese", patchZh, QString::fromUtf8("Revudazede 配接 (*.mpz)"), "/p/a", "/p/a.mpz"},
        {"patch, the other entry's suffix kept", patch, QStringLiteral("Revudazede Patch (*.mpz)"), "/p/a.MPX", "/p/a.MPX"},
        {"patch, a chosen entry told in other case", patch, QStringLiteral("REVUDAZEDE PATCH (*.MPZ)"), "/p/a.xml",
         "/p/a.xml.mpz"},
        {"group control, bare", group, {}, "/g/stage", "/g/stage.gctl.json"},
        {"group control, plain json kept", group, {}, "/g/stage.json", "/g/stage.json"},
        {"group control, half its suffix", group, {}, "/g/stage.gctl", "/g/stage.gctl.gctl.json"},
        {"colour table", colours, {}, "/c/warm", "/c/warm.xml"},
        {"colour table, all files chosen", colours, QStringLiteral("All Files (*)"), "/c/warm", "/c/warm.xml"},
        {"schedule list", schedule, {}, "/s/list", "/s/list.json"},
        {"schedule list, all files chosen", schedule, QStringLiteral("All Files (*.*)"), "/s/list", "/s/list.json"},
        {"cancelled", schedule, {}, "", ""},
        {"a folder", schedule, {}, "/s/", "/s/"},
        {"no suffix in the filter", QStringLiteral("All Files (*)"), {}, "/a/b", "/a/b"},
        {"blanks around the name", QStringLiteral("Project (*.LW)"), {}, "/show/ lead and trail ", "/show/ lead and trail .LW"},
        {"a dotted folder", QStringLiteral("Project (*.LW)"), {}, "/show.LW/name", "/show.LW/name.LW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = lumensdk::withFilterSuffix(QString::fromUtf8(c.typed), c.filter, c.selected);
        EXPECT_EQ(written, QString::fromUtf8(c.written));
        // A second look changes nothing.
        EXPECT_EQ(lumensdk::withFilterSuffix(written, c.filter), written);
    }
}

// A file chooser opens in the user's home folder until a file of its kind
// is picked, then in that file's folder while it is there; a cancelled
// pick changes nothing, and kinds keep their own folders.
TEST(FileChoosers, OpenInTheLastFolderOfTheirKindElseHome)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString layouts = root.path() + QStringLiteral("/layouts");
    const QString shows = root.path() + QStringLiteral("/shows");
    ASSERT_TRUE(QDir().mkpath(layouts));
    ASSERT_TRUE(QDir().mkpath(shows));
    lumensdk::chooserFolders().clear();
    struct Step
    {
        const char* name;
        const char* kind;
        QString picked; // empty: cancelled; "-": nothing picked
        QString removed; // a folder taken away before the next open
        QString layoutStart;
        QString projectStart;
    };
    const QString home = QDir::homePath();
    const Step steps[] = {
        {"nothing picked yet", "layout", QStringLiteral("-"), QString(), home, home},
        {"a layout file", "layout", layouts + QStringLiteral("/hall.rlp"), QString(), layouts, home},
        {"a cancelled pick", "layout", QString(), QString(), layouts, home},
        {"a project elsewhere", "project", shows + QStringLiteral("/show.LW"), QString(), layouts, shows},
        {"a folder picked", "layout", shows, QString(), shows, shows},
        {"a relative path", "project", QStringLiteral("."), QString(), shows, QDir::currentPath()},
        {"the last folder gone", "layout", QStringLiteral("-"), shows, home, QDir::currentPath()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.picked != QStringLiteral("-"))
            lumensdk::rememberChooserFolder(QString::fromLatin1(step.kind), step.picked);
        if (!step.removed.isEmpty()) {
            ASSERT_TRUE(QDir(step.removed).removeRecursively());
        }
        EXPECT_EQ(lumensdk::chooserFolder(QStringLiteral("layout")), step.layoutStart);
        EXPECT_EQ(lumensdk::chooserFolder(QStringLiteral("project")), step.projectStart);
    }
    EXPECT_EQ(lumensdk::chooserStartFolder(QString()), home);
    lumensdk::chooserFolders().clear();
}

// A save chooser proposes its name in its kind's folder; a chooser beside a
// field that shows a path starts at that path's folder while it is there,
// else where its kind starts. The save dialog itself takes a bare name (or
// nothing) in the home folder, not in the working folder, which is the
// program's folder when the program is started from there.
TEST(FileChoosers, NamesGoInTheKindsFolderAndAFieldsFolderIsKept)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = QDir::homePath();
    const QString firmware = root.path() + QStringLiteral("/firmware");
    ASSERT_TRUE(QDir().mkpath(firmware));
    lumensdk::chooserFolders().clear();
    EXPECT_EQ(lumensdk::chooserPath(QStringLiteral("schedule"), QStringLiteral("list.json")),
              QDir(home).filePath(QStringLiteral("list.json")));
    EXPECT_EQ(lumensdk::chooserPath(QStringLiteral("schedule"), QString()), home);
    lumensdk::rememberChooserFolder(QStringLiteral("schedule"), firmware + QStringLiteral("/old.json"));
    EXPECT_EQ(lumensdk::chooserPath(QStringLiteral("schedule"), QStringLiteral("list.json")),
              firmware + QStringLiteral("/list.json"));

    const struct
    {
        const char* name;
        QString field;
        QString starts;
    } fields[] = {
        {"an empty field", QString(), home},
        {"blanks only", QStringLiteral("   "), home},
        {"a relative name", QStringLiteral("new.fwx"), home},
        {"a file in a folder that is there", firmware + QStringLiteral("/new.fwx"), firmware},
        {"in native separators, with blanks", QStringLiteral(" ") + QDir::toNativeSeparators(firmware + QStringLiteral("/a.fwx")),
         firmware},
        {"a folder", firmware, firmware},
        {"a folder that is gone", root.path() + QStringLiteral("/gone/new.fwx"), home},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(lumensdk::chooserFolderFor(QStringLiteral("firmware"), f.field), f.starts);
    }

    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    for (const QString& dir : {QStringLiteral("color_table.xml"), QString()}) {
        SCOPED_TRACE(qPrintable(dir));
        QString opened = QStringLiteral("no dialog");
        QTimer::singleShot(0, [&opened] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        EXPECT_TRUE(lumensdk::getSaveFileName(nullptr, QStringLiteral("Save"), dir, QStringLiteral("XML (*.xml)")).isEmpty());
        EXPECT_EQ(opened, home);
    }
    ASSERT_TRUE(QDir::setCurrent(started));
    lumensdk::chooserFolders().clear();
}
