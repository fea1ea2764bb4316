#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QScrollArea;
class QSplitter;
class QTabWidget;
class QWidget;

// Shares the middle column's height between the preview, the fader strip
// under it and the workspace pages, the preview being the program's main
// view. Where the window has room each part has its full size; on a low
// window the strip (its faders shorten) and the pages (a page scrolls
// inside itself) yield first, the preview last and never below a floor.
// The split's grip moves freely between those least sizes; where the user
// leaves it is kept in the user's settings for the next start.
class WorkspaceColumnFit : public QObject
{
public:
    struct Parts
    {
        QScrollArea* column = nullptr;  // the column's scroll area
        QSplitter* splitter = nullptr;  // preview column over the pages
        QList<QWidget*> preview;        // what holds the preview's height
        QWidget* strip = nullptr;       // the fader strip under the preview
        QTabWidget* pages = nullptr;    // the workspace pages
        QList<QScrollArea*> wholePages; // pages shown whole where there is room
        QString settingsKey;            // where the pages' height is kept
    };

    // The preview's least height where the window has room, and the floor
    // it may give way to on a low window.
    static constexpr int kPreviewTallest = 320;
    static constexpr int kPreviewFloor = 200;
    // The least height of a page's content while the pages are shown.
    static constexpr int kPageLeast = 120;

    WorkspaceColumnFit(const Parts& parts, QObject* parent);

    // Sets the least sizes and the split for the column as it is now.
    void fit();

    // The height a page's rows need at a width.
    static int pageNeeds(const QScrollArea* page, int pageWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitSoon();
    // The fader strip's height for the preview's side as it is now.
    void fitStrip();
    void userMovedSplit();

    Parts m_parts;
    int m_stripTallest = 0;
    bool m_fitting = false;
    bool m_pending = false;
    // The pages' height the user chose (0: dropped), -1 while the default
    // holds.
    int m_pagesHeight = -1;
};
