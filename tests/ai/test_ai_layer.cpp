// The AI dynamic layer: its panel, titles and labels, speed, the project
// XML, the frame step with its image asset, and picture strips to look at.
#include "EffectFamilyTestSupport.h"

#include "AiDynamicEffect.h"
#include "AiSilhouettes.h"
#include "CSliderSpinbox.h"
#include "HostileInput.h"
#include "LanguageNotifier.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;

namespace {

using Layer = std::unique_ptr<AiDynamicEffect, effecttest::EffectDeleter>;

Layer make(const AiEffectSpec& spec = AiEffectSpec::defaultSpec(), const QString& prompt = QString(),
           const QString& model = QString())
{
    return Layer(new AiDynamicEffect(spec, prompt, model));
}

AiEffectSpec specWith(int mode, std::initializer_list<std::pair<const char*, double>> values = {})
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.mode = mode;
    for (const auto& v : values)
        s.setParamValue(QString::fromLatin1(v.first), v.second);
    return s;
}

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

CSliderSpinbox* slider(AiDynamicEffect* e, int i)
{
    return static_cast<CSliderSpinbox*>(e->paramControls().at(i));
}

class Language
{
public:
    explicit Language(int lang) { lumensdk::LanguageNotifier::instance()->setLanguage(lang); }
    ~Language() { lumensdk::LanguageNotifier::instance()->setLanguage(2); }
};

QString screenshotDir()
{
    const QString dir = QStringLiteral(SCREENSHOT_DIR "/ai");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(AiLayer, TitlesByLanguage)
{
    struct Case { const char* title; const char* english; const char* chinese; } cases[] = {
        {"AI Dynamic", "AI Ripple", "AI 波纹"}, {"AI 波纹", "AI Ripple", "AI 波纹"}, {"   ", "AI Ripple", "AI 波纹"},
        {"  Crab dance ", "Crab dance", "Crab dance"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aiDisplayTitle(u8(c.title)), u8(c.english));
        Language zh(1);
        EXPECT_EQ(aiDisplayTitle(u8(c.title)), u8(c.chinese));
    }
    auto e = make();
    EXPECT_EQ(e->getRType(), 35);
    EXPECT_EQ(e->effectTitle(), QStringLiteral("AI Ripple"));
    EXPECT_EQ(e->coverPixmap().size(), QSize(100, 67));
    EXPECT_EQ(e->Opacity(), 255);
    EXPECT_FALSE(e->isActive());
}

TEST(AiLayer, PanelSlidersAndLabels)
{
    auto e = make();
    ASSERT_EQ(e->paramControls().size(), 16);
    // The built-in description follows the UI language.
    EXPECT_EQ(e->infoLabel()->text(), lumensdk::isChineseLanguage() ? u8("由 AI JSON 驱动的可调动态特效")
                                                                   : u8("Adjustable dynamic effect driven by AI JSON"));
    struct Label { const char* id; const char* label; const char* english; const char* chinese; } labels[] = {
        {"speed", "速度", "BPM", "速度"}, {"count", "数量", "Count", "数量"}, {"radius", "", "Radius", "半径"},
        {"glow", "发光", "发光", "发光"}, {"thing", "", "thing", "thing"}, {"x", "强度", "Intensity", "强度"},
        {"size", "  ", "Size", "size"}, {"variant", "变体", "Variant", "变体"}, {"twist", "Twist", "Twist", "扭曲"},
    };
    for (const Label& l : labels) {
        EXPECT_EQ(aiParamLabelText(QString::fromLatin1(l.id), u8(l.label), false), u8(l.english)) << l.id;
        EXPECT_EQ(aiParamLabelText(QString::fromLatin1(l.id), u8(l.label), true), u8(l.chinese)) << l.id;
    }

    AiEffectSpec s;
    s.parameters = {AiEffectParam(QStringLiteral("amount"), QString(), 0, 2, 0.75)};
    auto one = make(s);
    ASSERT_EQ(one->paramControls().size(), 1);
    CSliderSpinbox* c = slider(one.get(), 0);
    EXPECT_EQ(c->val(), 750);
    emit c->CSliderSpinboxChanged(1500);
    EXPECT_DOUBLE_EQ(one->spec().paramValue(QStringLiteral("amount"), 0), 1.5);
    EXPECT_TRUE(one->clearPending);
    EXPECT_EQ(one->infoLabel()->text(), QStringLiteral("AI-generated dynamic effect"));

    auto none = make(AiEffectSpec());
    EXPECT_TRUE(none->paramControls().isEmpty());
    EXPECT_DOUBLE_EQ(none->cSpeed(), 0.035);

    // A new language rebuilds the sliders without adding to the panel.
    const int items = e->panelLayout->count();
    {
        Language zh(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(e->panelLayout->count(), items);
        EXPECT_EQ(e->effectTitle(), u8("AI 波纹"));
        EXPECT_EQ(e->infoLabel()->text(), u8("由 AI JSON 驱动的可调动态特效"));
    }
}

TEST(AiLayer, SpeedValue)
{
    auto e = make();
    EXPECT_DOUBLE_EQ(e->cSpeed(), 0.035);
    e->setSpeed(0);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 0.001);
    EXPECT_DOUBLE_EQ(e->spec().paramValue(QStringLiteral("speed"), 0), 0.05);
    e->setSpeed(2);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 0.07);
    emit slider(e.get(), 0)->CSliderSpinboxChanged(9000);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 3 * 0.035);
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.setParamValue(QStringLiteral("speed"), 0.5);
    e->setSpec(s);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 0.5 * 0.035);
    EXPECT_EQ(e->paramControls().size(), 16);
}

TEST(AiLayer, ProjectXmlRoundTrip)
{
    AiEffectSpec s = specWith(9, {{"twist", 1.25}});
    s.title = QStringLiteral("Stars");
    s.imageAsset.imagePath = QStringLiteral("pics/a.png");
    s.imageAsset.assetType = QStringLiteral("image");
    s.parameters.append(AiEffectParam(QStringLiteral("points"), QStringLiteral("角"), 3, 12, 6));
    auto e = make(s, u8("五角星"), QStringLiteral("deepseek-chat"));
    e->setPhase(12.345678);
    e->setOpacity(99);
    emit slider(e.get(), 1)->CSliderSpinboxChanged(2000);
    const QString xml = effecttest::writeXml(e.get());
    EXPECT_TRUE(xml.contains(QStringLiteral("<AiPhase>12.3457</AiPhase>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<AiModel>deepseek-chat</AiModel>")));

    auto back = make();
    ASSERT_NE(effecttest::readXml(back.get(), xml), nullptr);
    EXPECT_EQ(back->spec(), e->spec());
    EXPECT_EQ(back->prompt(), u8("五角星"));
    EXPECT_EQ(back->model(), QStringLiteral("deepseek-chat"));
    EXPECT_DOUBLE_EQ(back->phase(), 12.3457);
    EXPECT_EQ(back->Opacity(), 99);
    EXPECT_EQ(back->effectTitle(), QStringLiteral("Stars"));
    EXPECT_EQ(back->paramControls().size(), 17);

    // Without AiJson the layer keeps its description; a phase that is no finite
    // number reads 0; a damaged AiJson keeps the description too.
    struct Case { const char* body; double phase; } cases[] = {
        {"<AiPrompt>p</AiPrompt><AiModel>m</AiModel><AiPhase>2.5</AiPhase>", 2.5},
        {"<AiPhase>nan</AiPhase>", 0}, {"<AiPhase>inf</AiPhase>", 0}, {"<AiPhase>abc</AiPhase>", 0},
        {"<AiJson>{broken</AiJson><AiPhase>-1e400</AiPhase>", 0},
    };
    for (const Case& c : cases) {
        auto kept = make(specWith(4));
        kept->setPhase(7);
        const QString doc = QStringLiteral("<RItem RType=\"35\" MapPos=\"0,0,0\"><Alpha>255</Alpha>%1</RItem>")
                                .arg(QLatin1String(c.body));
        ASSERT_NE(effecttest::readXml(kept.get(), doc), nullptr) << c.body;
        EXPECT_EQ(kept->spec(), specWith(4)) << c.body;
        EXPECT_DOUBLE_EQ(kept->phase(), c.phase) << c.body;
    }
    EXPECT_EQ(make()->ReadSettingIn(nullptr), nullptr);
    QString* error = make()->WriteSettingOut(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, QStringLiteral("AiDynamicEffect::WriteSettingOut(): xml_w is nullptr"));
    delete error;
}

TEST(AiLayer, CloneCarriesSpecPhaseAndCommonSettings)
{
    auto e = make(specWith(7), QStringLiteral("p"), QStringLiteral("m"));
    e->setOpacity(40);
    e->setPosition(3, 2, 0);
    e->setPhase(5.5);
    {
        auto lock = e->lockSettings();
        e->CommonMirror = 2;
    }
    Layer c(static_cast<AiDynamicEffect*>(e->cloneNewObj()));
    EXPECT_EQ(c->spec(), e->spec());
    EXPECT_EQ(c->prompt(), QStringLiteral("p"));
    EXPECT_EQ(c->Opacity(), 40);
    EXPECT_EQ(c->mapPosition(), QVector3D(3, 2, 0));
    EXPECT_DOUBLE_EQ(c->phase(), 5.5);
    EXPECT_EQ(c->CommonMirror, 2);
    LayerBuffer a(16, 8, 1);
    a.bind(e.get());
    effecttest::expectSameNextFrame(e.get(), a, c.get());
}

TEST(AiLayer, FrameRules)
{
    // A 1 × 1 × 1 layer samples the centre; a small ring radius puts the
    // ripple above 1 there, so the cell carries the opacity as alpha and
    // the colour mixed half way.
    auto e = make(specWith(0, {{"radius", 0.05}}));
    e->setOpacity(128);
    LayerBuffer one(1, 1, 1);
    one.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(effecttest::alphaOf(one.colour(0, 0)), 128);
    const QColor mid = AiDynamicEffect::mixColors(AiEffectSpec::defaultColorA(), AiEffectSpec::defaultColorB(),
                                                  0.5 * std::sin(3.1415926) + 0.5);
    EXPECT_EQ(one.colour(0, 0) & 0xFFFFFF, int(mid.rgb() & 0xFFFFFF));
    EXPECT_DOUBLE_EQ(e->phase(), 0.035);

    // Speed 0 still advances by 0.001.
    AiEffectSpec still = specWith(0);
    still.findParam(QStringLiteral("speed"))->min = 0;
    still.setParamValue(QStringLiteral("speed"), 0);
    auto s = make(still);
    one.bind(s.get());
    ASSERT_TRUE(s->RenderFrame());
    EXPECT_DOUBLE_EQ(s->phase(), 0.001);

    // Cells at 0.01 or less become 0; brightness 2 lights more cells.
    auto dim = make(specWith(5, {{"brightness", 0.5}}));
    auto bright = make(specWith(5, {{"brightness", 2}}));
    LayerBuffer a(32, 16, 1, 0x12345678), b(32, 16, 1);
    a.bind(dim.get());
    b.bind(bright.get());
    ASSERT_TRUE(effecttest::renderFrames(1, {dim.get(), bright.get()}));
    EXPECT_EQ(a.countLampCells([](int w) { return w == 0x12345678; }), 0);
    EXPECT_GT(a.countLampCells([](int w) { return w == 0; }), 0);
    EXPECT_GT(b.countLampCells([](int w) { return effecttest::alphaOf(w) == 255; }),
              a.countLampCells([](int w) { return effecttest::alphaOf(w) == 255; }));

    // Cells without a lamp are never written; the map position shifts.
    LayerBuffer holes(24, 12, 2, effecttest::kUntouched);
    auto h = make(specWith(6, {{"count", 4}}));
    effecttest::expectEmptyCellsNeverWritten(h.get(), holes, 3);
    effecttest::expectMapPositionShiftsWithoutWrapping([] { return make(specWith(2)); }, 20, 10, 2);
    effecttest::expectZeroOpacityKeepsTheColours([] { return make(specWith(3)); }, 12, 6, 2);
    auto released = make();
    effecttest::expectReleasedLayerStops(released.get(), 8, 4, [](AiDynamicEffect* x) { return x->phase(); });

    // No buffer: nothing drawn, the phase stays.
    auto unbound = make();
    EXPECT_FALSE(unbound->RenderFrame());
    EXPECT_EQ(unbound->phase(), 0);
    unbound->setPhase(3);
    unbound->AnimateReset();
    EXPECT_EQ(unbound->phase(), 0);
}

TEST(AiLayer, FreedLayerIsDeletedFromTheEventLoop)
{
    QPointer<QObject> gone(new AiDynamicEffect(AiEffectSpec::defaultSpec(), QString(), QString()));
    auto* e = dynamic_cast<AiDynamicEffect*>(gone.data());
    LayerBuffer a(8, 4, 1);
    a.bind(e);
    e->freeMyObject();
    EXPECT_FALSE(e->RenderFrame());
    ASSERT_FALSE(gone.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

namespace {

// A picture whose left half is red and right half blue, opaque.
QImage halves(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return img;
}

int redCells(const LayerBuffer& l, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < l.y(); ++y)
        for (int x = x0; x < x1; ++x)
            if (qRed(QRgb(l.colour(x, y))) > 200 && effecttest::alphaOf(l.colour(x, y)) > 0)
                ++n;
    return n;
}

} // namespace

TEST(AiLayer, ImageAssetProjection)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pic.png"));
    AiEffectSpec s = specWith(0, {{"sparkle", 0}, {"pulse", 0}});
    s.imageAsset.imagePath = path;
    s.imageAsset.scanStrength = 0;
    s.imageAsset.depthStrength = 0;

    // Missing: the template plays; once the file exists, the next frame uses it.
    auto e = make(s);
    LayerBuffer a(16, 8, 1);
    a.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(redCells(a, 0, 16), 0);
    ASSERT_TRUE(halves(32, 16).save(path));
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_GT(redCells(a, 0, 8), 20);
    EXPECT_EQ(redCells(a, 8, 16), 0);

    // Mirrored left to right.
    AiEffectSpec flipped = s;
    flipped.setParamValue(QStringLiteral("texture_flip_u"), 1);
    auto f = make(flipped);
    LayerBuffer b(16, 8, 1);
    b.bind(f.get());
    ASSERT_TRUE(f->RenderFrame());
    EXPECT_EQ(redCells(b, 0, 8), 0);
    EXPECT_GT(redCells(b, 8, 16), 20);

    // An opaque mask changes nothing; a transparent black one hides all.
    const QString opaque = dir.filePath(QStringLiteral("opaque.png"));
    const QString clear = dir.filePath(QStringLiteral("clear.png"));
    QImage m(4, 4, QImage::Format_ARGB32);
    m.fill(qRgba(255, 255, 255, 255));
    ASSERT_TRUE(m.save(opaque));
    m.fill(qRgba(0, 0, 0, 0));
    ASSERT_TRUE(m.save(clear));
    AiEffectSpec masked = s;
    masked.imageAsset.maskPath = opaque;
    auto o = make(masked);
    LayerBuffer c(16, 8, 1);
    c.bind(o.get());
    ASSERT_TRUE(o->RenderFrame());
    EXPECT_TRUE(effecttest::sameColours(c, a));
    masked.imageAsset.maskPath = clear;
    o->setSpec(masked);
    ASSERT_TRUE(o->RenderFrame());
    EXPECT_EQ(c.countLampCells([](int w) { return w != 0; }), 0);
}

// A picture that failed is decoded again only when its file's size or time
// changes, not on every frame.
TEST(AiLayer, FailedImageIsRetriedOnlyWhenTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.png"));
    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(halves(8, 4).save(&buffer, "PNG"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(good.size(), 'x'));
    file.close();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-100);
    auto stamp = [&](const QDateTime& t) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
    };
    stamp(when);
    AiEffectSpec s = specWith(0, {{"sparkle", 0}});
    s.imageAsset.imagePath = path;
    auto e = make(s);
    EXPECT_FALSE(e->ensureImageLoaded(s));
    // Same size and time, now a good picture: not decoded again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good);
    file.close();
    stamp(when);
    EXPECT_FALSE(e->ensureImageLoaded(s));
    stamp(when.addSecs(5));
    EXPECT_TRUE(e->ensureImageLoaded(s));
}

// An asset path that names a FIFO, a folder or a device is refused without
// opening it: the frame step and the cover would wait on a FIFO for good.
TEST(AiLayer, AssetsThatAreNoRegularFileAreNeverOpened)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_TRUE(hostile_input::makeFifo(fifo));
    for (const QString& path : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        const hostile_input::SweepRow row = hostile_input::runSweepCase(
            QStringLiteral("AI layer image asset"), path, path, [](const QString& asset) {
                AiEffectSpec s = specWith(0, {{"sparkle", 0}});
                s.imageAsset.imagePath = asset;
                auto e = make(s);
                const bool loaded = e->ensureImageLoaded(s);
                e->coverPixmap();
                return loaded ? QStringLiteral("READ") : QStringLiteral("refused");
            });
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(row.blocked);
        EXPECT_LT(row.ms, 5000);
        EXPECT_EQ(row.outcome, QStringLiteral("refused"));
    }
}

TEST(AiLayer, RelativeAssetPathsResolveBelowTheDataRootFirst)
{
    const QString root = qEnvironmentVariable("REVUDAZEDE_DATA_ROOT");
    ASSERT_FALSE(root.isEmpty());
    QDir().mkpath(root + QStringLiteral("/AiImageCache"));
    QFile f(root + QStringLiteral("/AiImageCache/here.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(aiResolveAssetPath(QStringLiteral("AiImageCache/here.png")), QFileInfo(f.fileName()).absoluteFilePath());
    // Blanks belong to the name: opened where the path points, as written.
    QFile blanks(root + QStringLiteral("/AiImageCache/ two  blanks .png "));
    ASSERT_TRUE(blanks.open(QIODevice::WriteOnly));
    blanks.close();
    EXPECT_EQ(aiResolveAssetPath(QStringLiteral("AiImageCache/ two  blanks .png ")),
              QFileInfo(blanks.fileName()).absoluteFilePath());
    EXPECT_EQ(aiResolveAssetPath(QStringLiteral("nowhere/x.png")), QDir::current().absoluteFilePath(QStringLiteral("nowhere/x.png")));
    EXPECT_EQ(aiResolveAssetPath(QStringLiteral("/abs/x.png")), QStringLiteral("/abs/x.png"));
    EXPECT_TRUE(aiResolveAssetPath(QStringLiteral("  ")).isEmpty());
}

// Strips of four frames on a 64 × 32 map, saved to look at: every mode,
// every silhouette, an image projection with its mask and a grid of nine.
TEST(AiLayer, PictureStrips)
{
    const QString out = screenshotDir();
    auto strip = [&](const AiEffectSpec& spec, const QString& name) {
        auto e = make(spec);
        LayerBuffer layer(64, 32, 1);
        layer.bind(e.get());
        EXPECT_TRUE(effecttest::saveStrip(e.get(), 4, 6, 4, [&] { return effecttest::planePicture(layer); },
                                          out + QLatin1Char('/') + name + QStringLiteral(".png")));
        EXPECT_GT(layer.countLampCells([](int w) { return effecttest::alphaOf(w) > 0; }), 0) << name.toStdString();
    };
    for (int mode = 0; mode <= 12; ++mode)
        strip(specWith(mode), QStringLiteral("mode-%1-%2").arg(mode, 2, 10, QLatin1Char('0')).arg(AiEffectSpec::modeName(mode)));
    const char* silhouettes[] = {"butterfly", "fish", "bird", "cat", "dog", "crab", "car", "bicycle", "motorcycle",
                                 "airplane", "ball", "football", "basketball", "racket", "dumbbell", "tree", "leaf",
                                 "portrait_head", "person_full", "no-such-shape"};
    for (const char* name : silhouettes) {
        AiEffectSpec s = specWith(10, {{"thickness", 0.1}});
        s.maskId = QString::fromLatin1(name);
        strip(s, QStringLiteral("silhouette-%1").arg(QLatin1String(name)));
    }
    AiEffectSpec nine = specWith(10, {{"count", 9}});
    nine.maskId = QStringLiteral("crab");
    strip(nine, QStringLiteral("grid-9-crab"));
    strip(specWith(6, {{"count", 9}}), QStringLiteral("grid-9-heart"));

    QTemporaryDir dir;
    QImage pic(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pic.setPixel(x, y, qRgb(x * 4, y * 4, 255 - x * 2));
    QImage mask(64, 64, QImage::Format_ARGB32);
    mask.fill(qRgba(0, 0, 0, 0));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 26 * 26)
                mask.setPixel(x, y, qRgba(255, 255, 255, 255));
    ASSERT_TRUE(pic.save(dir.filePath(QStringLiteral("p.png"))));
    ASSERT_TRUE(mask.save(dir.filePath(QStringLiteral("m.png"))));
    AiEffectSpec image = specWith(0);
    image.imageAsset.imagePath = dir.filePath(QStringLiteral("p.png"));
    image.imageAsset.maskPath = dir.filePath(QStringLiteral("m.png"));
    strip(image, QStringLiteral("image-with-round-mask"));
    AiEffectSpec cut = image;
    cut.mode = 10;
    cut.maskId = QStringLiteral("butterfly");
    strip(cut, QStringLiteral("image-cut-to-butterfly"));
}
