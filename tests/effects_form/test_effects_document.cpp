// The project's effect document: written in the order the project file
// takes (panel section, queue, schedules, then the sections the main window
// adds), read back to the same state; unknown elements are skipped and the
// rest is read; a missing or broken section costs no other section its
// contents; a failed save leaves the old file.

#include "CSliderSpinbox.h"
#include "CTabWidget.h"
#include "EffectScheduleListWidget.h"
#include "EffectsAudioSettings.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "LogCapture.h"
#include "SaveLeftovers.h"
#include "SaverSetting.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "ReadCuts.h"
#include "XmlTokenBounds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QThread>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace form_test;
using engine_test::FakeEffect;

namespace {

QString projectDir()
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/projects");
    QDir().mkpath(dir);
    return dir;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The element names of a document in document order, indented by depth;
// the insides of RItem elements (each effect's own settings) are left out.
QStringList skeleton(const QByteArray& xml)
{
    QStringList out;
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            out << QString(depth * 2, QLatin1Char(' ')) + r.name().toString();
            if (r.name() == QLatin1String("RItem")) {
                r.skipCurrentElement();
                continue;
            }
            ++depth;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    return out;
}

// The panel, the queue grid and the schedule the main window would hold.
struct Owners
{
    Owners()
    {
        panel = std::make_unique<Effectsform>();
        g_effectsform() = panel.get();
        g_effectSendManager()->setRunStata(0);
        grid = std::make_unique<CTabWidget>();
        g_effectQueueTable() = grid.get();
        panel->setQueueTable(grid.get());
        schedule = std::make_unique<EffectScheduleListWidget>();
        schedule->setQueueTable(grid.get());
    }
    ~Owners()
    {
        schedule.reset();
        g_effectQueueTable() = nullptr;
        grid.reset();
        g_effectsform() = nullptr;
        panel.reset();
    }
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<CTabWidget> grid;
    std::unique_ptr<EffectScheduleListWidget> schedule;
};

class EffectDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine_test::registerFakePlugins();
        setEffectsAudioSettings(&audio);
        rig = std::make_unique<LayoutRig>(8, 4, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 2}, {2, 1, 1, 1, 4, 2}});
        setGlobalOutputBrightness(255);
    }
    void TearDown() override
    {
        setEffectsAudioSettings(nullptr);
        setGlobalOutputBrightness(255);
        rig.reset();
    }

    // Gives the owners the state the golden document holds.
    void fill(Owners& o)
    {
        audio.setOutputVolume(73);
        audio.setOutputMuted(true);
        audio.setInputGain(40);
        audio.setInputMuted(false);
        audio.setAgcEnabled(true);
        o.panel->setGlobalBrightness(200);

        MapRender* stack = o.panel->ensureDefaultRender();
        ASSERT_TRUE(stack->AddRender(new FakeEffect(3, 0xFF102030u)));
        ASSERT_TRUE(stack->AddRender(new FakeEffect(5, 0xFF405060u)));
        stack->setLayerLinked(1, true);

        IQueueStack* cell = o.grid->model()->ensureStack(21, QStringLiteral("Cell B"), QPixmap());
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->mapRender()->AddRender(new FakeEffect(5, 0xFF0000FFu)));
        o.grid->model()->playIndex(21, 7, false); // sets the play time
        o.grid->model()->stopPlayback();

        o.schedule->model()->addRow();
    }

    EffectsAudioMemory audio;
    std::unique_ptr<LayoutRig> rig;
};

} // namespace

TEST_F(EffectDocument, GoldenDocumentIsWrittenInTheProjectOrderAndReadsBackToTheSameState)
{
    const QString path = projectDir() + QStringLiteral("/golden.LW");
    QByteArray written;
    {
        Owners o;
        fill(o);
        QString error;
        QXmlStreamWriter* w = SaverSetting::SaveProperty(path, false, &error);
        ASSERT_NE(w, nullptr) << error.toStdString();
        EXPECT_EQ(SaverSetting::currentWriter(), w);
        w->writeEmptyElement(QStringLiteral("Layout_Property")); // the main window's sections follow
        ASSERT_TRUE(SaverSetting::CloseProperty(&error)) << error.toStdString();
        EXPECT_EQ(SaverSetting::currentWriter(), nullptr);
        written = readFile(path);
    }

    const QStringList expected = {
        "Effect",
        "  EffectForm",
        "    AudioOutputVolume",
        "    AudioOutputMuted",
        "    AudioInputGain",
        "    AudioInputMuted",
        "    AudioAgcEnabled",
        "    GlobalBrightness",
        "    MRender",
        "      RItem",
        "      RItem",
        "  CTableItems",
        "    MRender",
        "      RItem",
        "      TabProp",
        "        OnOff",
        "        Title",
        "        PTime",
        "  EffectSchedules",
        "    Rows",
        "  Layout_Property",
    };
    EXPECT_EQ(skeleton(written), expected) << written.toStdString();
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n    <EffectForm>\n"
                                   "        <AudioOutputVolume>73</AudioOutputVolume>\n"
                                   "        <AudioOutputMuted>1</AudioOutputMuted>\n"
                                   "        <AudioInputGain>40</AudioInputGain>\n"
                                   "        <AudioInputMuted>0</AudioInputMuted>\n"
                                   "        <AudioAgcEnabled>1</AudioAgcEnabled>\n"
                                   "        <GlobalBrightness>200</GlobalBrightness>\n"
                                   "        <MRender Num=\"2\" Link=\"0,1\">\n"))
        << written.toStdString();

    // A fresh program state reads it back.
    audio = EffectsAudioMemory();
    setGlobalOutputBrightness(255);
    Owners o;
    QStringList notices;
    QString error;
    ASSERT_TRUE(SaverSetting::ReadProperty(path, &notices, &error)) << error.toStdString();
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_EQ(audio.outputVolume(), 73);
    EXPECT_TRUE(audio.outputMuted());
    EXPECT_EQ(audio.inputGain(), 40);
    EXPECT_FALSE(audio.inputMuted());
    EXPECT_TRUE(audio.agcEnabled());
    EXPECT_EQ(o.panel->globalBrightness(), 200);
    EXPECT_EQ(o.panel->globalBrightnessControl()->val(), 200.0);

    MapRender* stack = o.panel->MAP_REND;
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->layerCount(), 2);
    EXPECT_EQ(stack->layerAt(0)->getRType(), 3);
    EXPECT_EQ(static_cast<FakeEffect*>(stack->layerAt(0))->colour(), 0xFF102030u);
    EXPECT_EQ(stack->layerAt(1)->getRType(), 5);
    EXPECT_FALSE(stack->isLayerLinked(0));
    EXPECT_TRUE(stack->isLayerLinked(1));

    const QueueCell* cell = o.grid->model()->cellAt(21);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->stack, nullptr);
    EXPECT_EQ(cell->title, QStringLiteral("Cell B"));
    EXPECT_EQ(cell->playTime, 7);
    EXPECT_EQ(cell->stack->layerCount(), 1);
    EXPECT_EQ(o.schedule->model()->rowCount(), 1);

    // Written again, the document is the same.
    const QString again = projectDir() + QStringLiteral("/again.LW");
    ASSERT_NE(SaverSetting::SaveProperty(again, false), nullptr);
    SaverSetting::currentWriter()->writeEmptyElement(QStringLiteral("Layout_Property"));
    ASSERT_TRUE(SaverSetting::CloseProperty());
    EXPECT_EQ(readFile(again), written);
}

// A read replaces the open effect document whole: a section the file leaves
// out or holds empty is what a new project holds, never what was open. A
// file that holds no effect document changes nothing.
TEST_F(EffectDocument, AReadLeavesNothingOfTheDocumentBefore)
{
    const QString path = projectDir() + QStringLiteral("/replaces.LW");
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"NoSections", "<?xml version=\"1.0\"?>\n<Effect/>\n", true},
        {"EmptySections",
         "<?xml version=\"1.0\"?>\n<Effect><EffectForm/><CTableItems/><EffectSchedules><Rows>[]</Rows>"
         "</EffectSchedules></Effect>\n",
         true},
        {"UnreadableRows",
         "<?xml version=\"1.0\"?>\n<Effect><EffectSchedules><Rows>not json</Rows></EffectSchedules></Effect>\n", true},
        {"NoEffectDocument", "<?xml version=\"1.0\"?>\n<Layout_Property/>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        audio = EffectsAudioMemory();
        Owners o;
        fill(o);
        ASSERT_TRUE(writeFile(path, c.bytes));
        QStringList notices;
        QString error;
        EXPECT_EQ(SaverSetting::ReadProperty(path, &notices, &error), c.read) << error.toStdString();
        const EffectsAudioMemory fresh;
        if (!c.read) {
            EXPECT_EQ(audio.outputVolume(), 73);
            EXPECT_EQ(o.panel->globalBrightness(), 200);
            EXPECT_EQ(o.panel->MAP_REND->layerCount(), 2);
            EXPECT_TRUE(o.grid->model()->cellAt(21)->active);
            EXPECT_EQ(o.schedule->model()->rowCount(), 1);
            continue;
        }
        EXPECT_EQ(audio.outputVolume(), fresh.outputVolume());
        EXPECT_EQ(audio.outputMuted(), fresh.outputMuted());
        EXPECT_EQ(audio.inputGain(), fresh.inputGain());
        EXPECT_EQ(audio.agcEnabled(), fresh.agcEnabled());
        EXPECT_EQ(o.panel->globalBrightness(), 255);
        EXPECT_EQ(o.panel->globalBrightnessControl()->val(), 255.0);
        EXPECT_EQ(o.panel->MAP_REND->layerCount(), 0);
        const QueueCell* cell = o.grid->model()->cellAt(21);
        EXPECT_FALSE(cell->active);
        EXPECT_EQ(cell->stack, nullptr);
        EXPECT_EQ(cell->title, QueueCell().title);
        EXPECT_EQ(cell->playTime, QueueCell().playTime);
        EXPECT_EQ(o.grid->model()->playableCount(), 0);
        EXPECT_EQ(o.schedule->model()->rowCount(), 0);
    }
}

TEST_F(EffectDocument, UnknownElementsAreSkippedAndTheRestIsRead)
{
    const QString path = projectDir() + QStringLiteral("/unknown.LW");
    // No queue section at all, an unknown section before the panel's, and
    // unknown elements inside it; the schedule comes last.
    QByteArray schedule;
    {
        Owners o;
        o.schedule->model()->addRow();
        o.schedule->model()->addRow();
        QXmlStreamWriter w(&schedule);
        o.schedule->WriteInProp(&w);
    }
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n"
                           "  <FromAFutureVersion a=\"1\"><EffectForm><AudioInputGain>5</AudioInputGain></EffectForm>"
                           "</FromAFutureVersion>\n"
                           "  <EffectForm>\n"
                           "    <AudioOutputVolume>12</AudioOutputVolume>\n"
                           "    <Mystery><AudioInputGain>9</AudioInputGain></Mystery>\n"
                           "    <AudioInputGain>33</AudioInputGain>\n"
                           "    <MRender Num=\"1\" Link=\"0\"><RItem RType=\"3\"/><Extra/></MRender>\n"
                           "    <GlobalBrightness>17</GlobalBrightness>\n"
                           "  </EffectForm>\n"
                           + schedule + "\n</Effect>\n";
    ASSERT_TRUE(writeFile(path, doc));

    Owners o;
    QStringList notices;
    QString error;
    EXPECT_TRUE(SaverSetting::ReadProperty(path, &notices, &error)) << error.toStdString();
    EXPECT_EQ(audio.outputVolume(), 12);
    EXPECT_EQ(audio.inputGain(), 33) << "neither the unknown section nor the unknown element was read as ours";
    EXPECT_EQ(o.panel->globalBrightness(), 17);
    ASSERT_NE(o.panel->MAP_REND, nullptr);
    EXPECT_EQ(o.panel->MAP_REND->layerCount(), 1);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("Mystery")));
    EXPECT_EQ(o.schedule->model()->rowCount(), 2) << "a missing queue section costs the schedule nothing";
    EXPECT_EQ(o.grid->model()->playableCount(), 0);
}

// Every kind of token longer than the bound is cut at it before an XML
// reader sees it (here a bound of 8 characters): an entity or a character
// is never split, an end tag's name is cut as its start tag's, so the
// document stays well formed. An owner's element hands its text over
// whole; a document with nothing to cut comes back as it was.
TEST(XmlTokenBounds, EveryTokenPastTheBoundIsCutAndTheDocumentStaysWellFormed)
{
    const QVector<xmltokens::OwnedText> owned{
        {"Owner", "List", [](const QByteArray& text) { return "<" + text.left(3) + "&>"; }}};
    const struct
    {
        const char* name;
        QByteArray doc;
        QByteArray bounded; // empty: as it was
        int cut;
    } cases[] = {
        {"nothing past the bound", "<a b=\"12345678\">12345678<!--12345678--></a>", "", 0},
        {"an attribute value", "<a b=\"123456789\"/>", "<a b=\"12345678\"/>", 1},
        {"a text", "<a>123456789abc</a>", "<a>12345678</a>", 1},
        {"an element name, start and end", "<abcdefghij x=\"1\">t</abcdefghij>", "<abcdefgh x=\"1\">t</abcdefgh>", 2},
        {"an attribute name", "<a abcdefghij=\"1\"/>", "<a abcdefgh=\"1\"/>", 1},
        {"a comment, CDATA and an instruction",
            "<a><!--123456789--><![CDATA[123456789]]><?pi 123456789?></a>",
            "<a><!--12345678--><![CDATA[12345678]]><?pi 12345?></a>", 3},
        {"entities count as one character", "<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;c9</a>",
            "<a>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;c</a>", 1},
        {"a character is never split", "<a>1234567\xC3\xA9\xC3\xA9</a>", "<a>1234567\xC3\xA9</a>", 1},
        {"an owner's text is handed over whole", "<Owner><List>1&amp;2345678901</List></Owner>",
            "<Owner><List>&lt;1&amp;2&amp;&gt;</List></Owner>", 0},
        {"another element's text is cut", "<Other><List>1234567890</List></Other>",
            "<Other><List>12345678</List></Other>", 1},
        {"a text beside a child is no owner's whole text", "<Owner><List>1234567890<b/></List></Owner>",
            "<Owner><List>12345678<b/></List></Owner>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xmltokens::Result result;
        const QByteArray out = xmltokens::bound(c.doc, 8, owned, &result);
        EXPECT_EQ(out, c.bounded.isEmpty() ? c.doc : c.bounded);
        EXPECT_EQ(result.cut, c.cut);
        if (c.bounded.isEmpty()) {
            EXPECT_EQ(out.constData(), c.doc.constData()) << "not copied";
        }
        QXmlStreamReader reader(out);
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }
}

// A UTF-8 document ends before its first byte that is no UTF-8 (an XML
// reader refuses the whole buffer, or 8 KiB around it, so what comes before
// would be lost): the line, the root's child it lies in and the children
// after it are told. A document declared in another encoding is left to
// the reader; another reader's list is passed over, not counted as cut.
TEST(XmlTokenBounds, ADocumentEndsBeforeItsFirstByteThatIsNoUtf8)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<A/>\n<B>\n<I n=\"ab";
    const struct
    {
        const char* name;
        QByteArray doc;
        QByteArray bounded; // empty: as it was
        qint64 line;
        QByteArray in;
        QList<QByteArray> after;
    } cases[] = {
        {"a name in a section", head + "\xff\"/>\n</B>\n<C/>\n<D><E/></D>\n</Effect>", head, 5, "B", {"C", "D"}},
        {"an overlong form", "<E a=\"\xc0\x80\"/>", "<E a=\"", 1, "", {}},
        {"a surrogate", "<E a=\"\xed\xa0\x80\"/>", "<E a=\"", 1, "", {}},
        {"a sequence cut short", "<E a=\"x\xe2\x82", "<E a=\"x", 1, "", {}},
        {"four bytes of one character", "<E a=\"\xf0\x9f\x8c\x9f\"/>", "", 0, "", {}},
        {"another encoding declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><E a=\"\xe9\"/>", "", 0, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xmltokens::Result result;
        const QByteArray out = xmltokens::bound(c.doc, xmltokens::kMaxTokenChars, {}, &result);
        EXPECT_EQ(out, c.bounded.isEmpty() ? c.doc : c.bounded);
        EXPECT_EQ(result.damagedLine, c.line);
        EXPECT_EQ(result.damagedIn, c.in);
        EXPECT_EQ(result.after, c.after);
    }
    xmltokens::Result result;
    const QByteArray out = xmltokens::bound(
        "<Effect><EffectSchedules><Rows>[{&quot;a&quot;:1}]</Rows></EffectSchedules></Effect>", 8,
        {xmltokens::passedOver("EffectSchedules", "Rows")}, &result);
    EXPECT_EQ(out, QByteArray("<Effect><EffectSchedules><Rows></Rows></EffectSchedules></Effect>").replace(
                       "EffectSchedules", "EffectSc"));
    EXPECT_EQ(result.owned, 1);
    EXPECT_EQ(result.cut, 2); // the section's name, start and end, past 8 characters
}

// A token of megabytes in the project (an unknown element's text) is cut
// where any reader would refuse it, before a reader builds it; a name past
// what QXmlStreamReader takes (which would end the document there) is cut
// to an element the reader skips alone. Each cut is told once and counts
// as read in part, and the rest of the document is read.
TEST_F(EffectDocument, AHugeTokenIsCutBeforeAnyReaderBuildsIt)
{
    const QString path = projectDir() + QStringLiteral("/huge-token.LW");
    const QByteArray doc = "<?xml version=\"1.0\"?>\n<Effect><EffectForm>\n"
                           "<Note>" + QByteArray(xmltokens::kMaxTokenChars + 1000, 'h') + "</Note>\n"
                           "<" + QByteArray(100000, 'n') + " " + QByteArray(5000, 'a') + "=\"1\"/>\n"
                           "<GlobalBrightness>17</GlobalBrightness>\n"
                           "</EffectForm></Effect>\n";
    ASSERT_TRUE(writeFile(path, doc));
    Owners o;
    QStringList notices;
    QString error;
    const quint64 cuts = lumensdk::readCutCount();
    EXPECT_TRUE(SaverSetting::ReadProperty(path, &notices, &error)) << error.toStdString();
    EXPECT_EQ(o.panel->globalBrightness(), 17);
    EXPECT_GT(lumensdk::readCutCount(), cuts);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.filter(QString::number(xmltokens::kMaxTokenChars + 1000)).size(), 1)
        << notices.join('\n').toStdString();
}

TEST_F(EffectDocument, ABrokenDocumentKeepsTheSectionsBeforeTheBreak)
{
    const QString path = projectDir() + QStringLiteral("/broken.LW");
    const QByteArray doc = "<?xml version=\"1.0\"?>\n<Effect>\n"
                           "  <EffectForm><AudioOutputVolume>55</AudioOutputVolume></EffectForm>\n"
                           "  <CTableItems></CTableItems>\n"
                           "  <EffectSchedules><Rows>{\"schedules\": [</Rows>\n"
                           "  <Oops>\n";
    ASSERT_TRUE(writeFile(path, doc));
    Owners o;
    QStringList notices;
    QString error;
    EXPECT_FALSE(SaverSetting::ReadProperty(path, &notices, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(audio.outputVolume(), 55);
    EXPECT_FALSE(notices.isEmpty());

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const Case refused[] = {
        {"no root", "<?xml version=\"1.0\"?>\n<Layout_Property/>\n"},
        {"not XML", "this is no project"},
    };
    for (const Case& c : refused) {
        ASSERT_TRUE(writeFile(path, c.bytes));
        error.clear();
        EXPECT_FALSE(SaverSetting::ReadProperty(path, nullptr, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    EXPECT_FALSE(SaverSetting::ReadProperty(projectDir() + QStringLiteral("/missing.LW"), nullptr, &error));
}

TEST_F(EffectDocument, AFailedOrDroppedSaveLeavesTheOldFile)
{
    Owners o;
    const QString path = projectDir() + QStringLiteral("/kept.LW");
    ASSERT_TRUE(writeFile(path, "old project"));

    QString error;
    ASSERT_NE(SaverSetting::SaveProperty(path, false, &error), nullptr);
    SaverSetting::DiscardProperty();
    EXPECT_EQ(readFile(path), QByteArray("old project"));
    EXPECT_FALSE(SaverSetting::CloseProperty(&error)) << "nothing is open any more";

    EXPECT_EQ(SaverSetting::SaveProperty(projectDir() + QStringLiteral("/no/such/dir/p.LW"), false, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());

    // close == true: the whole document at once.
    ASSERT_NE(SaverSetting::SaveProperty(path, true, &error), nullptr);
    EXPECT_EQ(SaverSetting::currentWriter(), nullptr);
    const QByteArray whole = readFile(path);
    EXPECT_TRUE(whole.trimmed().endsWith("</Effect>")) << whole.toStdString();
    EXPECT_TRUE(whole.contains("<EffectForm>"));
}

// A save onto a full disk names the system's reason, for a document that
// fits in one block as for a large one the disk takes only in part, and
// leaves the old file and nothing else.
TEST_F(EffectDocument, ASaveOntoAFullDiskSaysWhy)
{
    testing_env::SmallDisk disk(projectDir() + QStringLiteral("/small-disk"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    Owners o;
    fill(o);
    const QString path = disk.path() + QStringLiteral("/show.LW");
    ASSERT_TRUE(writeFile(path, "old project"));

    struct Case
    {
        const char* name;
        bool fillFirst;  // nothing free at all
        int extraBytes;  // written after the effect document, as the layout does
    };
    const Case cases[] = {{"small document, full disk", true, 0}, {"large document", false, 1024 * 1024}};
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fillFirst) {
            ASSERT_TRUE(disk.fill());
        }
        QString error;
        QXmlStreamWriter* w = SaverSetting::SaveProperty(path, false, &error);
        ASSERT_NE(w, nullptr) << error.toStdString();
        const QString row(500, QLatin1Char('x'));
        for (int written = 0; written < c.extraBytes; written += row.size())
            w->writeTextElement(QStringLiteral("Row"), row);
        EXPECT_FALSE(SaverSetting::CloseProperty(&error));
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Unknown error"))) << error.toStdString();
        EXPECT_EQ(readFile(path), QByteArray("old project"));
        disk.unfill();
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("show.LW")});
    }
}

// A save killed between writing a named temporary and renaming it leaves
// that temporary and its note; the next save removes the noted file while it
// is still the same file, and nothing else: the user's copies named like a
// temporary stay, whatever notes the settings hold.
TEST_F(EffectDocument, TheNextSaveRemovesOnlyTheTemporaryAKilledSaveNoted)
{
    Owners o;
    const QString dir = projectDir() + QStringLiteral("/leftovers");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/show.LW");
    ASSERT_NE(SaverSetting::SaveProperty(path, true), nullptr);
    EXPECT_TRUE(saveleftovers::unfinished(path).isEmpty()) << "an ended save keeps no note";
    const QByteArray document = readFile(path);
    auto at = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    auto identity = [&](const QString& file) {
        struct stat st;
        saveleftovers::Temporary t;
        if (::lstat(QFile::encodeName(file).constData(), &st) == 0)
            t = {file, quint64(st.st_dev), quint64(st.st_ino)};
        return t;
    };

    // Stale notes: killed saves whose temporaries are gone; the user then
    // copied the project to those very names (new files, other inodes).
    const char* copies[] = {"show.LW.backup", "show.LW.251215", "show.LW.v2copy", "show.LW.Ab12Cd"};
    for (const char* name : copies) {
        const QString gone = at(name) + QStringLiteral(".gone");
        ASSERT_TRUE(writeFile(gone, document));
        saveleftovers::Temporary note = identity(gone);
        note.path = at(name);
        saveleftovers::beginSave(path, note);
        ASSERT_TRUE(QFile::copy(path, at(name))); // while the noted inode is still taken
        ASSERT_TRUE(QFile::remove(gone));
    }
    // A noted temporary another file was later put in place of.
    ASSERT_TRUE(writeFile(at("show.LW.Qw34Er"), document));
    saveleftovers::beginSave(path, identity(at("show.LW.Qw34Er")));
    ASSERT_TRUE(writeFile(at("replacement"), "another process's file"));
    ASSERT_EQ(::rename(QFile::encodeName(at("replacement")).constData(), QFile::encodeName(at("show.LW.Qw34Er")).constData()), 0);
    // A second name the user gave the noted temporary, and a link put at a
    // noted path.
    ASSERT_TRUE(writeFile(at("show.LW.Hd78Hd"), document));
    saveleftovers::beginSave(path, identity(at("show.LW.Hd78Hd")));
    ASSERT_EQ(::link(QFile::encodeName(at("show.LW.Hd78Hd")).constData(), QFile::encodeName(at("kept-copy.LW")).constData()), 0);
    ASSERT_TRUE(writeFile(at("show.LW.Lk12Lk"), document));
    saveleftovers::Temporary linked = identity(at("show.LW.Lk12Lk"));
    ASSERT_TRUE(QFile::rename(at("show.LW.Lk12Lk"), at("show.LW.target")));
    ASSERT_TRUE(QFile::link(at("show.LW.target"), at("show.LW.Lk12Lk")));
    saveleftovers::Temporary byTarget = identity(at("show.LW.target"));
    linked.device = byTarget.device;
    linked.inode = byTarget.inode;
    saveleftovers::beginSave(path, linked);
    // The one real leftover: still the very file the killed save noted.
    ASSERT_TRUE(writeFile(at("show.LW.Zx56Cv"), document));
    saveleftovers::beginSave(path, identity(at("show.LW.Zx56Cv")));
    // Another project's noted leftover waits for that project's save.
    ASSERT_TRUE(writeFile(at("other.LW.Ab12Cd"), document));
    saveleftovers::beginSave(at("other.LW"), identity(at("other.LW.Ab12Cd")));

    ASSERT_NE(SaverSetting::SaveProperty(path, true), nullptr);
    QStringList kept = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"kept-copy.LW", "other.LW.Ab12Cd", "show.LW", "show.LW.251215", "show.LW.Ab12Cd",
                                 "show.LW.Hd78Hd", "show.LW.Lk12Lk", "show.LW.Qw34Er", "show.LW.backup",
                                 "show.LW.target", "show.LW.v2copy"}));
    for (const char* name : copies)
        EXPECT_EQ(readFile(at(name)), document) << name;
    EXPECT_EQ(readFile(at("show.LW.Qw34Er")), QByteArray("another process's file"));
    EXPECT_TRUE(saveleftovers::unfinished(path).isEmpty()) << "the notes are settled, not tried again";
    EXPECT_EQ(saveleftovers::unfinished(at("other.LW")).size(), 1);

    // A temporary the writer knows nothing of (no name, no identity) is
    // not noted: nothing could be found again.
    saveleftovers::beginSave(path, saveleftovers::Temporary{});
    EXPECT_TRUE(saveleftovers::unfinished(path).isEmpty());
}

namespace {

qint64 noBirthTime(const QByteArray&)
{
    return 0;
}

} // namespace

// Where the file system keeps no birth time, a user's file can get the
// inode a killed save's temporary had, and cp -p carries size, time and
// content: the clean-up removes only the file at exactly the noted name
// whose size and change time (which no copy can set) are the noted ones,
// and leaves (and logs) whatever it cannot prove. Over a real such file
// system (ext4 with 128-byte inodes) and over one whose birth times are
// hidden.
TEST_F(EffectDocument, WithoutBirthTimesOnlyAProvenLeftoverIsRemoved)
{
    Owners o;
    struct FileSystem
    {
        const char* name;
        bool loopMounted;
    };
    const FileSystem systems[] = {{"birth times hidden", false}, {"ext4 with 128-byte inodes", true}};
    for (const FileSystem& system : systems) {
        SCOPED_TRACE(system.name);
        const QString base = projectDir() + QStringLiteral("/no-birth-") + QString::number(system.loopMounted);
        std::unique_ptr<testing_env::NoBirthTimeDisk> disk;
        QString dir = base;
        if (system.loopMounted) {
            disk = std::make_unique<testing_env::NoBirthTimeDisk>(base);
            if (!disk->ok()) {
                std::printf("[  SKIPPED ] %s: %s\n", system.name, qPrintable(disk->why()));
                continue;
            }
        } else {
            QDir().mkpath(dir);
            saveleftovers::setBirthReaderForTests(&noBirthTime);
        }
        struct RestoreReader
        {
            ~RestoreReader() { saveleftovers::setBirthReaderForTests(nullptr); }
        } restore;
        auto at = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
        const QString path = at("show.LW");
        ASSERT_NE(SaverSetting::SaveProperty(path, true), nullptr);
        const QByteArray document = readFile(path);
        // What the note of a killed save says of its whole temporary; a
        // stubbed inode plays the freed one a later file got.
        auto wholeNote = [&](const QString& file, const QByteArray& content) {
            struct stat st;
            saveleftovers::Temporary t;
            if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
                return t;
            t.device = quint64(st.st_dev);
            t.inode = quint64(st.st_ino);
            t.size = content.size();
            t.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
            t.digest = saveleftovers::digestOf(file);
            return t;
        };
        auto wholeNoteOf = [&](const QString& file) { return wholeNote(file, readFile(file)); };
        // What the writer notes of its temporary once it is named for the
        // rename: the name, and the change time after the last change.
        auto landedNoteOf = [&](const QString& file) {
            saveleftovers::Temporary t = wholeNoteOf(file);
            struct stat st;
            if (::lstat(QFile::encodeName(file).constData(), &st) == 0)
                t.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
            t.generation = saveleftovers::generationOf(file);
            t.path = file;
            return t;
        };
        // A new second on the file system's clock: where times keep whole
        // seconds (small ext4 inodes), what the user does after a restart
        // happens at a later time. (That clock lags the wall clock a little.)
        auto nextSecond = [&] {
            if (!system.loopMounted)
                return;
            const qint64 second = QDateTime::currentSecsSinceEpoch();
            while (QDateTime::currentSecsSinceEpoch() == second)
                QThread::msleep(20);
            QThread::msleep(100);
        };

        struct Case
        {
            const char* file; // what is at the name after the kill
            const char* why;
            bool removed;
            bool wholeSecondsOnly = false; // needs times without a fraction of a second
        };
        const Case cases[] = {
            {"show.LW.backup", "the user's copy of the project got the killed save's inode (same bytes)", false},
            {"show.LW.before", "a user's file with the inode, the note made before its content", false},
            {"show.LW.251216", "a user's file with the inode, other content of the same size", false},
            {"show.LW.Wr56Ty", "a named temporary killed while written: nothing to prove it by", false},
            {"show.LW.saving-1-1", "a cp -p copy at the noted name on the freed inode (size, time, bytes alike)", false},
            {"show.LW.Ab12Cd", "a user's file with another suffix, with the noted inode, size and change time", false},
            {"show.LW.saving-1-3", "a file at the noted name changed after the note (its change time moved)", false},
            {"show.LW.saving-1-4", "a link at the noted name to a file with the noted identity", false},
            {"show.LW.saving-1-5", "a second name given to the noted temporary", false},
            {"show.LW.saving-1-6", "a FIFO at the noted name", false},
            {"show.LW.saving-1-7", "the killed save's own temporary, at its noted name as noted", true},
            {"show.LW.saving-1-8", "a cp -p copy at the noted name within the noted second on the freed inode (size, "
                                   "change time and bytes alike, another generation)", false, true},
            {"show.LW.saving-1-9", "within the noted second, the same size, other bytes, no generation noted", false, true},
            {"show.LW.saving-1-10", "the killed save's own temporary, no generation noted, its bytes as noted", true, true},
        };
        testing_env::LogCapture log;
        for (const Case& c : cases) {
            if (c.wholeSecondsOnly && !system.loopMounted)
                continue;
            const QString file = at(c.file);
            const QByteArray name = QFile::encodeName(file);
            if (QLatin1String(c.file) == QLatin1String("show.LW.backup")
                || QLatin1String(c.file) == QLatin1String("show.LW.saving-1-1")) {
                // The killed save wrote these very bytes, then its
                // temporary went; the user's copy (cp -p: content and
                // modification time) took the number after the restart.
                const QString killed = at("killed-temporary");
                ASSERT_TRUE(writeFile(killed, document));
                saveleftovers::Temporary note = landedNoteOf(killed);
                if (QLatin1String(c.file) == QLatin1String("show.LW.backup"))
                    note = wholeNoteOf(killed); // a note without the change time
                else
                    note.path = file;
                struct stat killedStat;
                ASSERT_EQ(::lstat(QFile::encodeName(killed).constData(), &killedStat), 0);
                ASSERT_TRUE(QFile::remove(killed));
                nextSecond();
                ASSERT_TRUE(QFile::copy(path, file));
                const struct timespec times[2] = {killedStat.st_atim, killedStat.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
                const saveleftovers::Temporary copy = wholeNoteOf(file);
                ASSERT_EQ(copy.digest, note.digest);
                ASSERT_EQ(copy.modifiedNs, note.modifiedNs);
                note.device = copy.device;
                note.inode = copy.inode;
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.Ab12Cd")) {
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::Temporary note = landedNoteOf(file);
                note.path = at("show.LW.saving-1-2");
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-3")) {
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::beginSave(path, landedNoteOf(file));
                nextSecond();
                ASSERT_EQ(::chmod(name.constData(), 0644), 0);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-4")) {
                ASSERT_TRUE(writeFile(at("linked-file"), document));
                saveleftovers::Temporary note = landedNoteOf(at("linked-file"));
                note.path = file;
                ASSERT_EQ(::symlink("linked-file", name.constData()), 0);
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-5")) {
                ASSERT_TRUE(writeFile(file, document));
                ASSERT_EQ(::link(name.constData(), QFile::encodeName(at("second-name")).constData()), 0);
                saveleftovers::beginSave(path, landedNoteOf(file));
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-6")) {
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
                struct stat st;
                ASSERT_EQ(::lstat(name.constData(), &st), 0);
                saveleftovers::Temporary note(file, quint64(st.st_dev), quint64(st.st_ino));
                note.size = 0;
                note.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-8")
                       || QLatin1String(c.file) == QLatin1String("show.LW.saving-1-9")) {
                // The killed save's temporary at the noted name; within the
                // same second the user removes it and cp -p's the project
                // to that name: the copy gets the freed inode and, with
                // whole-second times, the noted change time.
                const bool sameBytes = QLatin1String(c.file) == QLatin1String("show.LW.saving-1-8");
                QByteArray written = document;
                if (!sameBytes)
                    written[written.size() / 2] = written[written.size() / 2] == 'x' ? 'y' : 'x';
                ASSERT_TRUE(writeFile(file, written));
                saveleftovers::Temporary note = landedNoteOf(file);
                if (sameBytes)
                    ASSERT_GE(note.generation, 0) << "ext4 gives each inode a generation";
                else
                    note.generation = -1; // as where the file system gives none
                struct stat killedStat;
                ASSERT_EQ(::lstat(name.constData(), &killedStat), 0);
                ASSERT_TRUE(QFile::remove(file));
                ASSERT_TRUE(QFile::copy(path, file));
                const struct timespec times[2] = {killedStat.st_atim, killedStat.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
                struct stat copyStat;
                ASSERT_EQ(::lstat(name.constData(), &copyStat), 0);
                ASSERT_EQ(copyStat.st_ctim.tv_nsec, 0) << "whole-second times";
                ASSERT_EQ(qint64(copyStat.st_size), note.size);
                note.device = quint64(copyStat.st_dev);
                note.inode = quint64(copyStat.st_ino);
                note.changedNs = qint64(copyStat.st_ctim.tv_sec) * 1000000000LL; // the same second
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-10")) {
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::Temporary note = landedNoteOf(file);
                note.generation = -1;
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.saving-1-7")) {
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::beginSave(path, landedNoteOf(file));
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.before")) {
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::Temporary note = wholeNoteOf(file);
                note.size = -1;
                note.digest.clear();
                note.path = file;
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.251216")) {
                QByteArray other = document;
                other[other.size() / 2] = other[other.size() / 2] == 'x' ? 'y' : 'x';
                ASSERT_TRUE(writeFile(file, document));
                saveleftovers::Temporary note = wholeNoteOf(file);
                ASSERT_TRUE(writeFile(at("other-content"), other));
                note.digest = saveleftovers::digestOf(at("other-content"));
                ASSERT_TRUE(QFile::remove(at("other-content")));
                saveleftovers::beginSave(path, note);
            } else if (QLatin1String(c.file) == QLatin1String("show.LW.Wr56Ty")) {
                ASSERT_TRUE(writeFile(file, document.left(10)));
                saveleftovers::Temporary note = wholeNoteOf(file);
                note.size = -1;
                note.digest.clear();
                note.path = file;
                saveleftovers::beginSave(path, note);
            }
        }
        // The next save settles them.
        ASSERT_NE(SaverSetting::SaveProperty(path, true), nullptr);
        for (const Case& c : cases) {
            if (!c.wholeSecondsOnly || system.loopMounted) {
                EXPECT_EQ(QFileInfo::exists(at(c.file)), !c.removed) << c.file << ": " << c.why;
            }
        }
        if (system.loopMounted) {
            EXPECT_EQ(readFile(at("show.LW.saving-1-8")), document);
        }
        EXPECT_EQ(readFile(at("show.LW.backup")), document);
        EXPECT_EQ(readFile(at("show.LW.saving-1-1")), document);
        EXPECT_TRUE(QFileInfo::exists(at("linked-file")));
        EXPECT_TRUE(QFileInfo::exists(at("second-name")));
        EXPECT_TRUE(saveleftovers::unfinished(path).isEmpty()) << "the notes are settled, not tried again";
        EXPECT_TRUE(log.contains(QStringLiteral("keeps no birth time")));
        EXPECT_TRUE(log.contains(at("show.LW.before"))) << "an unproven file is named in the log";
    }
}
