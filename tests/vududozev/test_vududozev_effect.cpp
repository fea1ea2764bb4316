// The plug-in, the Aurora effect (frame step, file form, panel) and the
// thumbnails, on a registry of 197 fixture rows without OpenGL.
#include "EffectLibraryTable.h"
#include "AuroraGlRenderer.h"
#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"
#include "PresetRegistry.h"
#include "PresetThumbnail.h"
#include "ThemeManager.h"
#include "VodovaVoziro.h"
#include "VududoZevFixture.h"
#include "VududoZevPlugin.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<qint64> g_now{0};
qint64 fakeClock()
{
    return g_now.load();
}
int noGl()
{
    return 0;
}

class RegistryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        installPainterBlock(fixturePainterBlock);
        setGlslAvailabilityHook(noGl);
        VodovaVoziro::setClock(fakeClock);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

struct Layer
{
    Layer(int w, int h, int d)
        : w(w), cells(static_cast<size_t>(w * h * d * 2), 0), rows(static_cast<size_t>(h * d)),
          planes(static_cast<size_t>(d))
    {
        for (int z = 0; z < d; ++z) {
            planes[static_cast<size_t>(z)] = &rows[static_cast<size_t>(z * h)];
            for (int y = 0; y < h; ++y)
                rows[static_cast<size_t>(z * h + y)] = &cells[static_cast<size_t>((z * h + y) * 2 * w)];
        }
    }
    int*** buffer() { return planes.data(); }
    int w;
    std::vector<int> cells;
    std::vector<int*> rows;
    std::vector<int**> planes;
};

FixtureStage* fixtureStageOf(VodovaVoziro& e)
{
    return dynamic_cast<FixtureStage*>(e.stage);
}

QString writeLayer(VodovaVoziro& e)
{
    QString out;
    QXmlStreamWriter w(&out);
    e.WriteSettingOut(&w);
    return out;
}

// Reads an RItem document into a fresh layer-mode effect.
std::unique_ptr<VodovaVoziro> readLayer(const QString& xml, bool* ok = nullptr)
{
    auto e = std::make_unique<VodovaVoziro>(QStringLiteral("aurora"), 0);
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    IEffect* got = e->ReadSettingIn(&r);
    if (ok)
        *ok = got == e.get();
    return e;
}

QString item(const QString& inner)
{
    return QStringLiteral("<RItem RType=\"76\" MapPos=\"0,0,0\"><Alpha>255</Alpha>"
                          "<OutputBrightness>255</OutputBrightness>%1</RItem>")
        .arg(inner);
}

class LanguageScope
{
public:
    explicit LanguageScope(int lang) : m_old(lumensdk::appLanguage()) { lumensdk::LanguageNotifier::instance()->setLanguage(lang); }
    ~LanguageScope() { lumensdk::LanguageNotifier::instance()->setLanguage(m_old); }

private:
    int m_old;
};

} // namespace

TEST(VududoZevPlugin, AnswersAndCategories)
{
    LanguageScope english(0);
    VududoZevPlugin p;
    const effectlibraries::LibraryRow& row = effectlibraries::library("vududozev");
    EXPECT_EQ(p.id(), row.id());
    EXPECT_EQ(p.category(), QLatin1String(row.category));
    EXPECT_EQ(p.legacyRType(), row.rtype);
    EXPECT_TRUE(p.icon().isNull());
    EXPECT_EQ(p.displayName(), QString::fromUtf8(row.displayName));
    EXPECT_STREQ(p.metaObject()->className(), row.pluginClass);
    EXPECT_EQ(p.presetCount(), 197);
    struct C { int i; const char* category; };
    for (const C& c : {C{0, "Space"}, C{32, "Space"}, C{33, "Light"}, C{62, "Nature"}, C{167, "SCADA"},
                       C{196, "SCADA"}, C{197, ""}, C{-1, ""}})
        EXPECT_EQ(p.presetCategory(c.i), QString::fromLatin1(c.category)) << c.i;
    EXPECT_TRUE(p.presetId(-1).isEmpty());
    EXPECT_TRUE(p.presetId(197).isEmpty());
    EXPECT_TRUE(p.presetName(197).isEmpty());
    EXPECT_EQ(p.createPreset(197), nullptr);
    EXPECT_EQ(p.presetId(196), "alarmrows");
    EXPECT_EQ(presetIndexOf("gpu-plasma"), -1);
    EXPECT_EQ(presetIndexOf("Nebula"), -1);
    EXPECT_EQ(presetIndexOf("nebula "), -1);
    EXPECT_EQ(presetIndexOf("nebula"), 0);

    std::unique_ptr<IEffectBase> a(p.createPreset(5));
    std::unique_ptr<IEffectBase> b(p.createPreset(5));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    auto* va = dynamic_cast<VodovaVoziro*>(a.get());
    ASSERT_TRUE(va);
    EXPECT_TRUE(va->listEntry);
    EXPECT_EQ(va->stage, nullptr);
    EXPECT_FALSE(va->RenderFrame());
    EXPECT_EQ(va->TabWidgetUI(), nullptr);

    std::unique_ptr<IEffectBase> layer(p.create());
    auto* vl = dynamic_cast<VodovaVoziro*>(layer.get());
    ASSERT_TRUE(vl);
    EXPECT_EQ(vl->getRType(), 76);
    EXPECT_EQ(vl->animationId, "aurora");
    EXPECT_EQ(vl->effectTitle(), "Name 62");

    {
        LanguageScope chinese(1);
        EXPECT_EQ(p.displayName(), "极光实验室");
        EXPECT_EQ(p.presetCategory(0), "宇宙星空");
        EXPECT_EQ(p.presetName(3), "中3");
    }
}

TEST(VududoZevPlugin, CategoryListsByRowCount)
{
    const QVector<PresetCategory> at197 = presetCategories(197);
    ASSERT_EQ(at197.size(), 8);
    EXPECT_EQ(at197.last().nameEn, "SCADA");
    EXPECT_EQ(at197.last().end, 197);
    const QVector<PresetCategory> at216 = presetCategories(216);
    ASSERT_EQ(at216.size(), 9);
    EXPECT_EQ(at216.last().nameZh, "GPU 着色器");
    EXPECT_EQ(at216.last().first, 197);
    EXPECT_EQ(presetCategoryIndex(197, 216), 8);
    EXPECT_EQ(presetCategoryIndex(215, 216), 8);
    EXPECT_TRUE(presetCategories(0).isEmpty());
    const QVector<PresetCategory> over = presetCategories(300);
    ASSERT_EQ(over.size(), 1);
    EXPECT_EQ(over.first().nameEn, "All");
    EXPECT_EQ(presetCategories(20).size(), 1);
    EXPECT_EQ(presetCategories(20).first().end, 20);
}

TEST(AuroraEffect, CanvasSizes)
{
    struct C { int w, h; QSize canvas; };
    const C cases[] = {{0, 0, {240, 240}},   {1, 1, {240, 240}},    {16, 16, {240, 240}}, {100, 50, {240, 120}},
                       {300, 200, {600, 400}}, {480, 480, {540, 540}}, {1000, 100, {960, 96}}, {600, 10, {960, 32}},
                       {200, 3, {400, 32}},   {10, 600, {32, 540}}};
    for (const C& c : cases)
        EXPECT_EQ(VodovaVoziro::canvasSizeFor(c.w, c.h), c.canvas) << c.w << "x" << c.h;
}

TEST(AuroraEffect, FrameStepClock)
{
    VodovaVoziro e(QStringLiteral("nebula"), 0);
    EXPECT_EQ(e.stage->canvasSize, QSize(240, 240));
    Layer layer(4, 4, 1);
    for (int i = 0; i < 16; ++i)
        layer.cells[static_cast<size_t>((i / 4) * 8 + 4 + i % 4)] = 1;
    e.setTmpShape(layer.buffer(), 4, 4, 1);
    g_now = 1'000'000'000;
    ASSERT_TRUE(e.RenderFrame());
    FixtureStage* s = fixtureStageOf(e);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->lastStep, 1.0 / 60);
    EXPECT_EQ(quint32(layer.cells[0]), 0xFF4FD1FFu);

    g_now += 2'000'000'000;  // a long gap advances 0.1 s only
    e.RenderFrame();
    EXPECT_DOUBLE_EQ(s->lastStep, 0.1);

    // Paused: sampled, not advanced; after StartContinue the first step is 1/60 s.
    e.StopPause(0);
    EXPECT_FALSE(e.isActive());
    const int steps = s->steps;
    g_now += 5'000'000'000;
    EXPECT_TRUE(e.RenderFrame());
    EXPECT_EQ(s->steps, steps);
    e.StartContinue(0);
    g_now += 16'000'000;
    e.RenderFrame();
    EXPECT_DOUBLE_EQ(s->lastStep, 1.0 / 60);

    // Count change: applies at once, rebuild at the next step, and a second
    // change within 150 ms waits.
    e.updateSettings([](AuroraSettings& st) { st.count = 150; });
    g_now += 16'000'000;
    e.RenderFrame();
    EXPECT_NE(fixtureStageOf(e), s);
    EXPECT_EQ(e.stage->density, 1.5);
    FixtureStage* rebuilt = fixtureStageOf(e);
    e.updateSettings([](AuroraSettings& st) { st.count = 200; });
    g_now += 100'000'000;
    e.RenderFrame();
    EXPECT_EQ(fixtureStageOf(e), rebuilt);
    EXPECT_EQ(e.stage->density, 2.0);
    g_now += 60'000'000;
    e.RenderFrame();
    EXPECT_NE(fixtureStageOf(e), rebuilt);
}

TEST(AuroraEffect, SlowFrameSkipsOneRender)
{
    VodovaVoziro e(QStringLiteral("nebula"), 0);
    Layer layer(2, 2, 1);
    e.setTmpShape(layer.buffer(), 2, 2, 1);
    FixtureStage::sleepMs = 45;
    g_now += 16'000'000;
    e.RenderFrame();
    FixtureStage::sleepMs = 0;
    FixtureStage* s = fixtureStageOf(e);
    EXPECT_TRUE(e.slowFrame);
    const int paints = s->paints;
    g_now += 16'000'000;
    EXPECT_TRUE(e.RenderFrame());
    EXPECT_EQ(s->paints, paints);
    EXPECT_FALSE(e.slowFrame);
    g_now += 16'000'000;
    e.RenderFrame();
    EXPECT_EQ(s->paints, paints + 1);
}

TEST(AuroraEffect, UnknownIdsAndClone)
{
    LanguageScope english(0);
    VodovaVoziro unknown(QStringLiteral("nosuch"), 0);
    EXPECT_EQ(unknown.animationId, "aurora");
    EXPECT_EQ(unknown.effectTitle(), "Name 62");

    VodovaVoziro entry(QStringLiteral("nebula"), 1);
    EXPECT_FALSE(entry.coverPixmap().isNull());
    std::unique_ptr<IEffect> clone(entry.cloneNewObj());
    auto* c = dynamic_cast<VodovaVoziro*>(clone.get());
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->listEntry);
    EXPECT_EQ(c->animationId, "nebula");
    Layer layer(2, 2, 1);
    c->setTmpShape(layer.buffer(), 2, 2, 1);
    EXPECT_TRUE(c->RenderFrame());
}

TEST(AuroraSettingsFile, GoldenAndRoundTrip)
{
    VodovaVoziro e(QStringLiteral("aurora"), 0);
    const QString xml = writeLayer(e);
    const QString golden = QStringLiteral(
        "<AuroraAnimation>aurora</AuroraAnimation><AuroraAccent>#4fd1ff</AuroraAccent>"
        "<AuroraBackground>0</AuroraBackground><AuroraCount>100</AuroraCount><AuroraValue>50</AuroraValue>"
        "<AuroraSpeed>1.000</AuroraSpeed><AuroraQuality>100</AuroraQuality><AuroraFpsCap>0</AuroraFpsCap>"
        "<AuroraContentAspect>0</AuroraContentAspect><AuroraFit>0</AuroraFit><AuroraSmooth>1</AuroraSmooth>"
        "<AuroraZMode>1</AuroraZMode><AuroraAlphaMode>1</AuroraAlphaMode><AuroraThreshold>24</AuroraThreshold>"
        "<AuroraBrightness>1.000</AuroraBrightness><AuroraContrast>1.000</AuroraContrast>"
        "<AuroraSaturation>1.000</AuroraSaturation><AuroraGamma>1.000</AuroraGamma></RItem>");
    EXPECT_TRUE(xml.endsWith(golden)) << qPrintable(xml);

    e.setAnimationId(QStringLiteral("nebula"));
    e.updateSettings([](AuroraSettings& s) {
        s.accent = QColor(0x12, 0x34, 0x56);
        s.background = 7;
        s.count = 180;
        s.value = 20;
        s.speed = 1.23456;
        s.contrast = 1.5;
        s.saturation = 0.25;
        s.gamma = 2.2;
    });
    bool ok = false;
    auto back = readLayer(writeLayer(e), &ok);
    EXPECT_TRUE(ok);
    const AuroraSettings s = back->settingsCopy();
    EXPECT_EQ(s.animation, "nebula");
    EXPECT_EQ(back->animationId, "nebula");
    EXPECT_EQ(s.accent, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(s.background, 7);
    EXPECT_EQ(s.count, 180);
    EXPECT_EQ(s.value, 20);
    EXPECT_DOUBLE_EQ(s.speed, 1.235);
    EXPECT_DOUBLE_EQ(s.contrast, 1.5);
    EXPECT_DOUBLE_EQ(s.saturation, 0.25);
    EXPECT_DOUBLE_EQ(s.gamma, 2.2);
}

TEST(AuroraSettingsFile, ClampsThemeAndBadNumbers)
{
    struct C { const char* inner; int count; int background; double speed; double gamma; double contrast; };
    const C cases[] = {
        {"<AuroraCount>abc</AuroraCount>", 25, 0, 1.0, 1.0, 1.0},
        {"<AuroraCount>500</AuroraCount><AuroraBackground>-3</AuroraBackground>", 300, 0, 1.0, 1.0, 1.0},
        {"<AuroraSpeed>9</AuroraSpeed><AuroraGamma>0.1</AuroraGamma>", 100, 0, 4.0, 0.5, 1.0},
        {"<AuroraSpeed>nan</AuroraSpeed><AuroraGamma>inf</AuroraGamma><AuroraContrast>NaN</AuroraContrast>", 100, 0,
         0.1, 0.5, 0.5},
    };
    for (const C& c : cases) {
        auto e = readLayer(item(QString::fromLatin1(c.inner)));
        const AuroraSettings s = e->settingsCopy();
        EXPECT_EQ(s.count, c.count) << c.inner;
        EXPECT_EQ(s.background, c.background) << c.inner;
        EXPECT_DOUBLE_EQ(s.speed, c.speed) << c.inner;
        EXPECT_DOUBLE_EQ(s.gamma, c.gamma) << c.inner;
        EXPECT_DOUBLE_EQ(s.contrast, c.contrast) << c.inner;
    }
    auto themed = readLayer(item("<AuroraAccent>THEME</AuroraAccent>"));
    EXPECT_EQ(themed->settingsCopy().accent, QColor(ThemeManager::accentColor()));
    auto bad = readLayer(item("<AuroraAccent>#12345z</AuroraAccent>"));
    EXPECT_EQ(bad->settingsCopy().accent, QColor(0x4F, 0xD1, 0xFF));
    auto empty = readLayer(item(QString()));
    EXPECT_EQ(empty->animationId, "aurora");
}

TEST(AuroraSettingsFile, NestedUnknownElementsAreSkippedWhole)
{
    bool ok = false;
    auto e = readLayer(item("<Extra><AuroraCount>30</AuroraCount><Deep>x</Deep></Extra>"
                            "<AuroraAnimation>nebula</AuroraAnimation><AuroraCount>77</AuroraCount>"),
                       &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(e->settingsCopy().count, 77);
    EXPECT_EQ(e->animationId, "nebula");

    // A cut-off document keeps what was read and answers null.
    auto cut = readLayer(QStringLiteral("<RItem RType=\"76\"><Alpha>255</Alpha><AuroraCount>66</AuroraCount>"
                                        "<AuroraValue>9"),
                         &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cut->settingsCopy().count, 66);
}

TEST(AuroraSettingsFile, GpuIdWithoutGlIsSavedBackUnchanged)
{
    for (const char* id : {"gpu-plasma", "gpu-unknown", "madeup"}) {
        auto e = readLayer(item(QStringLiteral("<AuroraAnimation>%1</AuroraAnimation>").arg(id)));
        EXPECT_EQ(e->settingsCopy().animation, QString::fromLatin1(id));
        EXPECT_TRUE(writeLayer(*e).contains(QStringLiteral("<AuroraAnimation>%1</AuroraAnimation>").arg(id)));
    }
    auto gpu = readLayer(item("<AuroraAnimation>gpu-plasma</AuroraAnimation>"));
    EXPECT_EQ(gpu->animationId, "gpu-plasma");
    LanguageScope english(0);
    EXPECT_EQ(gpu->effectTitle(), "Plasma GPU");
    EXPECT_FALSE(gpu->stageSupportsCount);
    auto other = readLayer(item("<AuroraAnimation>gpu-unknown</AuroraAnimation>"));
    EXPECT_EQ(other->animationId, "aurora");
}

namespace {
QColor g_dialogAnswer;
QString g_dialogTitle;
QColor answerDialog(const QColor&, QWidget*, const QString& title)
{
    g_dialogTitle = title;
    return g_dialogAnswer;
}
} // namespace

TEST(AuroraPanel, SlidersByCategory)
{
    LanguageScope english(0);
    struct C { QString id; bool count; bool value; const char* label; };
    const C cases[] = {{"nebula", true, false, "Stars"},          {fixtureId(33), true, false, "Particles"},
                       {"aurora", true, false, "Drops"},           {fixtureId(80), true, false, "Elements"},
                       {fixtureId(109), true, false, "Particles"}, {fixtureId(125), true, false, "Lines"},
                       {fixtureId(156), true, false, "Elements"},  {"alarmrows", false, true, nullptr},
                       {"gpu-plasma", false, false, nullptr},      {fixtureId(1), false, false, nullptr}};
    for (const C& c : cases) {
        VodovaVoziro e(QStringLiteral("aurora"), 0);
        e.setAnimationId(c.id);
        ASSERT_TRUE(e.TabWidgetUI()) << qPrintable(c.id);
        EXPECT_EQ(e.countSlider != nullptr, c.count) << qPrintable(c.id);
        EXPECT_EQ(e.valueSlider != nullptr, c.value) << qPrintable(c.id);
        if (c.label) {
            EXPECT_EQ(e.countSlider->TextLabel()->text(), QString::fromLatin1(c.label));
        }
        if (c.value) {
            EXPECT_EQ(e.valueSlider->TextLabel()->text(), "Value");
        }
        EXPECT_EQ(e.swatchButtons.size(), 8);
        EXPECT_EQ(e.backgroundCombo->count(), 21);
    }
}

TEST(AuroraPanel, SwatchesColourDialogAndLanguage)
{
    LanguageScope english(0);
    VodovaVoziro e(QStringLiteral("nebula"), 0);
    ASSERT_TRUE(e.TabWidgetUI());
    e.swatchButtons.at(1)->click();
    EXPECT_EQ(e.settingsCopy().accent, QColor(0xFF, 0x4F, 0xD8));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.swatchButtons.at(i)->styleSheet().contains("border:2px solid #ffffff;border-radius"), i == 1);
    EXPECT_EQ(e.customColorButton->toolTip(), "#FF4FD8");

    VodovaVoziro::setColorDialog(answerDialog);
    g_dialogAnswer = QColor();
    e.customColorButton->click();
    EXPECT_EQ(e.settingsCopy().accent, QColor(0xFF, 0x4F, 0xD8));
    EXPECT_EQ(g_dialogTitle, "Effect color");
    g_dialogAnswer = QColor(1, 2, 3);
    e.customColorButton->click();
    EXPECT_EQ(e.settingsCopy().accent, QColor(1, 2, 3));
    EXPECT_EQ(e.customColorButton->toolTip(), "#010203");
    VodovaVoziro::setColorDialog(nullptr);

    e.contrastSlider->setVal(150);
    EXPECT_DOUBLE_EQ(e.settingsCopy().contrast, 1.5);
    e.backgroundCombo->setCurrentIndex(14);
    EXPECT_EQ(e.settingsCopy().background, 14);

    const QString bgText = e.backgroundCombo->itemText(1);
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e.countSlider->TextLabel()->text(), "星点数量");
    EXPECT_EQ(e.customColorButton->text(), "自定义颜色…");
    EXPECT_EQ(e.speedSlider->TextLabel()->text(), "速度");
    // The background names follow the language like every other text.
    EXPECT_EQ(bgText, "Deep Space");
    EXPECT_EQ(e.backgroundCombo->itemText(1), "深空");
}

TEST(PresetThumbnails, RenderCacheAndFiles)
{
    QDir(thumbnailDir()).removeRecursively();
    {
        std::lock_guard<std::mutex> lock(thumbnailCache().mutex);
        thumbnailCache().pictures.clear();
    }
    const QPixmap first = presetThumbnail(QStringLiteral("nebula"), QSize(100, 67));
    EXPECT_EQ(first.size(), QSize(100, 67));
    EXPECT_TRUE(QFile::exists(thumbnailDir() + "/nebula.png"));
    EXPECT_EQ(QImage(thumbnailDir() + "/nebula.png").size(), QSize(100, 67));
    {
        std::lock_guard<std::mutex> lock(thumbnailCache().mutex);
        EXPECT_TRUE(thumbnailCache().pictures.contains("nebula@100x67"));
    }
    QFile::remove(thumbnailDir() + "/nebula.png");
    EXPECT_EQ(presetThumbnail(QStringLiteral("nebula"), QSize(100, 67)).cacheKey(), first.cacheKey());

    EXPECT_EQ(FixtureStage::lastCanvas, QSize(160, 107));
    // The offline canvas: 160 wide, never below 90 high.
    const QPixmap wide = presetThumbnail(QStringLiteral("rowc"), QSize(400, 50));
    EXPECT_EQ(wide.size(), QSize(160 * 50 / 90, 50));
    EXPECT_EQ(FixtureStage::lastCanvas, QSize(160, 90));

    // Not in the registry: the title card, nothing written.
    const QPixmap card = presetThumbnail(QStringLiteral("gpu-plasma"), QSize(100, 67));
    EXPECT_EQ(card.size(), QSize(100, 67));
    EXPECT_FALSE(QFile::exists(thumbnailDir() + "/gpu-plasma.png"));
    EXPECT_TRUE(presetThumbnail(QStringLiteral("../evil"), QSize(10, 10)).size() == QSize(10, 10));
    EXPECT_FALSE(QFile::exists(QFileInfo(thumbnailDir() + "/../evil.png").absoluteFilePath()));

    // A file that is no image is replaced by a fresh render.
    QFile bad(thumbnailDir() + "/rowd.png");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a png");
    bad.close();
    EXPECT_EQ(presetThumbnail(QStringLiteral("rowd"), QSize(100, 67)).size(), QSize(100, 67));
    EXPECT_FALSE(QImage(thumbnailDir() + "/rowd.png").isNull());

    EXPECT_EQ(renderFallbackCover(QSize(5, 5)).size(), QSize(8, 8));
    EXPECT_EQ(fallbackCoverFontPixelSize(67), 13);
    EXPECT_EQ(fallbackCoverFontPixelSize(44), 8);
    EXPECT_EQ(fallbackCoverFontPixelSize(45), 9);
}

TEST(AuroraEffect, FramesWhileTheGuiThreadEdits)
{
    VodovaVoziro e(QStringLiteral("nebula"), 0);
    Layer layer(8, 4, 1);
    for (size_t i = 0; i < layer.cells.size(); ++i)
        layer.cells[i] = (i / 8) % 2;  // the second half of each row: lamp marks
    e.setTmpShape(layer.buffer(), 8, 4, 1);
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        for (int i = 0; i < 300; ++i)
            e.RenderFrame();
        done = true;
    });
    for (int i = 0; !done; ++i) {
        e.updateSettings([i](AuroraSettings& s) { s.count = 25 + i % 200; s.contrast = 1.0 + (i % 5) / 10.0; });
        if (i % 7 == 0)
            e.setAnimationId(i % 14 ? QStringLiteral("aurora") : QStringLiteral("rowc"));
        if (i % 11 == 0)
            e.AnimateReset();
        if (i % 13 == 0) {
            e.StopPause(0);
            e.StartContinue(0);
        }
        g_now += 1'000'000;
    }
    renderer.join();

    // Once freed, a frame step writes no lamp.
    e.RenderFrame();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            layer.cells[static_cast<size_t>(y * 16 + x)] = 7;
    e.freeMyObject();
    e.RenderFrame();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(layer.cells[static_cast<size_t>(y * 16 + x)], 7);
}

TEST(AuroraEffect, SamplesAtTheFramesOwnMapPosition)
{
    // The layer engine zeroes only the transform copy of the map position
    // for the frame; a placed layer must not be shifted a second time here.
    VodovaVoziro e(QStringLiteral("nebula"), 0);
    Layer layer(4, 1, 1);
    for (int x = 0; x < 4; ++x)
        layer.cells[static_cast<size_t>(4 + x)] = 1;
    e.setTmpShape(layer.buffer(), 4, 1, 1);
    e.setPosition(2, 0, 0);
    {
        IEffect::SettingsLock lock = e.lockSettings();
        e.mapPosTransform = QVector3D(0, 0, 0);
    }
    g_now += 16'000'000;
    ASSERT_TRUE(e.RenderFrame());
    for (int x = 0; x < 4; ++x)
        EXPECT_NE(layer.cells[static_cast<size_t>(x)], 0) << x;

    // With the transform copy left in place the shift applies.
    for (int x = 0; x < 4; ++x)
        layer.cells[static_cast<size_t>(x)] = 0;
    {
        IEffect::SettingsLock lock = e.lockSettings();
        e.mapPosTransform = QVector3D(2, 0, 0);
    }
    g_now += 16'000'000;
    e.RenderFrame();
    EXPECT_EQ(layer.cells[0], 0);
    EXPECT_EQ(layer.cells[1], 0);
    EXPECT_NE(layer.cells[2], 0);
}
