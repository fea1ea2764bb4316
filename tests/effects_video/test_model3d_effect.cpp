// The 3-D model layer: samples, motions, the "3DFBX" lookup, saved settings,
// the panel's assets and the hidden plug-in.

#include "BuiltinEffectPlugins.h"
#include "CListWidget.h"
#include "CSliderSpinbox.h"
#include "DataRoot.h"
#include "EffectFamilyTestSupport.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "FbxFixtures.h"
#include "FormTestSupport.h"
#include "Model3DEffect.h"
#include "RenderOutput.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;

namespace {

QString writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// Two triangles of equal area: a unit square in the z = 0 plane... made 3-D
// by a second square so every axis has extent.
const QByteArray kTwoTriangles = "v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 1\nf 1 2 3\nf 1 3 4\n";

class Model3D : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void SetUp() override { ensureBuiltinEffectsRegistered(); }
};

TEST_F(Model3D, SamplesAreSpreadByAreaAndRepeatable)
{
    effecttest::Owned<Model3DEffect> a(new Model3DEffect(false));
    const QString file = writeFile(dir.filePath(QStringLiteral("two.obj")), kTwoTriangles);
    ASSERT_TRUE(a->loadModel(file));
    EXPECT_EQ(a->samples().size(), 25000);
    effecttest::Owned<Model3DEffect> b(new Model3DEffect(false));
    ASSERT_TRUE(b->loadModel(file));
    const auto sa = a->samples(), sb = b->samples();
    ASSERT_EQ(sa.size(), sb.size());
    EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin(), [](const ModelSample& p, const ModelSample& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
    }));
    // A triangle without area still gets one sample.
    effecttest::Owned<Model3DEffect> c(new Model3DEffect(false));
    ASSERT_TRUE(c->loadModel(writeFile(dir.filePath(QStringLiteral("flat.obj")),
                                       QByteArray(kTwoTriangles) + "f 1 1 2\n")));
    EXPECT_EQ(c->samples().size(), 25001);
}

TEST_F(Model3D, BareNamesAreFoundInTheModelFolderWithEitherSlash)
{
    const QString inFolder = writeFile(QDir(Model3DEffect::modelFolder()).filePath(QStringLiteral("Bunny.OBJ")),
                                       kTwoTriangles);
    for (const QString& named : {QStringLiteral("Bunny.OBJ"), QStringLiteral("C:\\models\\Bunny.OBJ"),
                                 QStringLiteral("/elsewhere/Bunny.OBJ")}) {
        effecttest::Owned<Model3DEffect> e(new Model3DEffect(false));
        ASSERT_TRUE(e->loadModel(named)) << named.toStdString();
        EXPECT_EQ(e->modelPath(), QFileInfo(inFolder).absoluteFilePath());
        EXPECT_EQ(e->effectTitle(), QStringLiteral("Bunny"));
    }
    QFile::remove(inFolder);
}

TEST_F(Model3D, MotionsMoveTheCloudAndCellsCarryTheOpacity)
{
    effecttest::Owned<Model3DEffect> e(new Model3DEffect(true));
    ASSERT_TRUE(e->loadModel(writeFile(dir.filePath(QStringLiteral("m.obj")), kTwoTriangles)));
    LayerBuffer layer(16, 16, 1, 0x7777);
    layer.lamp(0, 0) = 0;
    layer.bind(e.get());
    e->setOpacity(90);
    e->setMotion(0);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.colour(0, 0), 0x7777);
    const int lit = layer.countLampCells([](int w) { return w != 0; });
    EXPECT_GT(lit, 0);
    EXPECT_EQ(layer.countLampCells([](int w) { return w != 0 && (quint32(w) >> 24) != 90u; }), 0);
    // Bounce pushes the cloud towards higher rows; Pulse shrinks it.
    auto lowestRow = [&layer]() {
        for (int y = 15; y >= 0; --y)
            for (int x = 0; x < 16; ++x)
                if (layer.lamp(x, y) && layer.colour(x, y) != 0)
                    return y;
        return -1;
    };
    auto highestRow = [&layer]() {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (layer.lamp(x, y) && layer.colour(x, y) != 0)
                    return y;
        return -1;
    };
    const int top0 = highestRow();
    e->setMotion(6);
    e->setTime(3.14159265 / 2);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_GE(highestRow(), top0 + 1);
    e->setMotion(7);
    e->setTime(-3.14159265 / 2);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_LT(lowestRow() - highestRow(), 15);
    e->setTime(99.99);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_NEAR(e->time(), 99.99 + e->step() - 100, 1e-9);
}

TEST_F(Model3D, SettingsRoundTripAndBadNumbers)
{
    const QString file = writeFile(dir.filePath(QStringLiteral("rt.obj")), kTwoTriangles);
    effecttest::Owned<Model3DEffect> a(new Model3DEffect(true));
    ASSERT_TRUE(a->loadModel(file));
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(97);
    ASSERT_NE(plugin, nullptr);
    effecttest::Owned<IEffect> b(dynamic_cast<IEffect*>(plugin->create()));
    ASSERT_NE(b, nullptr);
    effecttest::readXml(a.get(), effecttest::layerXml(97, QStringLiteral("<ModelTone>0.2</ModelTone>"
                                                                          "<ModelMotion>12</ModelMotion>"
                                                                          "<ModelRotY>inf</ModelRotY>")));
    EXPECT_DOUBLE_EQ(a->tone(), 0.2);
    EXPECT_EQ(a->colourControl()->val(), 200);
    EXPECT_EQ(a->motion(), 7);
    EXPECT_DOUBLE_EQ(a->turn(1), 0.0);
    QString doc;
    EXPECT_TRUE(effecttest::rewritesTheSameDocument(a.get(), b.get(), &doc));
    EXPECT_TRUE(doc.contains(QStringLiteral("<ModelTone>0.2000</ModelTone>")));
    effecttest::Owned<IEffect> c(a->cloneNewObj());
    EXPECT_EQ(effecttest::writeXml(c.get()), effecttest::writeXml(a.get()));
}

// Every control of the panel comes back as it was saved: the speed (which
// the file once left out) and the steps of colour and turns, which must not
// slip by one on each save and reopen.
TEST_F(Model3D, PanelSettingsSurviveReopening)
{
    struct Case
    {
        double speed;
        int colour;
        int turn[3];
        int motion;
    };
    const Case cases[] = {
        {0, 550, {500, 0, 0}, 0},
        {250, 19, {333, 667, 1}, 4},
        {1200, 1000, {999, 1000, 123}, 7},
        {9999, 0, {1, 2, 3}, 1},
    };
    for (const Case& k : cases) {
        effecttest::Owned<Model3DEffect> a(new Model3DEffect(true));
        a->speedControl()->setVal(k.speed);
        a->colourControl()->setVal(k.colour);
        for (int axis = 0; axis < 3; ++axis)
            a->turnControl(axis)->setVal(k.turn[axis]);
        a->motionControl()->setCurrentIndex(k.motion);
        effecttest::Owned<Model3DEffect> b(new Model3DEffect(true));
        ASSERT_NE(effecttest::readXml(b.get(), effecttest::writeXml(a.get())), nullptr);
        EXPECT_EQ(b->speedControl()->val(), k.speed);
        EXPECT_DOUBLE_EQ(b->step(), a->step()) << k.speed;
        EXPECT_EQ(b->colourControl()->val(), k.colour);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(b->turnControl(axis)->val(), k.turn[axis]) << "axis " << axis << " speed " << k.speed;
        EXPECT_EQ(b->motionControl()->currentIndex(), k.motion);
    }

    // An older file (no speed) or a broken speed keeps the layer's speed.
    for (const QString& keys : {QString(), QStringLiteral("<ModelSpeed>x</ModelSpeed>")}) {
        effecttest::Owned<Model3DEffect> e(new Model3DEffect(true));
        effecttest::readXml(e.get(), effecttest::layerXml(97, keys));
        EXPECT_EQ(e->speedControl()->val(), 600.0) << keys.toStdString();
        EXPECT_DOUBLE_EQ(e->step(), 0.04) << keys.toStdString();
    }
}

TEST_F(Model3D, AFailedLoadKeepsThePathAndTellsTheUser)
{
    QStringList notices;
    setStackReadNotice([&notices](const QString& text) { notices << text; });
    effecttest::Owned<Model3DEffect> e(new Model3DEffect(true));
    effecttest::readXml(e.get(), effecttest::layerXml(97, QStringLiteral("<ModelPath>gone.fbx</ModelPath>")));
    setStackReadNotice(nullptr);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(effecttest::writeXml(e.get()).contains(QStringLiteral("<ModelPath>gone.fbx</ModelPath>")));
}

TEST_F(Model3D, AssetsLoadOnDemandAndTheListFollowsTheFolder)
{
    QDir(Model3DEffect::modelFolder()).removeRecursively();
    writeFile(QDir(Model3DEffect::modelFolder()).filePath(QStringLiteral("a.FBX")),
              fbxfixture::file(7500, {fbxfixture::objects({fbxfixture::geometry(
                                         {0, 0, 0, 1, 0, 0, 1, 1, 1}, {0, 1, -3}, true)})}));
    writeFile(QDir(Model3DEffect::modelFolder()).filePath(QStringLiteral("broken.obj")), "nothing here");
    writeFile(QDir(Model3DEffect::modelFolder()).filePath(QStringLiteral("notes.txt")), "v 0 0 0");
    form_test::LayoutRig rig(8, 4, 1, {});
    Effectsform panel;
    ASSERT_EQ(panel.Model3DWidget->count(), 2);
    auto* good = dynamic_cast<Model3DAsset*>(panel.Model3DWidget->item(0)->data(Qt::UserRole).value<IEffect*>());
    auto* bad = dynamic_cast<Model3DAsset*>(panel.Model3DWidget->item(1)->data(Qt::UserRole).value<IEffect*>());
    ASSERT_TRUE(good && bad);
    EXPECT_FALSE(good->loaded());
    emit panel.Model3DWidget->itemClicked(panel.Model3DWidget->item(0));
    EXPECT_TRUE(good->loaded());
    effecttest::Owned<IEffect> layer(good->cloneNewObj());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getRType(), 97);
    emit panel.Model3DWidget->itemClicked(panel.Model3DWidget->item(1));
    EXPECT_TRUE(panel.Model3DWidget->item(1)->text().startsWith(QStringLiteral("⚠ ")));
    EXPECT_EQ(bad->cloneNewObj(), nullptr);
    QFile::remove(QDir(Model3DEffect::modelFolder()).filePath(QStringLiteral("broken.obj")));
    panel.RefreshModel3DAssetList();
    EXPECT_EQ(panel.Model3DWidget->count(), 1);
}

} // namespace
