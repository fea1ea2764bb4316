#pragma once

#include "lumenkit_global.h"

#include "IEffect.h"

#include <QListWidget>
#include <QMetaType>
#include <QMimeData>

#include <functional>

class QDrag;
class QMenu;

// Items of effect lists carry their effect under Qt::UserRole as this type.
Q_DECLARE_METATYPE(IEffect*)

// Mime data of an effect drag: the dragged effect rides along as a pointer.
// The effect stays owned by whoever owned it before the drag.
class LUMENKIT_EXPORT CuMimeData : public QMimeData
{
    Q_OBJECT
public:
    CuMimeData();
    ~CuMimeData() override;

    void setCusData(IEffect* e);
    IEffect* cus_data() const;

private:
    IEffect* effect = nullptr;
};

// The icon list the user drags effects from. Each item holds its effect
// (Qt::UserRole, an IEffect*) and its cover picture (Qt::UserRole + 1); a drag
// carries both under the mime type "clen-effect". Drops onto the list are
// accepted and change nothing.
class LUMENKIT_EXPORT CListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit CListWidget(QWidget* parent = nullptr);
    ~CListWidget() override;

    static QString puzzleMimeType();

    // Builds the mime data the list would drag for its current item, and the
    // drag picture; null when the item carries no effect.
    CuMimeData* effectMimeData(QPixmap* picture) const;

    // Runs a started drag; by default QDrag::exec. Tests put their own here,
    // since a real drag waits for the mouse.
    using DragRunner = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions actions)>;
    void setDragRunner(DragRunner runner) { dragRunner = std::move(runner); }

    // Optional context menu supplied by the owner; the list never deletes it.
    QMenu* menu = nullptr;

signals:
    void countChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool menuHooked = false;
    DragRunner dragRunner;
};
