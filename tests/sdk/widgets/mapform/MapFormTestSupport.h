#pragma once

// Fixtures of the map-settings dialog tests: a layer stack as the dialog sees
// it, effects with a settings panel, and the few gestures the tests need.

#include "CSliderSpinbox.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "MapPreviewWidget.h"
#include "PluginInterfaces.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QVector>
#include <QWidget>

#include <memory>

namespace mapform_test {

// A layer stack: holds the settings panels of its layers and reports changes
// with the two signals the dialog listens to.
class FakeLayerStack : public QWidget, public IMapPreviewHost
{
    Q_OBJECT
public:
    explicit FakeLayerStack(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        new QVBoxLayout(this);
    }

    int layerCount() const override { return layers.size(); }
    IEffect* layerAt(int index) const override
    {
        return index >= 0 && index < layers.size() ? layers[index] : nullptr;
    }
    bool RendFrame() override
    {
        ++renders;
        return true;
    }

    // Adds the effect as the top layer and takes its panel into the stack.
    void hold(IEffect* effect)
    {
        layers.append(effect);
        if (QWidget* panel = effect->TabWidgetUI())
            layout()->addWidget(panel);
    }

    QVector<IEffect*> layers;
    int renders = 0;

signals:
    void layerStackChanged();
    void currentChanged(int index);
};

// A pixel effect whose constructor builds its settings panel, as every
// concrete effect does.
class PanelEffect : public IRender
{
public:
    PanelEffect() { designerUi(); }
};

inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

inline CSliderSpinbox* slider(QWidget* dialog, const char* name)
{
    return dialog->findChild<CSliderSpinbox*>(QLatin1String(name));
}

inline QSpinBox* spinOf(CSliderSpinbox* s)
{
    return s->findChild<QSpinBox*>(QStringLiteral("spinBox"));
}

// Replaces the spin box text by typing, then confirms with Return.
inline void typeInto(CSliderSpinbox* s, const QString& text)
{
    QSpinBox* spin = spinOf(s);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

inline void clickResetOf(CSliderSpinbox* s)
{
    QTest::mouseClick(s->findChild<QPushButton*>(), Qt::LeftButton);
}

inline QPushButton* buttonWithText(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

inline void clickButton(QWidget* dialog, const QString& text)
{
    QPushButton* b = buttonWithText(dialog, text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

inline QGroupBox* groupTitled(QWidget* dialog, const QString& title)
{
    for (QGroupBox* g : dialog->findChildren<QGroupBox*>()) {
        if (g->title() == title)
            return g;
    }
    return nullptr;
}

// Boxes and sliders of a group in the order the group shows them.
inline QList<QComboBox*> boxesOf(QGroupBox* group)
{
    return group->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
}

inline QList<CSliderSpinbox*> slidersOf(QGroupBox* group)
{
    return group->findChildren<CSliderSpinbox*>(QString(), Qt::FindDirectChildrenOnly);
}

// Opens the box's list, walks to the item with the arrow keys and takes it
// with Return, as a keyboard user does (an item already shown is picked
// again).
inline void pickItem(QComboBox* box, int index)
{
    box->showPopup();
    QAbstractItemView* view = box->view();
    int current = view->currentIndex().isValid() ? view->currentIndex().row() : box->currentIndex();
    while (current < index) {
        QTest::keyClick(view, Qt::Key_Down);
        ++current;
    }
    while (current > index) {
        QTest::keyClick(view, Qt::Key_Up);
        --current;
    }
    QTest::keyClick(view, Qt::Key_Return);
}

inline void pickText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    pickItem(box, index);
}

// Mouse gestures on the preview: press, moves with the button held, release.
inline QPoint toPixel(MapPreviewWidget* preview, double fx, double fy)
{
    const QRectF m = preview->mapArea();
    return QPoint(qRound(m.x() + m.width() * fx), qRound(m.y() + m.height() * fy));
}

inline void pressAt(QWidget* w, const QPoint& p)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
}

inline void dragTo(QWidget* w, const QPoint& p)
{
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

inline void releaseAt(QWidget* w, const QPoint& p)
{
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
}

inline MapPreviewWidget* previewOf(QWidget* dialog)
{
    QWidget* frame = dialog->findChild<QWidget*>(QStringLiteral("MapPreviewFrame"));
    if (!frame)
        return nullptr;
    // The preview is the frame's only widget child.
    for (QObject* child : frame->children()) {
        if (auto* w = dynamic_cast<MapPreviewWidget*>(child))
            return w;
    }
    return nullptr;
}

// One effect on a 40 × 20 × 1 buffer inside a layer stack, English texts.
class MapFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumensdk::LanguageNotifier::instance()->setLanguage(0);
        stack = std::make_unique<FakeLayerStack>();
        effect = new PanelEffect;
        effect->setTmpShape(nullptr, 40, 20, 1);
        stack->hold(effect);
    }

    void TearDown() override
    {
        for (IEffect* e : extra)
            delete e;
        delete effect;
        stack.reset();
        flushDeferredDeletes();
        lumensdk::LanguageNotifier::instance()->setLanguage(1);
    }

    // A further layer of the stack, on top of those already there.
    PanelEffect* addLayer()
    {
        auto* e = new PanelEffect;
        e->setTmpShape(nullptr, 40, 20, 1);
        stack->hold(e);
        extra.append(e);
        return e;
    }

    QDialog* open()
    {
        effect->MapButton()->click();
        settle();
        return effect->mapDialog;
    }

    void setBuffer(int x, int y, int z) { effect->setTmpShape(nullptr, x, y, z); }

    void clearFlag()
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->clearPending = false;
    }

    bool clearFlagSet()
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        return effect->clearPending;
    }

    std::unique_ptr<FakeLayerStack> stack;
    PanelEffect* effect = nullptr;
    QVector<IEffect*> extra;
};

} // namespace mapform_test
