#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QScrollArea;
class QSplitter;
class QTabWidget;
class QWidget;

// Keeps the middle column (the preview, its control strip and the workspace
// pages under them) inside the window's height where it can. The pages get
// the height the rows of the pages named whole need at the width they have,
// so no row of buttons lies below the window's edge; on a low screen the
// preview gives up height for them, down to a floor. Once the user moves
// the split, it is theirs (a page then scrolls on its own).
class WorkspaceColumnFit : public QObject
{
public:
    struct Parts
    {
        QScrollArea* column = nullptr;  // the column's scroll area
        QSplitter* splitter = nullptr;  // preview column over the pages
        QList<QWidget*> preview;        // what holds the preview's height
        QTabWidget* pages = nullptr;    // the workspace pages
        QList<QScrollArea*> wholePages; // pages the split shows whole
    };

    // The preview's least height where the window has room, and the floor
    // it may give way to.
    static constexpr int kPreviewTallest = 320;
    static constexpr int kPreviewFloor = 64;

    WorkspaceColumnFit(const Parts& parts, QObject* parent);

    // Sets the preview's least height and the split for the column as it
    // is now.
    void fit();

    // The height a page's rows need at a width.
    static int pageNeeds(const QScrollArea* page, int pageWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitSoon();

    Parts m_parts;
    bool m_fitting = false;
    bool m_pending = false;
    bool m_userSplit = false;
};
