// The self-test harness's rules and drivers without the program: switches
// and integers from the environment, settle times, the control file, the
// pressure matrix, list selection and sampling, the inspector's parameter
// driver on a panel of known controls, and the remove-all step on a stack
// under a stop request.

#include "BatchAddBenchmark.h"
#include "CListWidget.h"
#include "CSliderSpinbox.h"
#include "EffectSendManager.h"
#include "EffectsAutomationContext.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "LogCapture.h"
#include "MainWindowAutomation.h"
#include "MapRender.h"
#include "PreviewRegressions.h"
#include "SmallDisk.h"
#include "XmlData.h"
#include "effectSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace form_test;

namespace {

// Sets (or with a null value unsets) a variable for one scope.
class EnvScope
{
public:
    EnvScope(const char* name, const char* value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(AutomationEnvironment, SwitchesAreOnOnlyAtExactlyOne)
{
    const struct
    {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {" 1", false}, {"1 ", false}, {"true", false}, {"01", false}, {"", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        EnvScope scope("REVUDAZEDE_AUTOMATION_TEST_SWITCH", c.value);
        EXPECT_EQ(automationSwitchOn("REVUDAZEDE_AUTOMATION_TEST_SWITCH"), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST(AutomationEnvironment, IntegersTakeCPrefixesAndIgnoreText)
{
    const struct
    {
        const char* value;
        bool set;
        qint64 result;
    } cases[] = {{"0x10", true, 16}, {"-5", true, -5}, {"x", false, 0},  {"010", true, 8},
                 {"", false, 0},     {"12", true, 12}, {"3a", false, 0}, {nullptr, false, 0}};
    for (const auto& c : cases) {
        EnvScope scope("REVUDAZEDE_AUTOMATION_TEST_INT", c.value);
        qint64 v = 0;
        EXPECT_EQ(automationEnvInt("REVUDAZEDE_AUTOMATION_TEST_INT", &v), c.set) << (c.value ? c.value : "(unset)");
        if (c.set) {
            EXPECT_EQ(v, c.result) << c.value;
        }
    }
    // Bounds: matrix values below 1 give 1, text gives the default.
    {
        EnvScope scope("REVUDAZEDE_AUTOMATION_TEST_INT", "-3");
        EXPECT_EQ(automationEnvIntBounded("REVUDAZEDE_AUTOMATION_TEST_INT", 12, 1, 100), 1);
    }
    {
        EnvScope scope("REVUDAZEDE_AUTOMATION_TEST_INT", "x");
        EXPECT_EQ(automationEnvIntBounded("REVUDAZEDE_AUTOMATION_TEST_INT", 12, 1, 100), 12);
    }
    {
        EnvScope scope("REVUDAZEDE_AUTOMATION_TEST_INT", "25");
        EXPECT_EQ(automationEnvIntBounded("REVUDAZEDE_AUTOMATION_TEST_INT", 1, 1, 10), 10);
    }
}

TEST(AutomationEnvironment, DefaultsNeverOverrideADriversValue)
{
    EnvScope given("REVUDAZEDE_AUTOMATION_TEST_DEFAULT", "3");
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_TEST_DEFAULT", "10");
    EXPECT_EQ(qgetenv("REVUDAZEDE_AUTOMATION_TEST_DEFAULT"), QByteArray("3"));
    EnvScope empty("REVUDAZEDE_AUTOMATION_TEST_DEFAULT2", "");
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_TEST_DEFAULT2", "10");
    EXPECT_EQ(qgetenv("REVUDAZEDE_AUTOMATION_TEST_DEFAULT2"), QByteArray());
    EnvScope unset("REVUDAZEDE_AUTOMATION_TEST_DEFAULT3", nullptr);
    automationSetEnvDefault("REVUDAZEDE_AUTOMATION_TEST_DEFAULT3", "10");
    EXPECT_EQ(qgetenv("REVUDAZEDE_AUTOMATION_TEST_DEFAULT3"), QByteArray("10"));
}

TEST(AutomationEnvironment, SettleTimes)
{
    const struct
    {
        const char* value;
        int startup;
        int search;
    } cases[] = {{nullptr, 8000, 5000}, {"-5", 0, 0}, {"abc", 8000, 5000}, {"250", 250, 250}, {"0x20", 32, 32}};
    for (const auto& c : cases) {
        EnvScope a("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", c.value);
        EnvScope b("REVUDAZEDE_AUTOMATION_DEVICE_SEARCH_SETTLE_MS", c.value);
        EXPECT_EQ(automationStartupSettleMs(), c.startup) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(automationDeviceSearchSettleMs(), c.search) << (c.value ? c.value : "(unset)");
    }
    // A target already passed returns at once.
    EnvScope zero("REVUDAZEDE_AUTOMATION_STARTUP_SETTLE_MS", "1");
    automationMarkLaunchTime();
    QElapsedTimer clock;
    clock.start();
    automationWaitStartupSettle();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(automationScopeSelected(QStringLiteral("all"), QStringLiteral("dxf")));
    EXPECT_FALSE(automationScopeSelected(QStringLiteral("All"), QStringLiteral("dxf")));
    EXPECT_TRUE(automationScopeSelected(QStringLiteral("dxf"), QStringLiteral("dxf")));
}

TEST(AutomationControlFile, MissingEmptyArrayAndUnparsableFilesLetTheRunGoOn)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/control.json");
    const struct
    {
        const char* name;
        const char* content; // null: no file
    } cases[] = {{"missing", nullptr},
                 {"empty", ""},
                 {"array", "[true, true]"},
                 {"garbage", "{paused: yes"},
                 {"both false", "{\"paused\": false, \"stopRequested\": false}"},
                 {"strings", "{\"paused\": \"true\", \"stopRequested\": \"true\"}"}};
    for (const auto& c : cases) {
        QFile::remove(path);
        if (c.content)
            writeFile(path, c.content);
        int stops = 0;
        int pauses = 0;
        EXPECT_TRUE(automationPollControlFile(path, [&] { ++stops; }, [&] { ++pauses; })) << c.name;
        EXPECT_EQ(stops + pauses, 0) << c.name;
    }
    EXPECT_TRUE(automationPollControlFile(QString(), nullptr, nullptr));
    // What is no regular file is never waited on (a FIFO with no writer
    // would hold a blocking open for good): it ends the run as a stop, with
    // the reason naming the path.
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    int stops = 0;
    EXPECT_FALSE(automationPollControlFile(path, [&] { ++stops; }, nullptr));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(automationHaltKind(), AutomationHaltKind::Fault);
    EXPECT_TRUE(automationHaltReason().contains(QStringLiteral("\"%1\" is a FIFO").arg(path)))
        << automationHaltReason().toStdString();
    automationClearHalt();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(automationPollControlFile(path, nullptr, nullptr));
    EXPECT_TRUE(automationHaltReason().contains(QStringLiteral("\"%1\" is a folder").arg(path)));
    automationClearHalt();
    EXPECT_TRUE(automationPollControlFile(QString(), nullptr, nullptr));
}

TEST(AutomationControlFile, StopIsTestedFirstAndAPauseHoldsUntilTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/control.json");
    writeFile(path, "{\"paused\": true, \"stopRequested\": true}");
    int stops = 0;
    int pauses = 0;
    EXPECT_FALSE(automationPollControlFile(path, [&] { ++stops; }, [&] { ++pauses; }));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(pauses, 0);

    writeFile(path, "{\"paused\": true}");
    QTimer::singleShot(800, [path] { writeFile(path, "{\"paused\": false}"); });
    QElapsedTimer clock;
    clock.start();
    stops = pauses = 0;
    EXPECT_TRUE(automationPollControlFile(path, [&] { ++stops; }, [&] { ++pauses; }));
    EXPECT_GE(clock.elapsed(), 800);
    EXPECT_EQ(stops, 0);
    // One pause record about every 300 ms.
    EXPECT_GE(pauses, 2);
    EXPECT_LE(pauses, 5);
}

TEST(AutomationRecords, StepsChecksAndProgressRows)
{
    QJsonArray steps, failures;
    appendStep(&steps, &failures, QStringLiteral("device_search"), QStringLiteral("DeviceManager"), true,
               QStringLiteral("rows=1"));
    appendStep(&steps, &failures, QStringLiteral("device_enable"), QStringLiteral("DeviceManager"), false,
               QStringLiteral("enabled=0"));
    ASSERT_EQ(steps.size(), 2);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).toObject().keys(),
              (QStringList{QStringLiteral("action"), QStringLiteral("message"), QStringLiteral("target")}));

    QJsonArray checks;
    bool success = true;
    appendCheck(&checks, &success, QStringLiteral("a"), true, QString());
    EXPECT_TRUE(success);
    EXPECT_FALSE(checks.at(0).toObject().contains(QStringLiteral("message")));
    appendCheck(&checks, &success, QStringLiteral("b"), false, QStringLiteral("why"));
    EXPECT_FALSE(success);
    EXPECT_EQ(checks.at(1).toObject().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));

    QTemporaryDir dir;
    const QString progress = dir.path() + QStringLiteral("/progress.jsonl");
    automationWriteFeatureRow(progress, QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("s1"),
                              QStringLiteral("running"), QStringLiteral("m1"));
    automationWriteFeatureRow(progress, QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("s2"),
                              QStringLiteral("paused"), QStringLiteral("m2"));
    QFile file(progress);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject row = QJsonDocument::fromJson(lines.at(1)).object();
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("paused"));
    EXPECT_TRUE(QDateTime::fromString(row.value(QStringLiteral("timestamp")).toString(), Qt::ISODate).isValid());
    EXPECT_EQ(row.keys().size(), 6);
}

TEST(AutomationEffectsRules, PressureShapes)
{
    const struct
    {
        qint64 lamps;
        int side;
        int rows;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 1}, {6, 3, 2}, {7, 3, 2}, {173000, 416, 415}, {200000, 416, 415},
                 {0, 1, 1}};
    for (const auto& c : cases) {
        const effects_automation::PressureShape s = effects_automation::pressureShape(c.lamps);
        EXPECT_EQ(s.side, c.side) << c.lamps;
        EXPECT_EQ(s.rows, c.rows) << c.lamps;
    }
}

TEST(AutomationEffectsRules, SelectionTokensAndRows)
{
    EXPECT_EQ(effects_automation::selectionTokens(QStringLiteral("fire; 3,\n, video:2")),
              (QStringList{QStringLiteral("fire"), QStringLiteral("3"), QStringLiteral("video:2")}));

    QStringList common;
    for (int i = 0; i < 10; ++i)
        common << QStringLiteral("Effect %1").arg(i);
    common[6] = QStringLiteral("Big FIRE");
    common[8] = QStringLiteral("campfire");
    const struct
    {
        const char* name;
        QString list;
        QStringList tokens;
        int cap;
        QList<int> rows;
    } cases[] = {
        {"no tokens", QStringLiteral("commonEffects"), {}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"cap without tokens", QStringLiteral("vodovaVoziros"), {}, 2, {0, 1}},
        {"3 and fire", QStringLiteral("commonEffects"), {QStringLiteral("3"), QStringLiteral("fire")}, 0, {2, 3, 6, 8}},
        {"cap ignored with tokens", QStringLiteral("vodovaVoziros"), {QStringLiteral("fire")}, 2, {6, 8}},
        {"prefix of another list", QStringLiteral("commonEffects"), {QStringLiteral("videoEffects:2")}, 0, {}},
        {"prefix of this list", QStringLiteral("videoEffects"), {QStringLiteral("videoEffects:2")}, 0, {1, 2}},
        {"short prefix", QStringLiteral("videoEffects"), {QStringLiteral("video:2")}, 0, {}},
        {"prefix ignoring case", QStringLiteral("aiEffects"), {QStringLiteral("AIEFFECTS:fire")}, 0, {6, 8}},
        {"colon at 0", QStringLiteral("commonEffects"), {QStringLiteral(":x")}, 0, {}},
        {"empty after prefix", QStringLiteral("commonEffects"), {QStringLiteral("commonEffects:")}, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effects_automation::selectRows(common, c.list, c.tokens, c.cap, 0, nullptr), c.rows) << c.name;

    // Sampling: ascending, repeatable with one seed, all kept when s >= n.
    QRandomGenerator a(42), b(42);
    const QList<int> first = effects_automation::selectRows(common, QStringLiteral("commonEffects"), {}, 0, 3, &a);
    const QList<int> second = effects_automation::selectRows(common, QStringLiteral("commonEffects"), {}, 0, 3, &b);
    EXPECT_EQ(first.size(), 3);
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(first, second);
    QRandomGenerator c(7);
    EXPECT_EQ(effects_automation::selectRows(common, QStringLiteral("commonEffects"), {}, 0, 10, &c).size(), 10);
}

// A selection tested what it asked for only when every token matched and
// each token played something: an unmatched token is named, and so is a
// token whose items were all skipped, also beside a token that played.
TEST(AutomationEffectsRules, ASelectionFailsOnAnUnmatchedTokenOrATokenThatPlayedNothing)
{
    // A swept list: the rows visited, each with its title and whether it
    // was skipped.
    struct Row
    {
        int index;
        const char* title;
        bool skipped;
    };
    auto list = [](const char* name, const QList<Row>& rows) {
        QJsonArray selected;
        QJsonArray items;
        for (const Row& row : rows) {
            selected.append(row.index);
            QJsonObject item{{QStringLiteral("index"), row.index}, {QStringLiteral("title"), QString::fromUtf8(row.title)}};
            if (row.skipped)
                item.insert(QStringLiteral("skipped"), QStringLiteral("music-rhythm-memory-risk"));
            items.append(item);
        }
        return QJsonObject{{QStringLiteral("name"), QLatin1String(name)},
                           {QStringLiteral("selectedIndexes"), selected},
                           {QStringLiteral("items"), items}};
    };
    const QJsonObject empty = list("videoEffects", {});
    const struct
    {
        const char* name;
        QStringList tokens;
        QSet<QString> matched;
        QJsonArray lists;
        QStringList failures;
    } cases[] = {
        {"no selection", {}, {}, QJsonArray{list("commonEffects", {})}, {}},
        {"one token, played",
         {"commonEffects:0"},
         {"commonEffects:0"},
         QJsonArray{list("commonEffects", {{0, "Plain", false}})},
         {}},
        {"one token, one item played and one skipped",
         {"Rhythm"},
         {"Rhythm"},
         QJsonArray{list("commonEffects", {{3, "Music Rhythm", true}, {4, "Rhythm Pulse", false}})},
         {}},
        {"only skipped items",
         {"commonEffects:Rhythm"},
         {"commonEffects:Rhythm"},
         QJsonArray{list("commonEffects", {{3, "Music Rhythm", true}}), empty},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:Rhythm\" plays no effect: every item it "
          "selects was skipped (commonEffects row 3: music-rhythm-memory-risk)"}},
        {"a skipped token beside a played one",
         {"commonEffects:音乐律动", "commonEffects:0"},
         {"commonEffects:音乐律动", "commonEffects:0"},
         QJsonArray{list("commonEffects", {{0, "Plain", false}, {34, "音乐律动", true}}), empty},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:音乐律动\" plays no effect: every item it "
          "selects was skipped (commonEffects row 34: music-rhythm-memory-risk)"}},
        {"a token of one list does not judge items of another",
         {"videoEffects:Rhythm", "commonEffects:0"},
         {"videoEffects:Rhythm", "commonEffects:0"},
         QJsonArray{list("commonEffects", {{0, "Rhythm", false}}), list("videoEffects", {{1, "Rhythm Clip", true}})},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"videoEffects:Rhythm\" plays no effect: every item it "
          "selects was skipped (videoEffects row 1: music-rhythm-memory-risk)"}},
        {"an unmatched token beside a played one",
         {"commonEffects:0", "commonEffects:NoSuchEffectXyz"},
         {"commonEffects:0"},
         QJsonArray{list("commonEffects", {{0, "Plain", false}})},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:NoSuchEffectXyz\" matches no effect in "
          "any list"}},
        {"nothing matched",
         {"a", "b"},
         {},
         QJsonArray{list("commonEffects", {})},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"a\" matches no effect in any list",
          "REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"b\" matches no effect in any list"}},
        {"matched, but no item visited",
         {"commonEffects:Plain"},
         {"commonEffects:Plain"},
         QJsonArray{list("commonEffects", {})},
         {"REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION \"commonEffects:Plain\" plays no effect in any list "
          "(0 selected, all skipped)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effects_automation::selectionFailures(c.tokens, c.matched, c.lists, c.tokens.join(QLatin1Char(','))),
                  c.failures)
            << c.name;
}

TEST(AutomationEffectsRules, TheAutomationFixtureIsRgb)
{
    const XmlData fixture = effects_automation::automationRgbFixture();
    EXPECT_EQ(fixture.sheetValues[XmlData::SheetModel], QStringLiteral("LW-AUTO-RGB"));
    EXPECT_EQ(fixture.channels.size(), 3);
    EXPECT_EQ(fixture.dmx_channel_count, 3);
    // Depth 3: kind-10 placement makes RGB fixtures (three channels).
    EXPECT_EQ(fixture.color_depth, 3);
}

TEST(AutomationInspectorRules, SliderSpinboxTargetsAndKeywordButtons)
{
    const struct
    {
        double current, minimum, maximum, target;
    } targets[] = {{50, 0, 100, 0}, {0, 0, 100, 50}, {0, 0, 0, 0}, {25, 0, 125, 62.5}, {0.5, 0, 1, 0}};
    for (const auto& t : targets)
        EXPECT_DOUBLE_EQ(automationSliderSpinboxTarget(t.current, t.minimum, t.maximum), t.target) << t.current;

    const struct
    {
        const char* text;
        bool keyword;
        bool popup;
    } buttons[] = {{"open ", true, false},          {"choose color ", true, true}, {"colour ", false, false},
                   {"reset mainbutton", true, false}, {"play ", false, false},    {"打开 ", true, false},
                   {"颜色 ", true, true},             {"map ", true, true},        {"speed ", false, false}};
    for (const auto& b : buttons) {
        const QString text = QString::fromUtf8(b.text);
        EXPECT_EQ(automationIsKeywordButtonText(text), b.keyword) << b.text;
        if (b.keyword) {
            EXPECT_EQ(automationIsPopupWindowText(text), b.popup) << b.text;
        }
    }
}

namespace {

// A settings panel of known controls.
struct FixturePanel
{
    FixturePanel()
    {
        panel.setObjectName(QStringLiteral("fixturePanel"));
        auto* column = new QVBoxLayout(&panel);
        for (int i = 0; i < 12; ++i) {
            auto* s = new QSlider(Qt::Horizontal);
            s->setObjectName(QStringLiteral("slider%1").arg(i));
            s->setRange(0, 100);
            column->addWidget(s);
            sliders << s;
        }
        spinbox = new CSliderSpinbox(CSliderSpinbox::IntSpin);
        spinbox->setObjectName(QStringLiteral("speed"));
        spinbox->setMinVal(0);
        spinbox->setMaxVal(100);
        spinbox->setVal(50);
        column->addWidget(spinbox);
        disabled = new QSlider(Qt::Horizontal);
        auto* frame = new QWidget;
        frame->setEnabled(false);
        auto* inner = new QVBoxLayout(frame);
        inner->addWidget(disabled);
        column->addWidget(frame);
        small = new QComboBox;
        small->setObjectName(QStringLiteral("small"));
        small->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        column->addWidget(small);
        large = new QComboBox;
        large->setObjectName(QStringLiteral("large"));
        for (int i = 0; i < 20; ++i)
            large->addItem(QString::number(i));
        column->addWidget(large);
        auto button = [&](const QString& name, const QString& text) {
            auto* b = new QPushButton(text);
            b->setObjectName(name);
            column->addWidget(b);
            return b;
        };
        button(QString(), QStringLiteral("Open"));
        button(QStringLiteral("pick"), QStringLiteral("Choose color"));
        colour = button(QStringLiteral("tint"), QStringLiteral("Colour"));
        menuButton = button(QStringLiteral("withMenu"), QStringLiteral("More"));
        menuButton->setMenu(new QMenu(menuButton));
        button(QStringLiteral("mainButton"), QStringLiteral("Go"));
        toggle = new QCheckBox(QStringLiteral("Loop"));
        toggle->setObjectName(QStringLiteral("loop"));
        column->addWidget(toggle);
        QObject::connect(colour, &QPushButton::clicked, [this] { ++colourClicks; });
    }

    QWidget panel;
    QList<QSlider*> sliders;
    CSliderSpinbox* spinbox = nullptr;
    QSlider* disabled = nullptr;
    QComboBox* small = nullptr;
    QComboBox* large = nullptr;
    QPushButton* colour = nullptr;
    QPushButton* menuButton = nullptr;
    QCheckBox* toggle = nullptr;
    int colourClicks = 0;
};

} // namespace

TEST(AutomationParameterDriver, DrivesEachTypeUpToTheLimitAndSkipsRiskyButtons)
{
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    EnvScope limit("REVUDAZEDE_AUTOMATION_MAX_CONTROLS_PER_TYPE", "8");
    EnvScope control("REVUDAZEDE_AUTOMATION_CONTROL", nullptr);
    FixturePanel f;
    QStringList steps;
    const int count = effectSet::runAutomationParameterActionsOn(&f.panel, &steps, false);
    ASSERT_GT(count, 0) << steps.join(QLatin1Char('\n')).toStdString();

    // The slider-spinbox standing at its middle goes to the minimum; its own
    // slider and spin box are covered and do not use up the limits.
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/speed=0")));
    EXPECT_DOUBLE_EQ(f.spinbox->val(), 0.0);
    EXPECT_GE(steps.filter(QStringLiteral("covered-by-CSliderSpinbox")).size(), 2);
    // The first eight sliders are set to the middle, the rest untouched.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(f.sliders.at(i)->value(), i < 8 ? 50 : 0) << i;
    EXPECT_EQ(f.disabled->value(), 0);
    EXPECT_FALSE(steps.filter(QStringLiteral("parameter/slider8=")).size());
    // Choice boxes: up to five indexes, the last stays.
    EXPECT_EQ(steps.filter(QStringLiteral("parameter/small[")).size(), 3);
    EXPECT_EQ(f.small->currentIndex(), 2);
    EXPECT_EQ(steps.filter(QStringLiteral("parameter/large[")).size(), 5);
    EXPECT_EQ(f.large->currentIndex(), 4);
    // Buttons.
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/QPushButton skipped-button-dialog-risk")));
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/pick skipped-popup-window-risk")));
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/tint clicked")));
    EXPECT_EQ(f.colourClicks, 1);
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/withMenu skipped-menu-popup-risk")));
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/mainButton skipped-button-dialog-risk")));
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/loop clicked")));
    EXPECT_TRUE(steps.contains(QStringLiteral("parameter/loop restored")));
    EXPECT_FALSE(f.toggle->isChecked());
    // Without the effects switch there is no foreground step.
    EXPECT_TRUE(steps.filter(QStringLiteral("foreground")).isEmpty());
    EXPECT_EQ(count, steps.filter(QStringLiteral("parameter/")).size()
                         - steps.filter(QStringLiteral("covered-by-CSliderSpinbox")).size());
    EXPECT_EQ(effectSet::runAutomationParameterActionsOn(nullptr, &steps, false), 0);
}

TEST(AutomationParameterDriver, APauseHoldsTheDriverAndAStopEndsIt)
{
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/control.json");
    writeFile(path, "{\"paused\": true}");
    EnvScope control("REVUDAZEDE_AUTOMATION_CONTROL", path.toLocal8Bit().constData());
    FixturePanel f;
    QTimer::singleShot(700, [path] { writeFile(path, "{\"paused\": true, \"stopRequested\": true}"); });
    QStringList steps;
    EXPECT_EQ(effectSet::runAutomationParameterActionsOn(&f.panel, &steps, false), -1);
    EXPECT_GE(steps.filter(QStringLiteral("control-paused/parameters/fixturePanel")).size(), 2);
    EXPECT_EQ(steps.last(), QStringLiteral("control-stop/parameters/fixturePanel"));
    EXPECT_EQ(f.sliders.first()->value(), 0);
}

namespace {

class StackRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage(2);
        rig = std::make_unique<LayoutRig>(4, 2, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, LampRGB}});
        host = std::make_unique<QWidget>();
        auto* row = new QVBoxLayout(host.get());
        panel = new Effectsform(host.get());
        row->addWidget(panel);
        g_effectsform() = panel;
        panel->ensureDefaultRender();
        ASSERT_NE(panel->MAP_REND, nullptr);
        ctx.panel = panel;
        ctx.checkpointPath = dir.path() + QStringLiteral("/effects-checkpoint.txt");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(panel->MAP_REND->AddRender(new FakeEffect(3)));
    }
    void TearDown() override
    {
        if (g_effectSendManager())
            g_effectSendManager()->setRunStata(0);
        g_effectsform() = nullptr;
        host.reset();
        rig.reset();
        setLanguage(1);
    }

    QTemporaryDir dir;
    std::unique_ptr<LayoutRig> rig;
    std::unique_ptr<QWidget> host;
    Effectsform* panel = nullptr;
    EffectsAutomationContext ctx;
};

} // namespace

TEST_F(StackRig, RemoveAllEmptiesTheStackAndRestoresTheRunState)
{
    g_effectSendManager()->setRunStata(1);
    QJsonArray steps;
    EXPECT_TRUE(effects_automation::removeAllLayers(ctx, QStringLiteral("brutal_round_1"), &steps));
    ASSERT_EQ(steps.size(), 1);
    const QJsonObject step = steps.at(0).toObject();
    EXPECT_EQ(step.value(QStringLiteral("removed")).toInt(), 3);
    EXPECT_TRUE(step.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(step.value(QStringLiteral("afterLayerCount")).toInt(), 0);
    EXPECT_EQ(step.value(QStringLiteral("afterRightTabCount")).toInt(), 0);
    EXPECT_EQ(g_effectSendManager()->runStata(), 1);
    EXPECT_TRUE(ctx.failures.isEmpty());
    QFile checkpoints(ctx.checkpointPath);
    ASSERT_TRUE(checkpoints.open(QIODevice::ReadOnly));
    EXPECT_EQ(checkpoints.readAll().count('\n'), 5);

    // An empty stack: no record, and a run state of 0 stays 0.
    g_effectSendManager()->setRunStata(0);
    steps = QJsonArray();
    EXPECT_TRUE(effects_automation::removeAllLayers(ctx, QStringLiteral("again"), &steps));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(g_effectSendManager()->runStata(), 0);
}

TEST_F(StackRig, UnderAStopAPrecleanKeepsTheLayersButACleanUpStillEmptiesTheStack)
{
    const QString path = dir.path() + QStringLiteral("/control.json");
    writeFile(path, "{\"stopRequested\": true}");
    ctx.controlPath = path;
    QJsonArray steps;
    EXPECT_FALSE(effects_automation::removeAllLayers(ctx, QStringLiteral("layout_stress_preclean"), &steps));
    EXPECT_TRUE(ctx.stopped);
    EXPECT_EQ(panel->MAP_REND->layerCount(), 3);
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.at(0).toObject().value(QStringLiteral("removed")).toInt(), -1);
    QStringList messages;
    for (const QJsonValue& f : ctx.failures)
        messages << f.toObject().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(messages.contains(QStringLiteral("stopped by user")));
    EXPECT_TRUE(messages.contains(QStringLiteral("removeAllLayersSynchronously failed")));

    steps = QJsonArray();
    ctx.failures = QJsonArray();
    EXPECT_TRUE(effects_automation::removeAllLayers(ctx, QStringLiteral("brutal_final_cleanup"), &steps, true));
    EXPECT_EQ(panel->MAP_REND->layerCount(), 0);
    EXPECT_EQ(panel->MAP_REND->count(), 0);
    EXPECT_TRUE(ctx.failures.isEmpty());
}

namespace {

// An effect whose settings panel holds two buttons; the first one asks the
// run to stop through the control file, as an outside driver would while
// the parameter driver is busy.
class StopAskingEffect : public FakeEffect
{
public:
    explicit StopAskingEffect(const QString& controlPath)
        : m_controlPath(controlPath)
    {
    }
    ~StopAskingEffect() override
    {
        if (m_panel && !m_panel->parent())
            delete m_panel;
    }
    QString effectTitle() override { return QStringLiteral("Stop asker"); }
    IEffect* cloneNewObj() override { return new StopAskingEffect(m_controlPath); }
    QWidget* TabWidgetUI() override
    {
        if (!m_panel) {
            m_panel = new QWidget;
            m_panel->setObjectName(QStringLiteral("stopAskerPanel"));
            auto* column = new QVBoxLayout(m_panel);
            auto* ask = new QPushButton(QStringLiteral("Go"));
            ask->setObjectName(QStringLiteral("askStop"));
            const QString path = m_controlPath;
            QObject::connect(ask, &QPushButton::clicked, [path] { writeFile(path, "{\"stopRequested\": true}"); });
            column->addWidget(ask);
            auto* next = new QPushButton(QStringLiteral("Next"));
            next->setObjectName(QStringLiteral("next"));
            column->addWidget(next);
        }
        return m_panel;
    }

private:
    QString m_controlPath;
    QPointer<QWidget> m_panel;
};

} // namespace

// A stop the parameter driver sees is the user's stop: the run is stopped,
// not counted as a lost window.
TEST_F(StackRig, AStopSeenInsideTheParameterDriverStopsTheRun)
{
    auto* inspector = new effectSet(host.get());
    g_effectSet() = inspector;
    panel->setInspector(inspector);
    const QString path = dir.path() + QStringLiteral("/control.json");
    EnvScope control("REVUDAZEDE_AUTOMATION_CONTROL", path.toLocal8Bit().constData());
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    ctx.controlPath = path;
    panel->AddIRender(new StopAskingEffect(path), panel->listWidget);

    effects_automation::sweepEffectList(ctx, panel->listWidget, QStringLiteral("commonEffects"), 0);
    g_effectSet() = nullptr;

    EXPECT_TRUE(ctx.stopped);
    EXPECT_FALSE(ctx.foregroundLost);
    QStringList messages;
    for (const QJsonValue& f : ctx.failures)
        messages << f.toObject().value(QStringLiteral("message")).toString();
    EXPECT_TRUE(messages.contains(QStringLiteral("stopped by user"))) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("foreground timeout")).isEmpty());
    const QJsonArray items = ctx.lists.at(0).toObject().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonArray actions = items.at(0).toObject().value(QStringLiteral("effectSetActions")).toArray();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last().toString(), QStringLiteral("control-stop/control/next"));
    EXPECT_EQ(items.at(0).toObject().value(QStringLiteral("effectSetActionCount")).toInt(), -1);
}

namespace {

// An effect whose settings panel pauses the run through the control file
// when its first button is clicked, as an outside driver would while the
// inspector driver is busy; the stop follows 1.5 s later.
class PauseAskingEffect : public FakeEffect
{
public:
    explicit PauseAskingEffect(const QString& controlPath)
        : m_controlPath(controlPath)
    {
    }
    ~PauseAskingEffect() override
    {
        if (m_panel && !m_panel->parent())
            delete m_panel;
    }
    QString effectTitle() override { return QStringLiteral("Pause asker"); }
    IEffect* cloneNewObj() override { return new PauseAskingEffect(m_controlPath); }
    QWidget* TabWidgetUI() override
    {
        if (!m_panel) {
            m_panel = new QWidget;
            m_panel->setObjectName(QStringLiteral("pauseAskerPanel"));
            auto* column = new QVBoxLayout(m_panel);
            auto* ask = new QPushButton(QStringLiteral("Go"));
            ask->setObjectName(QStringLiteral("askPause"));
            const QString path = m_controlPath;
            QObject::connect(ask, &QPushButton::clicked, [path] {
                writeFile(path, "{\"paused\": true}");
                QTimer::singleShot(1500, [path] { writeFile(path, "{\"paused\": true, \"stopRequested\": true}"); });
            });
            column->addWidget(ask);
            auto* next = new QPushButton(QStringLiteral("Next"));
            next->setObjectName(QStringLiteral("next"));
            column->addWidget(next);
        }
        return m_panel;
    }

private:
    QString m_controlPath;
    QPointer<QWidget> m_panel;
};

} // namespace

// A pause and then a stop that the inspector driver sees during the list
// sweep leave the run's own rows: "paused" about every 300 ms, exactly one
// stop-request row, and the run's last row "stopped".
TEST_F(StackRig, APauseAndStopInsideTheListSweepWriteTheRunsRows)
{
    auto* inspector = new effectSet(host.get());
    g_effectSet() = inspector;
    panel->setInspector(inspector);
    const QString control = dir.path() + QStringLiteral("/control.json");
    const QString progress = dir.path() + QStringLiteral("/progress.jsonl");
    EnvScope controlVariable("REVUDAZEDE_AUTOMATION_CONTROL", control.toLocal8Bit().constData());
    EnvScope progressVariable("REVUDAZEDE_AUTOMATION_PROGRESS", progress.toLocal8Bit().constData());
    EnvScope selection("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION", "commonEffects:Pause asker");
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    panel->AddIRender(new PauseAskingEffect(control), panel->listWidget);

    const QString report = dir.path() + QStringLiteral("/effects.json");
    EXPECT_FALSE(panel->runGuiSystemAutomation(report, false));
    g_effectSet() = nullptr;

    QList<QDateTime> pauses;
    int stopRows = 0;
    QJsonObject last;
    QFile rows(progress);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray& line : rows.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        last = QJsonDocument::fromJson(line).object();
        const QString status = last.value(QStringLiteral("status")).toString();
        if (status == QStringLiteral("paused"))
            pauses << QDateTime::fromString(last.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
        if (status == QStringLiteral("stopped")
            && last.value(QStringLiteral("message")).toString() == QStringLiteral("用户请求停止特效测试"))
            ++stopRows;
    }
    // 1.5 s of pause at one row every 300 ms.
    EXPECT_GE(pauses.size(), 3);
    EXPECT_LE(pauses.size(), 7);
    for (int i = 1; i < pauses.size(); ++i)
        EXPECT_GE(pauses.at(i - 1).msecsTo(pauses.at(i)), 280) << "pause rows " << i - 1 << " and " << i;
    EXPECT_EQ(stopRows, 1);
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(r.value(QStringLiteral("stopped")).toBool());
    int byUser = 0;
    for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
        byUser += f.toObject().value(QStringLiteral("message")).toString() == QStringLiteral("stopped by user");
    EXPECT_EQ(byUser, 1);
}

// A report that cannot be written says so and counts as failed; one that
// can is written whole.
TEST(AutomationReports, AReportThatCannotBeWrittenFailsAndSaysWhy)
{
    QTemporaryDir dir;
    const QJsonObject report{{QStringLiteral("success"), true}};
    const QString folder = dir.path() + QStringLiteral("/report.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(automationReportProblem(folder), QStringLiteral("a folder stands there"));
    EXPECT_FALSE(automationWriteReport(folder, report, QStringLiteral("test run")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(automationWriteReport(dir.path() + QStringLiteral("/missing/report.json"), report,
                                       QStringLiteral("test run")));

    const QString path = dir.path() + QStringLiteral("/report-ok.json");
    EXPECT_TRUE(automationReportProblem(path).isEmpty());
    ASSERT_TRUE(automationWriteReport(path, report, QStringLiteral("test run")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), report);
}

// The whole run with a selection: a selection whose only item is skipped,
// a skipped token or an unmatched one beside a played item, fails the run
// and says why.
TEST_F(StackRig, ARunThatPlayedLessThanItsSelectionAskedFails)
{
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    EnvScope control("REVUDAZEDE_AUTOMATION_CONTROL", nullptr);
    EnvScope progress("REVUDAZEDE_AUTOMATION_PROGRESS", nullptr);
    panel->AddIRender(new TitledEffect(3, QStringLiteral("Plain Fake")), panel->listWidget);
    panel->AddIRender(new TitledEffect(4, QStringLiteral("Music Rhythm Fake")), panel->listWidget);
    const int rhythmRow = panel->listWidget->count() - 1;
    const struct
    {
        const char* selection;
        QString failure;
    } cases[] = {
        {"commonEffects:Music Rhythm",
         QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:Music Rhythm\" plays no effect: "
                        "every item it selects was skipped (commonEffects row %1: music-rhythm-memory-risk)")
             .arg(rhythmRow)},
        {"commonEffects:Music Rhythm,commonEffects:Plain Fake",
         QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:Music Rhythm\" plays no effect: "
                        "every item it selects was skipped (commonEffects row %1: music-rhythm-memory-risk)")
             .arg(rhythmRow)},
        {"commonEffects:Plain Fake,commonEffects:NoSuchEffectXyz",
         QStringLiteral("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION token \"commonEffects:NoSuchEffectXyz\" matches no "
                        "effect in any list")},
        {"commonEffects:Plain Fake", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        EnvScope selection("REVUDAZEDE_AUTOMATION_EFFECTS_SELECTION", c.selection);
        const QString report = dir.path() + QStringLiteral("/effects.json");
        const bool ok = panel->runGuiSystemAutomation(report, false);
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
        QStringList selectionFailures;
        for (const QJsonValue& f : r.value(QStringLiteral("failures")).toArray())
            if (f.toObject().value(QStringLiteral("scope")).toString() == QStringLiteral("effects_selection"))
                selectionFailures << f.toObject().value(QStringLiteral("message")).toString();
        EXPECT_EQ(selectionFailures, c.failure.isEmpty() ? QStringList() : QStringList{c.failure});
        if (!c.failure.isEmpty()) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
        }
    }
}

namespace {

// An effect whose settings panel holds one choice box of five entries: its
// second entry pauses the run through the control file, as an outside
// driver would in the middle of a control, and the pause is withdrawn
// 1.2 s later. Every change of the box notes whether the file was paused.
class PauseInsideAControlEffect : public FakeEffect
{
public:
    PauseInsideAControlEffect(const QString& controlPath, QList<bool>* changedWhilePaused, QElapsedTimer* clock,
                              QList<qint64>* changeTimes)
        : m_controlPath(controlPath)
        , m_whilePaused(changedWhilePaused)
        , m_clock(clock)
        , m_times(changeTimes)
    {
    }
    ~PauseInsideAControlEffect() override
    {
        if (m_panel && !m_panel->parent())
            delete m_panel;
    }
    QString effectTitle() override { return QStringLiteral("Pause in a control"); }
    IEffect* cloneNewObj() override
    {
        return new PauseInsideAControlEffect(m_controlPath, m_whilePaused, m_clock, m_times);
    }
    QWidget* TabWidgetUI() override
    {
        if (!m_panel) {
            m_panel = new QWidget;
            m_panel->setObjectName(QStringLiteral("pauseInControlPanel"));
            auto* column = new QVBoxLayout(m_panel);
            auto* box = new QComboBox;
            box->setObjectName(QStringLiteral("mode"));
            box->addItems({"a", "b", "c", "d", "e"});
            column->addWidget(box);
            const QString path = m_controlPath;
            QList<bool>* whilePaused = m_whilePaused;
            QElapsedTimer* clock = m_clock;
            QList<qint64>* times = m_times;
            QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), [=](int index) {
                QFile file(path);
                const bool paused = file.open(QIODevice::ReadOnly) && file.readAll().contains("true");
                whilePaused->append(paused);
                times->append(clock->elapsed());
                if (index == 1) {
                    writeFile(path, "{\"paused\": true}");
                    QTimer::singleShot(1200, [path] { writeFile(path, "{}"); });
                }
            });
        }
        return m_panel;
    }

private:
    QString m_controlPath;
    QList<bool>* m_whilePaused;
    QElapsedTimer* m_clock;
    QList<qint64>* m_times;
    QPointer<QWidget> m_panel;
};

} // namespace

// A pause that comes in the middle of one control of an item's parameter
// driver holds the driver there: no control changes while the file says
// paused, the run's "paused" rows come about every 300 ms, and the driver
// goes on where it stood once the pause is withdrawn.
TEST_F(StackRig, APauseInsideAnItemsParameterDriverHoldsEveryStep)
{
    auto* inspector = new effectSet(host.get());
    g_effectSet() = inspector;
    panel->setInspector(inspector);
    const QString control = dir.path() + QStringLiteral("/control.json");
    const QString progress = dir.path() + QStringLiteral("/progress.jsonl");
    writeFile(control, "{}");
    EnvScope controlVariable("REVUDAZEDE_AUTOMATION_CONTROL", control.toLocal8Bit().constData());
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    ctx.controlPath = control;
    ctx.progressPath = progress;
    QList<bool> changedWhilePaused;
    QList<qint64> changeTimes;
    QElapsedTimer clock;
    clock.start();
    panel->AddIRender(new PauseInsideAControlEffect(control, &changedWhilePaused, &clock, &changeTimes),
                      panel->listWidget);
    ctx.selectionTokens = QStringList{QStringLiteral("Pause in a control")};

    effects_automation::sweepEffectList(ctx, panel->listWidget, QStringLiteral("commonEffects"), 0);
    g_effectSet() = nullptr;

    EXPECT_FALSE(ctx.halted());
    // Index 1 asked for the pause; indexes 2..4 came only after it ended.
    ASSERT_EQ(changedWhilePaused.size(), 4) << "indexes 1..4 of the box";
    EXPECT_EQ(changedWhilePaused, (QList<bool>{false, false, false, false}));
    EXPECT_GE(changeTimes.at(1) - changeTimes.at(0), 1150);

    QList<QDateTime> pauses;
    QFile rows(progress);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray& line : rows.readAll().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.value(QStringLiteral("status")).toString() == QStringLiteral("paused")) {
            EXPECT_EQ(row.value(QStringLiteral("stage")).toString(), QStringLiteral("effects_list_commonEffects"));
            pauses << QDateTime::fromString(row.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
        }
    }
    EXPECT_GE(pauses.size(), 3);
    EXPECT_LE(pauses.size(), 6);
    for (int i = 1; i < pauses.size(); ++i) {
        const qint64 gap = pauses.at(i - 1).msecsTo(pauses.at(i));
        EXPECT_GE(gap, 280) << "pause rows " << i - 1 << " and " << i;
        EXPECT_LE(gap, 500) << "pause rows " << i - 1 << " and " << i;
    }
    const QJsonArray items = ctx.lists.at(0).toObject().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 1);
    const QStringList actions = [&] {
        QStringList out;
        for (const QJsonValue& v : items.at(0).toObject().value(QStringLiteral("effectSetActions")).toArray())
            out << v.toString();
        return out;
    }();
    EXPECT_FALSE(actions.filter(QStringLiteral("control-paused/control/mode[2]")).isEmpty())
        << actions.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("parameter/mode[4]")));
}

// The effects run with its report on a full disk: it fails, says why, and
// the report of an earlier run stays as it was. The run itself passed, so
// its last progress row must tell the lost report, not its phases.
TEST_F(StackRig, AnEffectsRunWhoseReportIsLostOnAFullDiskFails)
{
    testing_env::SmallDisk disk(dir.path() + QStringLiteral("/small-disk"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    EnvScope effects("REVUDAZEDE_AUTOMATION_EFFECTS", nullptr);
    EnvScope control("REVUDAZEDE_AUTOMATION_CONTROL", nullptr);
    EnvScope skipLists("REVUDAZEDE_AUTOMATION_EFFECTS_SKIP_LISTS", "1");
    // The rows go to a disk with room: the last one tells the verdict.
    const QString progressPath = dir.path() + QStringLiteral("/progress.jsonl");
    EnvScope progress("REVUDAZEDE_AUTOMATION_PROGRESS", progressPath.toUtf8().constData());
    const QString report = disk.path() + QStringLiteral("/effects.json");
    writeFile(report, "{\"earlier\": true}\n");
    ASSERT_TRUE(disk.fill());
    testing_env::LogCapture log;
    EXPECT_FALSE(panel->runGuiSystemAutomation(report, false));
    QFile rows(progressPath);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rows.readAll().trimmed().split('\n');
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_EQ(last.value(QStringLiteral("stage")).toString(), QStringLiteral("effects_full"));
    EXPECT_EQ(last.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(last.value(QStringLiteral("message")).toString(), QStringLiteral("特效完整测试未通过"));
    EXPECT_TRUE(log.contains(QStringLiteral("effects automation: report cannot be written: \"%1\" (%2)")
                                 .arg(report, QString::fromLocal8Bit(std::strerror(ENOSPC)))))
        << log.lines.join(QLatin1Char('\n')).toStdString();
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"earlier\": true}\n"));
    for (const QFileInfo& f : QDir(disk.path()).entryInfoList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(f.fileName() == QStringLiteral("effects.json") || f.fileName() == QStringLiteral(".filler")
                    || f.fileName() == QStringLiteral("effects-checkpoint.txt"))
            << f.fileName().toStdString();
}

namespace {

struct ReportWriter
{
    const char* name;
    std::function<bool(const QString&, QString*)> write;
    const char* logged;
};

// Every writer of a self-test report. (Guided, modules, recording, effects
// and the device runs write through automationWriteReport, both preview
// regressions through their own, the batch-add benchmark through its own.)
QList<ReportWriter> reportWriters()
{
    QJsonObject big;
    big.insert(QStringLiteral("padding"), QString(20000, QLatin1Char('x')));
    return {
        {"automationWriteReport",
         [big](const QString& path, QString*) { return automationWriteReport(path, big, QStringLiteral("guided flow automation")); },
         "guided flow automation: report cannot be written"},
        {"preview regression",
         [big](const QString& path, QString*) {
             return preview_regression::writeReport(path, big, "layout preview regression");
         },
         "layout preview regression: report cannot be written"},
        {"batch add benchmark", [](const QString& path, QString* why) { return writeBatchAddReport(path, true, why); },
         nullptr},
    };
}

} // namespace

// Every writer of a self-test report onto a full disk: false, the reason
// named, no temporary or empty file left, the earlier report unchanged.
// (Guided, modules, recording and the device runs write through
// automationWriteReport, both preview regressions through their own, the
// batch-add benchmark through its own.)
TEST(AutomationReports, EveryReportWriterOnAFullDiskKeepsTheEarlierReportAndSaysWhy)
{
    QTemporaryDir dir;
    testing_env::SmallDisk disk(dir.path() + QStringLiteral("/small-disk"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const auto& w : reportWriters()) {
        SCOPED_TRACE(w.name);
        const QString report = disk.path() + QStringLiteral("/report.json");
        disk.unfill();
        writeFile(report, "{\"earlier\": true}\n");
        ASSERT_TRUE(disk.fill());
        testing_env::LogCapture log;
        QString why;
        EXPECT_FALSE(w.write(report, &why));
        if (w.logged) {
            EXPECT_TRUE(log.contains(QStringLiteral("%1: \"%2\" (%3)").arg(QLatin1String(w.logged), report, noSpace)))
                << log.lines.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(why, noSpace);
        }
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("{\"earlier\": true}\n"));
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral(".filler"), QStringLiteral("report.json")}));
    }
}

// No report writer writes through a link at the report path (nor onto a
// FIFO or anything else that is no regular file): the write is refused with
// a reason, the user's file the link points to keeps its content, and what
// stood at the path stands there still. A regular file is replaced whole.
TEST(AutomationReports, EveryReportWriterWritesOnlyARegularFileNeverThroughALink)
{
    QTemporaryDir dir;
    const QString users = dir.path() + QStringLiteral("/notes.txt");
    enum Kind { LinkToFile, LinkToNothing, Fifo, Regular, Absent };
    const struct
    {
        const char* name;
        Kind kind;
    } standing[] = {
        {"link to a user's file", LinkToFile}, {"dangling link", LinkToNothing}, {"FIFO", Fifo},
        {"regular file", Regular}, {"nothing", Absent},
    };
    for (const auto& w : reportWriters()) {
        for (const auto& at : standing) {
            SCOPED_TRACE(std::string(w.name) + ", " + at.name);
            writeFile(users, "my set list, do not lose\n");
            const QString report = dir.path() + QStringLiteral("/report.json");
            ::unlink(QFile::encodeName(report).constData());
            if (at.kind == LinkToFile) {
                ASSERT_TRUE(QFile::link(users, report));
            } else if (at.kind == LinkToNothing) {
                ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/gone.txt"), report));
            } else if (at.kind == Fifo) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(report).constData(), 0644), 0);
            }
            if (at.kind == Regular)
                writeFile(report, "{\"earlier\": true}\n");
            testing_env::LogCapture log;
            QString why;
            const bool regular = at.kind == Regular || at.kind == Absent;
            EXPECT_EQ(w.write(report, &why), regular);
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(report).constData(), &st), 0);
            if (regular) {
                EXPECT_TRUE(S_ISREG(st.st_mode));
                QFile file(report);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_TRUE(file.readAll().contains("\n"));
            } else {
                EXPECT_EQ(S_ISLNK(st.st_mode), at.kind != Fifo);
                EXPECT_EQ(S_ISFIFO(st.st_mode), at.kind == Fifo);
                EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/gone.txt")));
                if (w.logged) {
                    EXPECT_TRUE(log.contains(QLatin1String(w.logged))) << log.lines.join(QLatin1Char('\n')).toStdString();
                } else {
                    EXPECT_TRUE(why.contains(QStringLiteral("not a regular file"))) << why.toStdString();
                }
            }
            QFile user(users);
            ASSERT_TRUE(user.open(QIODevice::ReadOnly));
            EXPECT_EQ(user.readAll(), QByteArray("my set list, do not lose\n"));
            // No temporary left beside it.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".tmp")),
                      QStringList());
        }
    }
}

// Every writer of a self-test report, once a stop signal has halted the
// runs (a stop that came in the middle of the run, which still did all its
// work within its grace), writes a report that says it was stopped and
// why; a fault that halted them fails it without the stop mark; without a
// halt the report carries no mark.
TEST(AutomationReports, EveryReportWriterMarksAReportWrittenAfterAStop)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        AutomationHaltKind halt;
        const char* reason;
    } halts[] = {
        {"no halt", AutomationHaltKind::None, ""},
        {"stopped by a signal", AutomationHaltKind::Signal, "stopped by SIGTERM"},
        {"halted by a fault", AutomationHaltKind::Fault, "progress file \"p\" is a FIFO, not a regular file"},
    };
    for (const auto& w : reportWriters()) {
        for (const auto& h : halts) {
            SCOPED_TRACE(std::string(w.name) + ", " + h.name);
            automationClearHalt();
            automationRequestHalt(h.halt, QLatin1String(h.reason));
            const QString report = dir.path() + QStringLiteral("/report.json");
            QString why;
            EXPECT_TRUE(w.write(report, &why)) << why.toStdString();
            automationClearHalt();
            QFile file(report);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
            ASSERT_FALSE(r.isEmpty());
            EXPECT_EQ(r.value(QStringLiteral("stopped")).toBool(false), h.halt == AutomationHaltKind::Signal)
                << QJsonDocument(r).toJson().toStdString();
            if (h.halt == AutomationHaltKind::None) {
                EXPECT_FALSE(r.contains(QStringLiteral("haltReason")));
            } else {
                EXPECT_EQ(r.value(QStringLiteral("haltReason")).toString(), QLatin1String(h.reason));
                EXPECT_FALSE(r.value(QStringLiteral("success")).toBool(true));
            }
        }
    }
}

// The set-up's waits take a pause too: a pause during one holds it, with
// "paused" rows under the set-up's stage, until it is withdrawn; a stop
// ends the wait.
TEST(AutomationControlFile, ASetUpWaitHoldsForAPauseAndEndsOnAStop)
{
    QTemporaryDir dir;
    EffectsAutomationContext ctx;
    ctx.controlPath = dir.path() + QStringLiteral("/control.json");
    ctx.progressPath = dir.path() + QStringLiteral("/progress.jsonl");
    writeFile(ctx.controlPath, "{\"paused\": true}");
    const QString control = ctx.controlPath;
    QTimer::singleShot(700, [control] { writeFile(control, "{}"); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ctx.holdFor(100, QStringLiteral("effects_setup")));
    EXPECT_GE(clock.elapsed(), 650);
    QFile rows(ctx.progressPath);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly | QIODevice::Text));
    int paused = 0;
    for (const QByteArray& line : rows.readAll().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.value(QStringLiteral("status")).toString() == QStringLiteral("paused")) {
            ++paused;
            EXPECT_EQ(row.value(QStringLiteral("stage")).toString(), QStringLiteral("effects_setup"));
        }
    }
    EXPECT_GE(paused, 2);

    writeFile(ctx.controlPath, "{\"stopRequested\": true}");
    EXPECT_FALSE(ctx.holdFor(5000, QStringLiteral("effects_setup")));
    EXPECT_TRUE(ctx.stopped);
}

// A pause asked for inside a long step (the matrix set-up) cannot be taken
// before the step's end: the rows say it is pending (at most one such row a
// second) until a poll takes it, and nothing more once it was taken.
TEST(AutomationControlFile, APauseAskedForInsideAStepIsShownPendingUntilTaken)
{
    QTemporaryDir dir;
    EffectsAutomationContext ctx;
    ctx.controlPath = dir.path() + QStringLiteral("/control.json");
    ctx.progressPath = dir.path() + QStringLiteral("/progress.jsonl");
    ctx.checkpointPath = dir.path() + QStringLiteral("/effects-checkpoint.txt");
    ctx.checkpoint(QStringLiteral("setup matrix begin"));
    writeFile(ctx.controlPath, "{\"paused\": true}");
    ctx.checkpoint(QStringLiteral("setup lamps placed"));
    ctx.checkpoint(QStringLiteral("setup patch built"));
    const QString control = ctx.controlPath;
    QTimer::singleShot(400, [control] { writeFile(control, "{}"); });
    EXPECT_TRUE(ctx.pollControl(QStringLiteral("effects_setup")));
    ctx.checkpoint(QStringLiteral("setup end"));

    QFile rows(ctx.progressPath);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList statuses;
    for (const QByteArray& line : rows.readAll().split('\n')) {
        const QString status = QJsonDocument::fromJson(line).object().value(QStringLiteral("status")).toString();
        if (!status.isEmpty() && !(status == QStringLiteral("paused") && statuses.value(statuses.size() - 1) == status))
            statuses << status;
    }
    EXPECT_EQ(statuses, (QStringList{"running", "running", "pause_pending", "running", "paused", "running"}));
}

// The 2-D regression's set-up report beside the report the run was given:
// named after it, and a file of another kind at that name (the user's) is
// never written over; an earlier set-up report is.
TEST(AutomationReports, TheSetUpReportBesideARunsReportTakesANameNothingElseHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString report = dir.filePath(QStringLiteral("run.json"));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    const QString own = dir.filePath(QStringLiteral("run.layout-setup.json"));
    EXPECT_EQ(preview_regression::setupReportPath(report), own) << "nothing there";
    ASSERT_TRUE(write(own, "{\"scenario\": \"batch_add\"}"));
    EXPECT_EQ(preview_regression::setupReportPath(report), own) << "an earlier set-up report";
    ASSERT_TRUE(write(own, "{\"schedule\": []}"));
    EXPECT_EQ(preview_regression::setupReportPath(report), dir.filePath(QStringLiteral("run.layout-setup-2.json")))
        << "the user's file";
    ASSERT_TRUE(write(dir.filePath(QStringLiteral("run.layout-setup-2.json")), "notes"));
    EXPECT_EQ(preview_regression::setupReportPath(report), dir.filePath(QStringLiteral("run.layout-setup-3.json")));
}
