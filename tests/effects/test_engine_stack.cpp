// Layer stacks on the GUI thread: structural operations on a stopped stack,
// links, the run-state object and its fixture grid, frame buffers and
// resizing, and the stack's file form.

#include "EngineTestSupport.h"
#include "PreservedLayerEffect.h"
#include "ThemeManager.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSet>
#include <QTabBar>

using namespace engine_test;

namespace {

// A 4 x 2 x 1 map with fixtures in universes 1, 2 and 1024.
QVector<Fx> smallMap()
{
    return {{1, 1, 1, 1, 1, LampRGB}, {4, 2, 1, 2, 1, LampRGB}, {2, 1, 1, 1024, 1, LampRGB}};
}

// A stack whose first start has built its grid, stopped again.
void readyStopped(MapRender& stack)
{
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
}

QVector<IEffect*> layers(const MapRender& stack)
{
    QVector<IEffect*> out;
    for (int i = 0; i < stack.layerCount(); ++i)
        out << stack.layerAt(i);
    return out;
}

QVector<bool> links(const MapRender& stack)
{
    QVector<bool> out;
    for (int i = 0; i < stack.layerCount(); ++i)
        out << stack.isLayerLinked(i);
    return out;
}

// Tab i shows layer i.
void expectTabsFollowLayers(MapRender& stack)
{
    ASSERT_EQ(stack.count(), stack.layerCount());
    for (int i = 0; i < stack.count(); ++i)
        EXPECT_EQ(stack.tabText(i), QStringLiteral(" ") + stack.layerTitleAt(i)) << "tab " << i;
}

class StackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakePlugins();
        effectsAppClosing() = false;
        rig = std::make_unique<Rig>(4, 2, 1, smallMap());
        stack = std::make_unique<MapRender>();
        readyStopped(*stack);
    }
    void TearDown() override
    {
        stack.reset();
        rig.reset();
        EXPECT_EQ(liveFakes().load(), 0) << "an effect leaked or was kept by a stack";
    }
    // Adds n fakes of types 3 and 5 alternately; returns them.
    QVector<FakeEffect*> addFakes(int n)
    {
        QVector<FakeEffect*> out;
        for (int i = 0; i < n; ++i) {
            auto* e = new FakeEffect(i % 2 ? 5 : 3, argb(255, quint32(i), 0, 0));
            EXPECT_TRUE(stack->AddRender(e));
            out << e;
        }
        return out;
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<MapRender> stack;
};

// ---------------------------------------------------------------------------
// Adding, removing, moving, linking

TEST_F(StackTest, AddRefusalsLeaveTheEffectWithTheCaller)
{
    const QVector<FakeEffect*> ten = addFakes(10);
    struct Case
    {
        const char* name;
        IEffect* effect;
    };
    FakeEffect eleventh;
    const Case cases[] = {{"null", nullptr}, {"already a layer", ten.at(4)}, {"eleventh layer", &eleventh}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(stack->AddRender(c.effect));
        EXPECT_EQ(stack->layerCount(), 10);
    }
    expectTabsFollowLayers(*stack);

    // A stack built without a manager has no matrix and takes no layer.
    g_effectSendManager() = nullptr;
    MapRender noBuffers;
    FakeEffect orphan;
    EXPECT_FALSE(noBuffers.AddRender(&orphan));
    g_effectSendManager() = rig->manager.get();
}

TEST_F(StackTest, LayersGetDistinctBuffersOfTheMatrixSize)
{
    const QVector<FakeEffect*> fx = addFakes(3);
    QSet<int> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers << stack->layerBufferIndex(i);
        EXPECT_EQ(fx[i]->layoutMatrix(), QVector3D(4, 2, 1));
        EXPECT_EQ(fx[i]->layerBuffer, stack->frameBuffer(stack->layerBufferIndex(i)));
    }
    EXPECT_EQ(buffers.size(), 3);
}

TEST_F(StackTest, RemovingTheMiddleLayerClosesTheGapAndKeepsLinks)
{
    const QVector<FakeEffect*> fx = addFakes(3);
    stack->setLayerLinked(2, true);
    ASSERT_TRUE(stack->RemoveRender(fx[1]));
    EXPECT_EQ(layers(*stack), (QVector<IEffect*>{fx[0], fx[2]}));
    EXPECT_EQ(links(*stack), (QVector<bool>{false, true}));
    EXPECT_EQ(stack->layerAt(2), nullptr);
    expectTabsFollowLayers(*stack);
}

TEST_F(StackTest, MovingALayerCarriesItsLinkAndItsTab)
{
    const QVector<FakeEffect*> fx = addFakes(4);
    stack->setLayerLinked(1, true);
    QSignalSpy changed(stack.get(), &MapRender::layerStackChanged);
    stack->moveLayer(1, 3);
    EXPECT_EQ(layers(*stack), (QVector<IEffect*>{fx[0], fx[2], fx[3], fx[1]}));
    EXPECT_EQ(links(*stack), (QVector<bool>{false, false, false, true}));
    EXPECT_EQ(changed.count(), 1);
    expectTabsFollowLayers(*stack);

    stack->moveLayer(3, 0);
    EXPECT_EQ(layers(*stack), (QVector<IEffect*>{fx[1], fx[0], fx[2], fx[3]}));
    expectTabsFollowLayers(*stack);
}

TEST_F(StackTest, LinkRules)
{
    addFakes(3);
    struct Case
    {
        const char* name;
        int index;
        bool link;
        bool canLink;
        bool linkedAfter;
    };
    const Case cases[] = {
        {"bottom layer cannot link", 0, true, false, false},
        {"layer above an occupied one links", 2, true, true, true},
        {"unlinking is always allowed", 2, false, true, false},
        {"index past the layers is ignored", 3, true, false, false},
        {"negative index is ignored", -1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stack->canLinkLayer(c.index), c.canLink);
        stack->setLayerLinked(c.index, c.link);
        EXPECT_EQ(stack->isLayerLinked(c.index), c.linkedAfter);
    }
}

TEST_F(StackTest, SynchronousRemovalsReleaseOrHandOverTheEffects)
{
    QVector<FakeEffect*> fx = addFakes(3);
    // Kept: the caller gets the effect (and its page) back.
    ASSERT_TRUE(stack->removeLayerAtSynchronously(0, false, true, false));
    EXPECT_EQ(liveFakes().load(), 3);
    delete fx[0];
    EXPECT_FALSE(stack->removeLayerAtSynchronously(5));

    // Remove all, keeping the effects: the former count is returned.
    EXPECT_EQ(stack->removeAllLayersSynchronously(), 2);
    EXPECT_EQ(stack->layerCount(), 0);
    EXPECT_EQ(stack->count(), 0);
    EXPECT_EQ(liveFakes().load(), 2);
    ASSERT_TRUE(stack->AddRender(fx[1]));
    ASSERT_TRUE(stack->AddRender(fx[2]));
    EXPECT_EQ(stack->removeAllLayersSynchronously(true), 2);
    EXPECT_EQ(liveFakes().load(), 0);
}

TEST_F(StackTest, TabCloseButtonRemovesTheLayerAndStartsTheStack)
{
    addFakes(2);
    ASSERT_EQ(stack->operatingStatus(), MapRender::Exited);
    emit stack->tabCloseRequested(0);
    EXPECT_EQ(stack->layerCount(), 1);
    EXPECT_EQ(stack->operatingStatus(), MapRender::Idle); // started although it was stopped
    stack->exitAndWait(2000);

    emit stack->tabCloseRequested(0);
    EXPECT_EQ(stack->layerCount(), 0);
    // Stopped before, the stack stays stopped when its last layer goes.
    EXPECT_EQ(stack->operatingStatus(), MapRender::Exited);
}

// The stack's Map dialog (the layer's offsets) wears the theme applied while
// it is open: its background and its number boxes take each theme's colours.
TEST_F(StackTest, MapDialogFollowsTheTheme)
{
    addFakes(1);
    auto* button = qobject_cast<QPushButton*>(stack->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(button, nullptr);
    button->click();
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("MapForm"))
            dialog = qobject_cast<QDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    QAbstractSpinBox* box = dialog->findChild<QAbstractSpinBox*>();
    ASSERT_NE(box, nullptr);
    auto near = [](QRgb got, const QString& want) {
        const QColor w(want);
        return std::abs(qRed(got) - w.red()) <= 2 && std::abs(qGreen(got) - w.green()) <= 2
               && std::abs(qBlue(got) - w.blue()) <= 2;
    };
    QSet<QRgb> backgrounds;
    for (const QString& theme : ThemeManager::themeIds()) {
        SCOPED_TRACE(theme.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
        const QImage shot = dialog->grab().toImage();
        const QRgb background = shot.pixel(shot.width() - 3, shot.height() - 3);
        EXPECT_TRUE(near(background, ThemeManager::panelBackgroundColor()))
            << QColor(background).name().toStdString() << " for " << ThemeManager::panelBackgroundColor().toStdString();
        backgrounds.insert(background);
        const QImage field = box->grab().toImage();
        const QRgb inside = field.pixel(2, field.height() / 2); // inside the 1-pixel border
        EXPECT_TRUE(near(inside, ThemeManager::elevatedPanelColor()))
            << QColor(inside).name().toStdString() << " for " << ThemeManager::elevatedPanelColor().toStdString();
    }
    EXPECT_GT(backgrounds.size(), 1);
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
}

TEST_F(StackTest, StartResetsAnimationsOnlyWhenAsked)
{
    const QVector<FakeEffect*> fx = addFakes(2);
    stack->StartMapRender(0);
    stack->exitAndWait(2000);
    EXPECT_EQ(fx[0]->resets(), 0);
    stack->StartMapRender(1);
    stack->exitAndWait(2000);
    EXPECT_EQ(fx[0]->resets(), 1);
    EXPECT_EQ(fx[1]->resets(), 1);
    EXPECT_GE(fx[0]->starts(), 2);
}

TEST_F(StackTest, PauseModes)
{
    const QVector<FakeEffect*> fx = addFakes(2);
    stack->PauseMapRender(0);
    EXPECT_EQ(stack->layerCount(), 2);
    EXPECT_EQ(fx[0]->pauses(), 1);
    EXPECT_TRUE(stack->buffersAllocated());

    stack->PauseMapRender(1);
    EXPECT_EQ(stack->layerCount(), 0);
    EXPECT_EQ(liveFakes().load(), 0);
    EXPECT_FALSE(stack->buffersAllocated());
    EXPECT_EQ(stack->operatingStatus(), MapRender::Exited);

    // A layer added later gets a real buffer again, with its fixture marks.
    auto* again = new FakeEffect;
    ASSERT_TRUE(stack->AddRender(again));
    ASSERT_NE(again->layerBuffer, nullptr);
    EXPECT_EQ(again->layerBuffer[0][0][4 + 0], 1);
}

TEST_F(StackTest, ReplaceAllLayers)
{
    addFakes(3);
    auto* only = new FakeEffect(5);
    ASSERT_TRUE(stack->replaceAllLayers(only));
    EXPECT_EQ(layers(*stack), (QVector<IEffect*>{only}));
    EXPECT_EQ(liveFakes().load(), 1);
    EXPECT_EQ(stack->operatingStatus(), MapRender::Exited);
    EXPECT_FALSE(stack->replaceAllLayers(nullptr));
}

TEST_F(StackTest, SynchronousFrameNeedsLayers)
{
    EXPECT_FALSE(stack->renderFrameSynchronously());
    addFakes(1);
    QSignalSpy finished(rig->manager.get(), &EffectSendManager::FinishedRend);
    EXPECT_TRUE(stack->renderFrameSynchronously());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(stack->composedFrameCount(), 1u);
}

// ---------------------------------------------------------------------------
// Frame delay

TEST(FrameDelay, TargetFrameRateFromTheEnvironment)
{
    Rig rig(4, 2, 1, smallMap());
    struct Case
    {
        const char* value;
        int delay;
    };
    const Case cases[] = {{"60", 16}, {"2000", 1}, {"0", 25}, {"-5", 25}, {"fast", 25}, {nullptr, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("REVUDAZEDE_TARGET_FPS", c.value);
        else
            qunsetenv("REVUDAZEDE_TARGET_FPS");
        MapRender stack;
        EXPECT_EQ(stack.frameDelay(), c.delay);
    }
    qunsetenv("REVUDAZEDE_TARGET_FPS");
}

// ---------------------------------------------------------------------------
// EffectSendManager

TEST(SendManager, DelayRunStateAndBrightness)
{
    Rig rig(4, 2, 1, smallMap());
    MapRender stack;
    EffectSendManager& m = *rig.manager;
    QSignalSpy delays(&m, &EffectSendManager::delayChanged);
    QSignalSpy states(&m, &EffectSendManager::RunStataChanged);

    m.setDelay(m.delay());
    EXPECT_EQ(delays.count(), 0);
    m.setDelay(7);
    EXPECT_EQ(delays.count(), 1);
    EXPECT_EQ(stack.frameDelay(), 7);

    m.setRunStata(0);
    m.setRunStata(0);
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(m.runStata(), 0);

    const int brightness[][2] = {{300, 255}, {-5, 0}, {128, 128}, {255, 255}};
    for (const auto& b : brightness) {
        setGlobalOutputBrightness(b[0]);
        EXPECT_EQ(globalOutputBrightness(), b[1]) << b[0];
    }
    setGlobalOutputBrightness(255);
}

TEST(SendManager, KeywordSearch)
{
    struct Case
    {
        const char* text;
        QStringList keywords;
        bool found;
    };
    const Case cases[] = {{"blue fire", {"fire"}, true},
        {"blue fire", {"Fire"}, false},
        {"blue fire", {"", "ice"}, false},
        {"blue fire", {}, false},
        {"", {""}, false},
        {"rain and snow", {"x", "snow"}, true}};
    for (const Case& c : cases)
        EXPECT_EQ(containsAnyKeyword(QString::fromUtf8(c.text), c.keywords), c.found) << c.text;
}

TEST(SendManager, GridHoldsEachCellsLastFixture)
{
    // The layout is wider than the manager's matrix: x = 4 is outside it.
    Rig rig(4, 2, 1,
        {{1, 1, 1, 1, 1, LampRGB}, {3, 2, 1, 1, 4, LampRGB}, {3, 2, 1, 2, 1, LampRGB}, {4, 1, 1, 3, 1, LampRGB}});
    EffectSendManager& m = *rig.manager;
    const QVector3D size(3, 2, 1);
    int**** grid = m.SetXYZ_Row(size, rig.layout->patchTable, rig.layout->patchByUniverse.size(), rig.layout.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid[0][0][0], rig.slotAt(1, 1, 1));
    // Two fixtures in one cell: the higher universe is met last and stays.
    EXPECT_EQ(grid[0][1][2][PatchChannel], 1);
    int cellsHeld = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            cellsHeld += grid[0][y][x] ? 1 : 0;
    EXPECT_EQ(cellsHeld, 2);

    // The same size keeps the grid and refills it.
    EXPECT_EQ(m.SetXYZ_Row(size, rig.layout->patchTable, rig.layout->patchByUniverse.size(), rig.layout.get()), grid);
    EXPECT_EQ(m.SetXYZ_Row(size, nullptr, 5, rig.layout.get()), nullptr);
}

TEST(SendManager, StacksForgetADestroyedManager)
{
    Rig rig(4, 2, 1, smallMap());
    MapRender stack;
    ASSERT_EQ(stack.effectManager(), rig.manager.get());
    QSignalSpy states(rig.manager.get(), &EffectSendManager::RunStataChanged);
    rig.manager.reset();
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(stack.effectManager(), nullptr);
    EXPECT_EQ(g_effectSendManager(), nullptr);
}

// ---------------------------------------------------------------------------
// Frame buffers and resize

class BufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
    }
    void TearDown() override
    {
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
    }
};

TEST_F(BufferTest, FixtureMarksCoverFixturesInsideTheMatrixOnly)
{
    Rig rig(5, 2, 1, {{1, 1, 1, 1, 1, LampRGB}, {5, 2, 1, 2, 1, LampRGB}, {2, 2, 1, 1024, 1, LampRGB}});
    rig.manager->CurMat = QVector3D(4, 2, 1); // x = 5 lies outside the stack's matrix
    MapRender stack;
    ASSERT_TRUE(stack.buffersAllocated());
    EXPECT_EQ(stack.operatingStatus(), MapRender::Exited);
    EXPECT_TRUE(stack.deferredResize());
    for (int b = 0; b < MapRender::maxLayer; ++b) {
        int*** buf = stack.frameBuffer(b);
        ASSERT_NE(buf, nullptr);
        const int X = 4;
        QVector<int> marks;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < X; ++x)
                marks << buf[0][y][X + x];
        // (1,1) and (2,2) from universe 1024 are marked; (5,2) is outside.
        EXPECT_EQ(marks, (QVector<int>{1, 0, 0, 0, 0, 1, 0, 0})) << "buffer " << b;
    }
}

TEST_F(BufferTest, ResizeOfAStoppedStackAppliesAtOnceAndRebinds)
{
    Rig rig(4, 2, 1, smallMap());
    MapRender stack;
    readyStopped(stack);
    auto* fx = new FakeEffect;
    ASSERT_TRUE(stack.AddRender(fx));
    int*** before = stack.frameBuffer(0);
    before[0][0][1] = 0x12345678; // a stale colour

    // The same size keeps the buffers, zeroes colours, marks again, keeps bindings.
    stack.resizeMatrix(4, 2, 1);
    EXPECT_EQ(stack.frameBuffer(0), before);
    EXPECT_EQ(before[0][0][1], 0);
    EXPECT_EQ(before[0][0][4], 1);
    EXPECT_EQ(stack.operatingStatus(), MapRender::Exited);

    // A new size: new buffers, the layer bound to its new buffer, new grid.
    rig.layout->LengthX = 6;
    rig.layout->rebuildPatchTable(false);
    stack.resizeMatrix(6, 2, 1);
    EXPECT_EQ(stack.matrixSize(), QVector3D(6, 2, 1));
    EXPECT_EQ(fx->layoutMatrix(), QVector3D(6, 2, 1));
    EXPECT_EQ(fx->layerBuffer, stack.frameBuffer(stack.layerBufferIndex(0)));
    EXPECT_EQ(rig.manager->gridX(), 6);
    EXPECT_EQ(stack.operatingStatus(), MapRender::Exited);
}

TEST_F(BufferTest, ResizeIgnoredWhileTheLayoutIsBusyOrTheSizeIsInvalid)
{
    Rig rig(4, 2, 1, smallMap());
    MapRender stack;
    readyStopped(stack);
    struct Case
    {
        const char* name;
        bool quiet;
        bool clearing;
        int x;
    };
    const Case cases[] = {{"quiet rebuild", true, false, 6}, {"clearing", false, true, 6}, {"zero size", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_layoutQuietRebuild() = c.quiet;
        g_layoutClearing() = c.clearing;
        stack.resizeMatrix(c.x, 2, 1);
        EXPECT_EQ(stack.matrixSize(), QVector3D(4, 2, 1));
    }
}

TEST_F(BufferTest, MatrixSizeSignalOfTheLayoutResizesTheStack)
{
    Rig rig(4, 2, 1, smallMap());
    MapRender stack;
    readyStopped(stack);
    rig.layout->LengthX = 3;
    rig.layout->rebuildPatchTable(false);
    rig.layout->emitMatrixSizeChanged(3, 2, 1);
    pumpUntil([&] { return stack.matrixSize() == QVector3D(3, 2, 1); }, 2000);
    EXPECT_EQ(stack.matrixSize(), QVector3D(3, 2, 1));
}

// ---------------------------------------------------------------------------
// The preview seam

// Two colour buffers of the size it was last given; cells with a fixture are
// marked present (0), the others -1.
class FakePreview : public MapRenderPreview
{
public:
    ~FakePreview() override { detachFromStacks(); }
    void setOutputGrid(int**** grid, float x, float y, float z) override
    {
        gridGiven = grid;
        gridSize = QVector3D(x, y, z);
    }
    float*** rebuildColorBuffers(const QVector3D& size, int***, int, MapLayout*) override
    {
        ++rebuilds;
        m_size = size;
        const int x = int(size.x()), y = int(size.y()), z = int(size.z());
        for (int b = 0; b < 2; ++b) {
            m_data[b].assign(size_t(3 * x * y * z), -1.0f);
            m_rows[b].resize(size_t(y * z));
            m_planes[b].resize(size_t(z));
            for (int r = 0; r < y * z; ++r)
                m_rows[b][size_t(r)] = &m_data[b][size_t(r) * 3 * x];
            for (int p = 0; p < z; ++p)
                m_planes[b][size_t(p)] = &m_rows[b][size_t(p) * y];
            m_data[b][0] = 0.0f; // cell (0, 0, 0) holds a fixture
        }
        return m_planes[m_front].data();
    }
    float*** backColorBuffer() override { return m_planes[1 - m_front].empty() ? nullptr : m_planes[1 - m_front].data(); }
    QVector3D colorBufferSize() override { return m_size; }
    void swapColorBuffers() override
    {
        ++swaps;
        m_front = 1 - m_front;
    }
    void requestRepaint() override { ++repaints; }
    float frontRed(int x) const { return m_data[m_front][size_t(3 * x)]; }
    void resizeBuffersOnly(const QVector3D& size) { rebuildColorBuffers(size, nullptr, 0, nullptr); }

    int**** gridGiven = nullptr;
    QVector3D gridSize;
    int rebuilds = 0, swaps = 0, repaints = 0;

private:
    QVector3D m_size;
    int m_front = 0;
    std::vector<float> m_data[2];
    std::vector<float*> m_rows[2];
    std::vector<float**> m_planes[2];
};

TEST(PreviewSeam, StackFeedsAndFollowsThePreview)
{
    registerFakePlugins();
    Rig rig(4, 2, 1, smallMap());
    auto preview = std::make_unique<FakePreview>();
    g_renderPreview() = preview.get();
    MapRender stack;
    ASSERT_EQ(stack.showWindow(), preview.get());
    readyStopped(stack); // the first start builds grid and colour buffers
    EXPECT_EQ(preview->rebuilds, 1);
    EXPECT_EQ(preview->gridGiven, rig.manager->fixtureGrid());
    EXPECT_EQ(preview->gridSize, QVector3D(4, 2, 1));
    EXPECT_GE(preview->repaints, 1);

    ASSERT_TRUE(stack.AddRender(new FakeEffect(3, argb(255, 255, 0, 0))));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    EXPECT_EQ(preview->swaps, 1);
    EXPECT_EQ(preview->frontRed(0), 1.0f); // the frame just written is shown
    EXPECT_LT(preview->frontRed(1), 0.0f); // no preview point there

    // Buffers of another size (another stack resized them): left alone.
    preview->resizeBuffersOnly(QVector3D(9, 9, 1));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    EXPECT_EQ(preview->swaps, 1);

    // A preview that goes away is dropped by every stack.
    preview.reset();
    EXPECT_EQ(stack.showWindow(), nullptr);
    EXPECT_EQ(g_renderPreview(), nullptr);
    EXPECT_TRUE(stack.renderFrameSynchronously());
}

// ---------------------------------------------------------------------------
// File form

QByteArray writeStack(MapRender& stack, bool autoFormat = true)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(autoFormat);
    w.writeStartElement(QStringLiteral("MRender"));
    stack.WriteOutProp(&w);
    w.writeEndElement();
    return out;
}

// Reads the first MRender of xml into stack; returns the reader's position.
struct ReadResult
{
    bool ok = false;
    QString stoppedAt; // "start:Name", "end:Name" or "other"
};

ReadResult readStack(MapRender& stack, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
        r.readNext();
    ReadResult res;
    res.ok = stack.ReadInProp(&r);
    if (r.isStartElement())
        res.stoppedAt = QStringLiteral("start:") + r.name().toString();
    else if (r.isEndElement())
        res.stoppedAt = QStringLiteral("end:") + r.name().toString();
    else
        res.stoppedAt = QStringLiteral("other");
    return res;
}

class FileTest : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        notices.clear();
        setStackReadNotice([this](const QString& text) { notices << text; });
    }
    void TearDown() override
    {
        setStackReadNotice({});
        StackTest::TearDown();
    }
    std::unique_ptr<MapRender> freshStack()
    {
        auto s = std::make_unique<MapRender>();
        readyStopped(*s);
        return s;
    }
    QStringList notices;
};

TEST_F(FileTest, ThreeLayersWithTheTopLinkedRoundTrip)
{
    const QVector<FakeEffect*> fx = addFakes(3);
    fx[2]->setColour(argb(255, 1, 2, 3));
    stack->setLayerLinked(2, true);
    const QByteArray first = writeStack(*stack);
    EXPECT_TRUE(first.contains("Num=\"3\""));
    EXPECT_TRUE(first.contains("Link=\"0,0,1\""));
    EXPECT_EQ(first.count("<RItem"), 3);

    auto back = freshStack();
    const ReadResult res = readStack(*back, first);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.stoppedAt, QStringLiteral("end:MRender"));
    ASSERT_EQ(back->layerCount(), 3);
    EXPECT_EQ(links(*back), (QVector<bool>{false, false, true}));
    EXPECT_EQ(static_cast<FakeEffect*>(back->layerAt(2))->colour(), argb(255, 1, 2, 3));
    EXPECT_EQ(writeStack(*back), first);
    EXPECT_TRUE(notices.isEmpty());
}

// A layer of a type no plug-in serves, between two known ones, as another
// installation wrote it (empty elements in both forms, nested elements,
// escaped text, a blank value).
QByteArray projectWithMissingPlugin(bool autoFormat)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(autoFormat);
    w.writeStartElement(QStringLiteral("MRender"));
    w.writeAttribute(QStringLiteral("Num"), QStringLiteral("3"));
    w.writeAttribute(QStringLiteral("Link"), QStringLiteral("0,1,1"));
    FakeEffect low(3, argb(255, 10, 20, 30));
    delete low.WriteSettingOut(&w);
    w.writeStartElement(QStringLiteral("RItem"));
    w.writeAttribute(QStringLiteral("RType"), QStringLiteral("42"));
    w.writeAttribute(QStringLiteral("MapPos"), QStringLiteral("1,2,0"));
    w.writeTextElement(QStringLiteral("Alpha"), QStringLiteral("200"));
    w.writeTextElement(QStringLiteral("Empty"), QString());
    w.writeEmptyElement(QStringLiteral("SelfClosing"));
    w.writeAttribute(QStringLiteral("k"), QStringLiteral("a<b & \"c\""));
    w.writeStartElement(QStringLiteral("Nested"));
    w.writeTextElement(QStringLiteral("Text"), QStringLiteral("x < y && z"));
    w.writeTextElement(QStringLiteral("Blank"), QStringLiteral("  "));
    w.writeEndElement();
    w.writeEndElement();
    FakeEffect high(5, argb(255, 7, 8, 9));
    delete high.WriteSettingOut(&w);
    w.writeEndElement();
    return out;
}

TEST_F(FileTest, LayerOfAMissingPluginIsKeptAndWrittenBackUnchanged)
{
    for (bool autoFormat : {true, false}) {
        SCOPED_TRACE(autoFormat ? "formatted" : "plain");
        notices.clear();
        const QByteArray file = projectWithMissingPlugin(autoFormat);
        auto s = freshStack();
        const ReadResult res = readStack(*s, file);
        EXPECT_TRUE(res.ok);
        // The layers after the unknown one are read too.
        ASSERT_EQ(s->layerCount(), 3);
        auto* kept = dynamic_cast<PreservedLayerEffect*>(s->layerAt(1));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->storedType(), 42);
        EXPECT_EQ(static_cast<FakeEffect*>(s->layerAt(2))->colour(), argb(255, 7, 8, 9));
        // Links follow the file positions: the kept layer holds its place.
        EXPECT_EQ(links(*s), (QVector<bool>{false, true, true}));
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(QStringLiteral("42")));

        QByteArray again;
        {
            QBuffer buffer(&again);
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter w(&buffer);
            w.setAutoFormatting(autoFormat);
            w.writeStartElement(QStringLiteral("MRender"));
            s->WriteOutProp(&w);
            w.writeEndElement();
        }
        EXPECT_EQ(QString::fromUtf8(again), QString::fromUtf8(file));

        // The kept layer survives a clone too.
        std::unique_ptr<MapRender> copy(s->clone());
        ASSERT_EQ(copy->layerCount(), 3);
        EXPECT_NE(dynamic_cast<PreservedLayerEffect*>(copy->layerAt(1)), nullptr);
    }
}

TEST_F(FileTest, LayerWithoutTypeIsKeptTooAndVideoTypeComesFromVRType)
{
    const QByteArray file = "<MRender Num=\"3\" Link=\"0,0,1\">"
                            "<RItem><Alpha>5</Alpha></RItem>"
                            "<RItem RType=\"0\" VRType=\"99\"><Alpha>255</Alpha></RItem>"
                            "<RItem RType=\"5\"/></MRender>";
    auto s = freshStack();
    EXPECT_TRUE(readStack(*s, file).ok);
    ASSERT_EQ(s->layerCount(), 3);
    EXPECT_NE(dynamic_cast<PreservedLayerEffect*>(s->layerAt(0)), nullptr);
    EXPECT_EQ(s->layerAt(1)->getRType(), 99);
    EXPECT_NE(dynamic_cast<FakeEffect*>(s->layerAt(1)), nullptr);
    EXPECT_EQ(links(*s), (QVector<bool>{false, false, true}));
}

TEST_F(FileTest, ReaderStaysInsideItsElement)
{
    struct Case
    {
        const char* name;
        const char* xml;
        int layers;
        const char* stoppedAt;
    };
    const Case cases[] = {
        // Fewer layers than Num: the next stack's layers are not taken.
        {"num larger than layers, next stack follows",
            "<Q><MRender Num=\"3\"><RItem RType=\"3\"/></MRender><MRender Num=\"1\"><RItem RType=\"5\"/></MRender></Q>",
            1, "end:MRender"},
        // The owner's own child after the layers is left for the owner.
        {"owner child after the layers",
            "<Q><MRender Num=\"2\" Link=\"0,1\"><RItem RType=\"3\"/><RItem RType=\"5\"/><TabProp><OnOff>1</OnOff>"
            "</TabProp></MRender></Q>",
            2, "start:TabProp"},
        // An emptied stack: no attributes, no layers; read back as empty.
        {"empty stack", "<Q><MRender/><MRender Num=\"1\"><RItem RType=\"3\"/></MRender></Q>", 0, "end:MRender"},
        {"empty stack with owner child", "<Q><MRender Pos=\"0,1\"><TabProp/></MRender></Q>", 0, "start:TabProp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = freshStack();
        const ReadResult res = readStack(*s, QByteArray(c.xml));
        EXPECT_TRUE(res.ok);
        EXPECT_EQ(s->layerCount(), c.layers);
        EXPECT_EQ(res.stoppedAt, QString::fromLatin1(c.stoppedAt));
    }
}

TEST_F(FileTest, AnEmptiedStackWritesNothingAndReadsBackEmpty)
{
    addFakes(2);
    stack->removeAllLayersSynchronously(true);
    const QByteArray file = writeStack(*stack, false);
    EXPECT_EQ(file, QByteArray("<MRender/>"));
    auto s = freshStack();
    const ReadResult res = readStack(*s, file);
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(s->layerCount(), 0);
    EXPECT_EQ(writeStack(*s, false), file);
}

TEST_F(FileTest, BrokenXmlKeepsTheLayersReadBefore)
{
    auto s = freshStack();
    const ReadResult res = readStack(*s, "<MRender Num=\"2\"><RItem RType=\"3\"/><RItem RType=\"5\"><Al");
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(s->layerCount(), 1);
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(FileTest, LayersBeyondTheTenthAreSkippedAndToldNotLeaked)
{
    QByteArray xml = "<MRender Num=\"11\">";
    for (int i = 0; i < 11; ++i)
        xml += "<RItem RType=\"3\"/>";
    xml += "</MRender>";
    auto s = freshStack();
    EXPECT_TRUE(readStack(*s, xml).ok);
    EXPECT_EQ(s->layerCount(), 10);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QStringLiteral("11")));
    s.reset();
    EXPECT_EQ(liveFakes().load(), 0);
}

TEST_F(FileTest, CloneCopiesLayersWithoutLinksAndCoverComesFromTheBottom)
{
    const QVector<FakeEffect*> fx = addFakes(2);
    stack->setLayerLinked(1, true);
    std::unique_ptr<MapRender> copy(stack->clone());
    ASSERT_EQ(copy->layerCount(), 2);
    EXPECT_NE(copy->layerAt(0), fx[0]);
    EXPECT_EQ(static_cast<FakeEffect*>(copy->layerAt(1))->colour(), fx[1]->colour());
    EXPECT_EQ(links(*copy), (QVector<bool>{false, false}));
    EXPECT_EQ(copy->operatingStatus(), MapRender::Exited);

    std::unique_ptr<QPixmap> cover(stack->coverPixmap());
    EXPECT_EQ(cover->size(), QSize(100, 67));
    MapRender empty;
    std::unique_ptr<QPixmap> none(empty.coverPixmap());
    EXPECT_TRUE(none->isNull());
}

} // namespace
