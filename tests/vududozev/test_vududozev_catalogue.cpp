// The painter catalogue: 197 rows in the catalogue's order and blocks, their
// ids and texts, the class each row constructs, and the GPU rows after them.
#include "PresetRegistry.h"
#include "PresetThumbnail.h"
#include "StageWidget.h"

#include <QSet>

#include <array>
#include <memory>

namespace {

// The rows of the two categories whose stages have landed, with the class
// each row constructs.
const char* const kLanded[62][2] = {
    {"nebula", "NebulaStage"},
    {"galaxy", "GalaxyStage"},
    {"constellation", "ConstellationStage"},
    {"meteor", "MeteorStage"},
    {"dust", "DustStage"},
    {"parallax", "ParallaxStage"},
    {"orbit", "OrbitStage"},
    {"startrails", "StarTrailsStage"},
    {"comet", "CometStage"},
    {"orbitring", "OrbitRingStage"},
    {"links", "LinksStage"},
    {"dustband", "DustBandStage"},
    {"particlenebula", "ParticleNebulaStage"},
    {"spindisk", "SpinDiskStage"},
    {"startrailring", "StartrailRingStage"},
    {"pulsar", "PulsarStage"},
    {"dustvortex", "DustVortexStage"},
    {"orbitdots", "OrbitDotsStage"},
    {"starfall", "StarfallStage"},
    {"nebularing", "NebulaRingStage"},
    {"supernova", "SupernovaStage"},
    {"galavortex", "GalaVortexStage"},
    {"nebulaburst", "NebulaBurstStage"},
    {"corona", "CoronaStage"},
    {"meteorimpact", "MeteorImpactStage"},
    {"starduststorm", "StardustStormStage"},
    {"solarflare", "SolarFlareStage"},
    {"galaxycollision", "GalaxyCollisionStage"},
    {"meteorshower", "MeteorShowerStage"},
    {"blackhole", "BlackHoleStage"},
    {"supernovaring", "SupernovaRingStage"},
    {"nebulapulse", "NebulaPulseStage"},
    {"gravitylens", "GravityLensStage"},
    {"fireworks", "FireworksStage"},
    {"bokeh", "BokehStage"},
    {"energy", "EnergyOrbStage"},
    {"laser", "LaserGridStage"},
    {"pillars", "LightPillarsStage"},
    {"lightarray", "LightArrayStage"},
    {"lensflare", "LensFlareStage"},
    {"fiber", "FiberOpticsStage"},
    {"beams", "BeamsStage"},
    {"breath", "BreathStage"},
    {"lighttunnel", "LightTunnelStage"},
    {"lightribbon", "LightRibbonStage"},
    {"bokehrings", "BokehRingsStage"},
    {"arcsweep", "ArcSweepStage"},
    {"searchlights", "SearchlightsStage"},
    {"lightfan", "LightFanStage"},
    {"prism", "PrismStage"},
    {"godrays", "GodRaysStage"},
    {"finale", "FinaleStage"},
    {"energyburst", "EnergyBurstStage"},
    {"doubleburst", "DoubleBurstStage"},
    {"lightrain", "LightRainStage"},
    {"portal", "PortalStage"},
    {"warpgate", "WarpGateStage"},
    {"crystalburst", "CrystalBurstStage"},
    {"lightbloom", "LightBloomStage"},
    {"warpstorm", "WarpStormStage"},
    {"crystalrain", "CrystalRainStage"},
    {"energyweb", "EnergyWebStage"},
};

// Every category has its stages now; none is left on the placeholder block.
const std::array<std::array<int, 2>, 0> kPlaceholderBlocks{};
// The Nature and Geometry rows (62 … 108) have their stages.
const int kNatureAndGeometryRows = 47;
// The Particle, Abstract and Neon rows: each constructs a class of its own.
const int kStageBlock[2] = {109, 58};
// The SCADA rows (167, 30 rows) draw their own stages.
const int kScadaRows = 30;

PresetTable painterRows()
{
    PresetTable t;
    buildPresetTable(t, false);
    return t;
}

} // namespace

TEST(PainterCatalogue, RowsBlocksTextsAndClasses)
{
    const PresetTable rows = painterRows();
    ASSERT_EQ(rows.size(), 197);
    const QVector<PresetCategory> cats = presetCategories(rows.size());
    const int blocks[8] = {33, 29, 18, 29, 16, 31, 11, 30};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(cats.at(c).end - cats.at(c).first, blocks[c]) << c;
    EXPECT_EQ(rows.at(0).id, "nebula");
    EXPECT_EQ(rows.at(33).id, "fireworks");
    EXPECT_EQ(rows.at(62).id, "aurora");
    EXPECT_EQ(rows.at(196).id, "alarmrows");
    EXPECT_EQ(rows.at(0).nameZh, QStringLiteral("星云"));
    EXPECT_EQ(rows.at(33).descZh, QStringLiteral("烟花在夜空中炸开，火星带着尾迹落下"));
    EXPECT_EQ(rows.at(167).nameEn, "Radar");

    QSet<QString> ids, zh, en, desc;
    const QRegularExpression idForm(QStringLiteral("^[a-z]{3,15}$"));
    for (const Preset& row : rows) {
        EXPECT_TRUE(idForm.match(row.id).hasMatch()) << row.id.toStdString();
        ids.insert(row.id);
        zh.insert(row.nameZh);
        en.insert(row.nameEn);
        desc.insert(row.descZh);
        for (const QString& text : {row.nameZh, row.nameEn, row.descZh})
            EXPECT_FALSE(text.contains("GPU")) << row.id.toStdString();
        EXPECT_FALSE(row.nameZh.isEmpty() || row.nameEn.isEmpty() || row.descZh.isEmpty()) << row.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 197);
    EXPECT_EQ(zh.size(), 197);
    EXPECT_EQ(en.size(), 197);
    EXPECT_EQ(desc.size(), 197);

    // Landed rows construct their own class, parentless; the rest draw the
    // placeholder until their stages come.
    for (int i = 0; i < 62; ++i) {
        EXPECT_EQ(rows.at(i).id, kLanded[i][0]) << i;
        QObject parent;
        std::unique_ptr<StageWidget> stage(rows.at(i).factory(&parent));
        EXPECT_STREQ(stage->metaObject()->className(), kLanded[i][1]) << i;
        EXPECT_EQ(stage->parent(), nullptr);
    }
    int placeholders = 0;
    for (const auto& block : kPlaceholderBlocks) {
        for (int i = block[0]; i < block[0] + block[1]; ++i, ++placeholders) {
            std::unique_ptr<StageWidget> stage(rows.at(i).factory(nullptr));
            EXPECT_STREQ(stage->metaObject()->className(), "PlaceholderStage")
                << rows.at(i).id.toStdString();
        }
    }
    QSet<QString> stageClasses;
    for (int i = kStageBlock[0]; i < kStageBlock[0] + kStageBlock[1]; ++i) {
        std::unique_ptr<StageWidget> stage(rows.at(i).factory(nullptr));
        const QString name = stage->metaObject()->className();
        EXPECT_FALSE(stage->inherits("PlaceholderStage")) << rows.at(i).id.toStdString();
        EXPECT_FALSE(stageClasses.contains(name)) << rows.at(i).id.toStdString() << " " << name.toStdString();
        stageClasses.insert(name);
    }
    EXPECT_EQ(62 + kNatureAndGeometryRows + placeholders + kStageBlock[1] + kScadaRows, 197);

    PresetTable withGl;
    buildPresetTable(withGl, true);
    ASSERT_EQ(withGl.size(), 216);
    EXPECT_EQ(withGl.at(215).id, "gpu-grid");
    EXPECT_EQ(presetIndexOf(withGl, "alarmrows"), 196);
}


TEST(PainterCatalogue, PlaceholderCoversAreNotWrittenToTheThumbnailFolder)
{
    // The real registry: its painter rows as above (no display, no GPU rows).
    ASSERT_EQ(presetIndexOf("knot"), 80);
    QDir(thumbnailDir()).removeRecursively();
    // Any row still on the plain placeholder (their stages land one by one).
    QString waiting;
    for (const Preset& row : presetRegistry()) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        if (waiting.isEmpty() && QByteArray(stage->metaObject()->className()) == "PlaceholderStage")
            waiting = row.id;
    }
    if (!waiting.isEmpty()) {
        EXPECT_EQ(presetThumbnail(waiting, QSize(100, 67)).size(), QSize(100, 67));
        EXPECT_FALSE(QFile::exists(thumbnailDir() + "/" + waiting + ".png")) << waiting.toStdString();
    }
    EXPECT_EQ(presetThumbnail(QStringLiteral("galaxy"), QSize(100, 67)).size(), QSize(100, 67));
    EXPECT_TRUE(QFile::exists(thumbnailDir() + "/galaxy.png"));
    QDir(thumbnailDir()).removeRecursively();
}
