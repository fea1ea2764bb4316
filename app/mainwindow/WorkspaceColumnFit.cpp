#include "WorkspaceColumnFit.h"

#include "UserSettings.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

WorkspaceColumnFit::WorkspaceColumnFit(const Parts& parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
{
    // A split that drops the preview altogether would leave its height in
    // the column (the splitter keeps the least size of a collapsed side).
    // The pages may be dropped: the grip at the column's foot brings them
    // back.
    if (m_parts.splitter) {
        m_parts.splitter->setChildrenCollapsible(false);
        if (m_parts.pages && m_parts.splitter->indexOf(m_parts.pages) >= 0)
            m_parts.splitter->setCollapsible(m_parts.splitter->indexOf(m_parts.pages), true);
        // Height the window gains or loses goes to the preview first.
        for (int i = 0; i < m_parts.splitter->count(); ++i)
            m_parts.splitter->setStretchFactor(i, m_parts.splitter->widget(i) == m_parts.pages ? 0 : 1);
        if (QWidget* top = m_parts.splitter->widget(0))
            top->installEventFilter(this);
        connect(m_parts.splitter, &QSplitter::splitterMoved, this, &WorkspaceColumnFit::userMovedSplit);
    }
    if (m_parts.strip)
        m_stripTallest = m_parts.strip->maximumHeight();
    if (m_parts.column)
        m_parts.column->viewport()->installEventFilter(this);
    for (QScrollArea* page : m_parts.wholePages) {
        page->viewport()->installEventFilter(this);
        if (page->widget())
            page->widget()->installEventFilter(this);
    }
    if (m_parts.pages)
        m_parts.pages->installEventFilter(this);
    if (!m_parts.settingsKey.isEmpty()) {
        bool ok = false;
        const int kept = lumensdk::userSetting(m_parts.settingsKey).toInt(&ok);
        if (ok && kept >= 0)
            m_pagesHeight = kept;
    }
}

int WorkspaceColumnFit::pageNeeds(const QScrollArea* page, int pageWidth)
{
    QWidget* content = page->widget();
    if (!content)
        return 0;
    QLayout* layout = content->layout();
    const QMargins margins = content->contentsMargins();
    if (!layout)
        return content->minimumSizeHint().height();
    // Rows that wrap need more height the narrower the page is.
    const int width = std::max(0, pageWidth - 2 * page->frameWidth() - margins.left() - margins.right());
    const int rows = layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width) : layout->minimumSize().height();
    return rows + margins.top() + margins.bottom();
}

void WorkspaceColumnFit::userMovedSplit()
{
    const int at = m_parts.splitter->indexOf(m_parts.pages);
    if (at < 0)
        return;
    m_pagesHeight = m_parts.splitter->sizes().value(at);
    if (!m_parts.settingsKey.isEmpty())
        lumensdk::setUserSetting(m_parts.settingsKey, m_pagesHeight);
    fit();
}

void WorkspaceColumnFit::fit()
{
    m_pending = false;
    QSplitter* splitter = m_parts.splitter;
    if (m_fitting || !m_parts.column || !m_parts.pages || !splitter || !m_parts.column->isVisible())
        return;
    const int at = splitter->indexOf(m_parts.pages);
    QWidget* top = splitter->widget(1 - at);
    if (at < 0 || splitter->count() != 2 || !top)
        return;
    m_fitting = true;

    // The pages' chrome (tab bar, frame) over a page's content, measured on
    // the tab widget's own stack: the same whichever page is shown (a page
    // shown for the first time has no height of its own yet, and the split
    // kept would follow a guess).
    auto* stack = m_parts.pages->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const int chrome = stack && stack->height() > 0 && m_parts.pages->height() > stack->height()
                           ? m_parts.pages->height() - stack->height()
                           : m_parts.pages->tabBar()->sizeHint().height() + 4;
    // What the preview's side holds besides the preview and the strip
    // (spacing, margins).
    int previewNow = 0;
    for (QWidget* w : m_parts.preview)
        if (w && top->isAncestorOf(w))
            previewNow = std::max(previewNow, w->minimumHeight());
    const int stripLeast = m_parts.strip ? m_parts.strip->minimumHeight() : 0;
    const int stripTallest = m_parts.strip ? std::max(stripLeast, m_stripTallest) : 0;
    const int overhead = std::max(0, top->minimumSizeHint().height() - previewNow - stripLeast);
    const int room = m_parts.column->viewport()->height();
    const int handle = splitter->handleWidth();

    // The pages' least height: a page's worth of rows, less where the
    // window is so low that the preview would go below its floor (the
    // pages then scroll, down to what they cannot do without).
    const int pagesLeast =
        std::max(m_parts.pages->minimumSizeHint().height(),
                 std::min(chrome + kPageLeast, room - handle - overhead - stripLeast - kPreviewFloor));
    // The height that shows the pages named whole with nothing to scroll,
    // at the width they have.
    const int pageWidth = stack && stack->width() > 0 ? stack->width() : m_parts.pages->width();
    int pagesWhole = pagesLeast;
    for (QScrollArea* page : m_parts.wholePages)
        pagesWhole = std::max(pagesWhole, chrome + pageNeeds(page, pageWidth) + 2 * page->frameWidth());

    // The preview's least height is its floor: the split gives it its full
    // height by default where there is room, but the grip may take it down
    // to the floor (a higher least size would stop the grip short of it,
    // and the pages would collapse or snap back past their own least).
    const int previewLeast = kPreviewFloor;
    for (QWidget* w : m_parts.preview)
        if (w && w->minimumHeight() != previewLeast)
            w->setMinimumHeight(previewLeast);
    if (m_parts.pages->minimumHeight() != pagesLeast)
        m_parts.pages->setMinimumHeight(pagesLeast);

    // The split: where the user left it, else the preview and the strip at
    // their full sizes and the pages whole where there is room for all.
    const QList<int> sizes = splitter->sizes();
    const int total = std::max(0, sizes.value(0) + sizes.value(1));
    const int topLeast = previewLeast + overhead + stripLeast;
    int pages = m_pagesHeight >= 0 ? m_pagesHeight
                                   : std::clamp(total - (kPreviewTallest + overhead + stripTallest), pagesLeast, pagesWhole);
    if (pages > 0)
        pages = std::max(pagesLeast, std::min(pages, total - topLeast));
    if (total > 0 && sizes.value(at) != pages) {
        QList<int> wanted = {0, 0};
        wanted[at] = pages;
        wanted[1 - at] = total - pages;
        splitter->setSizes(wanted);
    }

    fitStrip();
    m_fitting = false;
}

void WorkspaceColumnFit::fitStrip()
{
    // Within the preview's side the strip yields first: full while the
    // preview keeps its full least height, its faders shorter below that.
    QWidget* top = m_parts.splitter ? m_parts.splitter->widget(0) : nullptr;
    if (!m_parts.strip || !top)
        return;
    int previewNow = 0;
    for (QWidget* w : m_parts.preview)
        if (w && top->isAncestorOf(w))
            previewNow = std::max(previewNow, w->minimumHeight());
    const int stripLeast = m_parts.strip->minimumHeight();
    const int stripTallest = std::max(stripLeast, m_stripTallest);
    const int overhead = std::max(0, top->minimumSizeHint().height() - previewNow - stripLeast);
    const int strip = std::clamp(top->height() - overhead - int(kPreviewTallest), stripLeast, stripTallest);
    if (m_parts.strip->maximumHeight() != strip)
        m_parts.strip->setMaximumHeight(strip);
}

void WorkspaceColumnFit::fitSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, &WorkspaceColumnFit::fit);
}

bool WorkspaceColumnFit::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // The preview's side resized by the grip: the strip follows at once,
        // before the frame is painted. The split itself is left alone while
        // the grip moves it.
        if (m_parts.splitter && watched == m_parts.splitter->widget(0))
            fitStrip();
        if (!m_fitting)
            fitSoon();
        break;
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        if (!m_fitting)
            fitSoon();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
