// The effect list: dragging an effect out of it (as a user does, press and
// move), what the drag carries, what it accepts, its context menu and its
// change signal.

#include "CListWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A finished drag, as the list handed it over.
struct DragRecord
{
    bool started = false;
    Qt::DropActions actions;
    QStringList formats;
    IEffect* effect = nullptr;
    QByteArray payload;
    QPixmap picture;
    QPoint hotSpot;
};

// Exposes the drag handlers: Qt delivers drag moves and drops only to the
// widget its drag manager tracks, which a test without a real drag lacks.
class ProbeList : public CListWidget
{
public:
    using CListWidget::dragEnterEvent;
    using CListWidget::dragMoveEvent;
    using CListWidget::dropEvent;
};

struct List
{
    List()
    {
        list.resize(400, 300);
        list.setDragRunner([this](QDrag* drag, Qt::DropActions actions) {
            record.started = true;
            record.actions = actions;
            record.formats = drag->mimeData()->formats();
            if (auto* mime = qobject_cast<CuMimeData*>(drag->mimeData()))
                record.effect = mime->cus_data();
            record.payload = drag->mimeData()->data(CListWidget::puzzleMimeType());
            record.picture = drag->pixmap();
            record.hotSpot = drag->hotSpot();
            return Qt::CopyAction;
        });
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    QListWidgetItem* add(const QString& text, const QVariant& effect, const QVariant& cover)
    {
        auto* item = new QListWidgetItem(text);
        if (effect.isValid())
            item->setData(Qt::UserRole, effect);
        if (cover.isValid())
            item->setData(Qt::UserRole + 1, cover);
        list.addItem(item);
        return item;
    }

    // Press on the item and pull it away, as the user starts a drag.
    void pull(QListWidgetItem* item)
    {
        QWidget* vp = list.viewport();
        const QPoint start = list.visualItemRect(item).center();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, start);
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = start + QPoint(step * 10, step * 10);
            QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 40));
    }

    ProbeList list;
    DragRecord record;
};

QPixmap picture(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::magenta);
    return p;
}

TEST(EffectList, IsAnIconListThatDragsAndDrops)
{
    List l;
    EXPECT_EQ(CListWidget::puzzleMimeType(), QStringLiteral("clen-effect"));
    EXPECT_EQ(l.list.viewMode(), QListView::IconMode);
    EXPECT_TRUE(l.list.dragEnabled());
    EXPECT_TRUE(l.list.acceptDrops());
    EXPECT_EQ(l.list.dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_EQ(l.list.menu, nullptr);
}

TEST(EffectList, DragCarriesTheEffectAndItsPicture)
{
    IRender effect;
    List l;
    l.add(QStringLiteral("first"), QVariant(), QVariant());
    QListWidgetItem* item =
        l.add(QStringLiteral("wave"), QVariant::fromValue<IEffect*>(&effect), picture(140, 70));
    l.pull(item);

    ASSERT_TRUE(l.record.started);
    EXPECT_EQ(l.record.actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_TRUE(l.record.formats.contains(QStringLiteral("clen-effect")));
    EXPECT_EQ(l.record.effect, &effect) << "the pointer itself, not a copy";
    EXPECT_EQ(l.record.picture.size(), QSize(70, 35)) << "fits 70 x 70, aspect kept";
    EXPECT_EQ(l.record.hotSpot, QPoint(35, 17));
    QDataStream in(l.record.payload);
    QPixmap sent;
    in >> sent;
    EXPECT_EQ(sent.size(), QSize(70, 35));
    EXPECT_EQ(sent.toImage().pixelColor(10, 10), QColor(Qt::magenta));
}

TEST(EffectList, OnlyItemsWithAnEffectStartADrag)
{
    IRender effect;
    struct Case
    {
        const char* name;
        QVariant effect;
        QVariant cover;
        bool starts;
    };
    const Case cases[] = {
        {"no effect", QVariant(), QVariant::fromValue(picture(10, 10)), false},
        {"null effect", QVariant::fromValue<IEffect*>(nullptr), QVariant(), false},
        {"something else", QVariant(42), QVariant(), false},
        {"no cover picture", QVariant::fromValue<IEffect*>(&effect), QVariant(), true},
        {"cover of another type", QVariant::fromValue<IEffect*>(&effect), QVariant(QStringLiteral("x")), true},
    };
    for (const auto& c : cases) {
        List l;
        l.pull(l.add(QStringLiteral("item"), c.effect, c.cover));
        EXPECT_EQ(l.record.started, c.starts) << c.name;
        if (c.starts) {
            EXPECT_EQ(l.record.effect, &effect) << c.name;
            EXPECT_TRUE(l.record.picture.isNull()) << c.name;
            EXPECT_EQ(l.record.hotSpot, QPoint(0, 0)) << c.name;
        }
    }
}

TEST(EffectList, AcceptsOnlyEffectDragsAndDropsChangeNothing)
{
    List l;
    l.add(QStringLiteral("a"), QVariant(), QVariant());
    QWidget* vp = l.list.viewport();
    const QPoint at(20, 20);
    struct Case
    {
        const char* name;
        const char* format;
        bool accepted;
    };
    const Case cases[] = {
        {"effect", "clen-effect", true},
        {"text from another application", "text/plain", false},
        {"files", "text/uri-list", false},
        {"similar name", "clen-effects", false},
    };
    for (const auto& c : cases) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(c.format), QByteArray("x"));

        // Entering goes through the viewport as Qt delivers it.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(!c.accepted);
        QApplication::sendEvent(vp, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name << " (enter)";

        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(!c.accepted);
        l.list.dragMoveEvent(&move);
        EXPECT_EQ(move.isAccepted(), c.accepted) << c.name << " (move)";

        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(!c.accepted);
        l.list.dropEvent(&drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.name << " (drop)";
        EXPECT_EQ(l.list.count(), 1) << c.name;
        EXPECT_EQ(l.list.item(0)->text(), QStringLiteral("a")) << c.name;
    }
}

TEST(EffectList, RemoveActionsOfTheMenuReportACountChange)
{
    for (const char* text : {"Remove", "移除"}) {
        List l;
        QSignalSpy count(&l.list, &CListWidget::countChanged);
        QMenu menu;
        QAction* remove = menu.addAction(QString::fromUtf8(text));
        QAction* other = menu.addAction(QStringLiteral("Rename"));
        l.list.menu = &menu;

        remove->trigger();
        EXPECT_TRUE(count.isEmpty()) << text << ": hooked on the first release";

        QWidget* vp = l.list.viewport();
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        remove->trigger();
        remove->trigger();
        other->trigger();
        EXPECT_EQ(count.count(), 2) << text << ": once per trigger, hooked once";
        l.list.menu = nullptr;
    }
}

TEST(EffectList, RightReleaseShowsTheMenuAtTheCursor)
{
    List l;
    QMenu menu;
    menu.addAction(QStringLiteral("Remove"));
    l.list.menu = &menu;
    QWidget* vp = l.list.viewport();

    int shown = 0;
    QPoint shownAt;
    auto closeWhenShown = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++shown;
                shownAt = popup->pos();
                popup->close();
            }
        });
    };

    QCursor::setPos(vp->mapToGlobal(QPoint(30, 40)));
    closeWhenShown();
    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownAt, QCursor::pos());

    closeWhenShown();
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1) << "a left release shows no menu";
    l.list.menu = nullptr;
}

TEST(EffectList, ItemChangesReportACountChange)
{
    IRender effect;
    List l;
    QListWidgetItem* item = l.add(QStringLiteral("a"), QVariant(), QVariant());
    QSignalSpy count(&l.list, &CListWidget::countChanged);
    item->setText(QStringLiteral("b"));
    EXPECT_EQ(count.count(), 1) << "text";
    item->setIcon(QIcon(picture(8, 8)));
    EXPECT_EQ(count.count(), 2) << "icon";
    item->setData(Qt::UserRole, QVariant::fromValue<IEffect*>(&effect));
    EXPECT_EQ(count.count(), 3) << "user data";
}

} // namespace
