#include "WorkspaceColumnFit.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

WorkspaceColumnFit::WorkspaceColumnFit(const Parts& parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
{
    // A split that drops the preview altogether would leave its height in
    // the column (the splitter keeps the least size of a collapsed side),
    // and the pages' lowest rows would lie past the window's edge. The
    // pages may be dropped: on a low screen that is how the preview gets a
    // size to look at (the grip at the column's foot brings them back).
    if (m_parts.splitter) {
        m_parts.splitter->setChildrenCollapsible(false);
        if (m_parts.pages && m_parts.splitter->indexOf(m_parts.pages) >= 0)
            m_parts.splitter->setCollapsible(m_parts.splitter->indexOf(m_parts.pages), true);
    }
    if (m_parts.column)
        m_parts.column->viewport()->installEventFilter(this);
    for (QScrollArea* page : m_parts.wholePages) {
        page->viewport()->installEventFilter(this);
        if (page->widget())
            page->widget()->installEventFilter(this);
    }
    if (m_parts.pages)
        m_parts.pages->installEventFilter(this);
    // A split the user moved is theirs: the page then scrolls on its own.
    if (m_parts.splitter)
        connect(m_parts.splitter, &QSplitter::splitterMoved, this, [this] { m_userSplit = true; });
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

void WorkspaceColumnFit::fit()
{
    m_pending = false;
    if (m_fitting || !m_parts.column || !m_parts.pages || !m_parts.splitter || !m_parts.column->isVisible())
        return;
    m_fitting = true;
    // The pages' height with the tallest page named whole shown whole.
    QWidget* shownPage = m_parts.pages->currentWidget();
    const int chrome = shownPage && shownPage->height() > 0 && m_parts.pages->height() > shownPage->height()
                           ? m_parts.pages->height() - shownPage->height()
                           : m_parts.pages->tabBar()->sizeHint().height() + 4;
    // Every page has the shown one's width (a page behind its tab keeps
    // the size it had when last shown).
    const int pageWidth = shownPage ? shownPage->width() : m_parts.pages->width();
    int pagesWant = 0;
    for (QScrollArea* page : m_parts.wholePages)
        pagesWant = std::max(pagesWant, chrome + pageNeeds(page, pageWidth) + 2 * page->frameWidth());
    pagesWant = std::max(pagesWant, m_parts.pages->minimumSizeHint().height());

    // What the column holds besides the preview, with the pages at that
    // height: the splitter's least height less the preview's and the pages'.
    int previewNow = 0;
    for (QWidget* w : m_parts.preview)
        if (w && m_parts.splitter->isAncestorOf(w))
            previewNow = std::max(previewNow, w->minimumHeight());
    const int others = m_parts.splitter->minimumSizeHint().height() - previewNow
                       - m_parts.pages->minimumSizeHint().height() + pagesWant;
    const int room = m_parts.column->viewport()->height();
    const int previewLeast = std::clamp(room - others, kPreviewFloor, kPreviewTallest);
    for (QWidget* w : m_parts.preview)
        if (w && w->minimumHeight() != previewLeast)
            w->setMinimumHeight(previewLeast);

    // Until the user moves the split, the pages get what they want where
    // the split gives them less; the preview keeps the rest.
    const int at = m_parts.splitter->indexOf(m_parts.pages);
    if (!m_userSplit && at >= 0) {
        QList<int> sizes = m_parts.splitter->sizes();
        if (sizes.value(at) < pagesWant) {
            int total = 0;
            for (int size : sizes)
                total += size;
            const int give = std::min(pagesWant - sizes.value(at), std::max(0, total - sizes.value(at) - previewLeast));
            if (give > 0 && sizes.size() == 2) {
                sizes[at] += give;
                sizes[1 - at] -= give;
                m_parts.splitter->setSizes(sizes);
            }
        }
    }
    m_fitting = false;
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
