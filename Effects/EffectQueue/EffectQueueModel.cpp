#include "EffectQueueModel.h"

#include "MapLayout.h"
#include "QueueXml.h"
#include "ReadableFile.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "RenderOutput.h"
#include "TopLevel.h"
#include "XmlFragment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString uiText(const char* chinese, const char* english)
{
    const bool english_ = topLevel() && topLevel()->language == 2;
    return QString::fromUtf8(english_ ? english : chinese);
}

bool layoutMatrixSize(int& x, int& y, int& z)
{
    MapLayout* layout = g_mapLayout();
    if (!layout)
        return false;
    x = layout->LengthX;
    y = layout->WidthY;
    z = layout->HeightZ;
    return true;
}

} // namespace

EffectQueueModel::EffectQueueModel(QueueStackFactory factory, MatrixSizeProvider matrix, QObject* parent)
    : QObject(parent)
    , m_factory(factory ? std::move(factory) : mapRenderQueueStackFactory())
    , m_matrix(matrix ? std::move(matrix) : MatrixSizeProvider(layoutMatrixSize))
    , m_notice(showStackReadNotice)
    , m_cells(kCellCount)
{
}

EffectQueueModel::~EffectQueueModel()
{
    for (QueueCell& cell : m_cells) {
        if (cell.stack && m_host && m_host->liveStack() == cell.stack)
            m_host->setLiveStack(nullptr);
        delete cell.stack;
        cell.stack = nullptr;
    }
}

const QueueCell* EffectQueueModel::cellAt(int index) const
{
    return isValidIndex(index) ? &m_cells[index] : nullptr;
}

IQueueStack* EffectQueueModel::stackAt(int index) const
{
    return isValidIndex(index) ? m_cells[index].stack : nullptr;
}

int EffectQueueModel::indexOfStack(const IQueueStack* stack) const
{
    if (!stack)
        return -1;
    for (int i = 0; i < kCellCount; ++i) {
        if (m_cells[i].stack == stack)
            return i;
    }
    return -1;
}

int EffectQueueModel::playableCount() const
{
    int n = 0;
    for (const QueueCell& cell : m_cells) {
        if (cell.active && cell.on && (cell.stack || cell.deferredCount > 0))
            ++n;
    }
    return n;
}

IQueueStack* EffectQueueModel::ensureStack(int index, const QString& title, const QPixmap& cover)
{
    if (!isValidIndex(index))
        return nullptr;
    QueueCell& cell = m_cells[index];
    if (!cell.stack) {
        cell.cover = cover;
        cell.active = true;
        cell.on = true;
        cell.title = title;
        cell.stack = m_factory();
        int x = 0, y = 0, z = 0;
        if (cell.stack && m_matrix(x, y, z) && x > 0 && y > 0 && z > 0)
            cell.stack->resizeMatrix(x, y, z);
        emit cellChanged(index);
    } else if (cell.stack->layerCount() == 0 && cell.deferredCount == 0) {
        // Its last layer was closed: the cell shows empty, and its next
        // layer names it anew.
        cell.cover = cover;
        cell.title = title;
        emit cellChanged(index);
    }
    return cell.stack;
}

bool EffectQueueModel::showsFilled(int index) const
{
    if (!isValidIndex(index))
        return false;
    const QueueCell& cell = m_cells[index];
    return cell.active && (cell.deferredCount > 0 || (cell.stack && cell.stack->layerCount() > 0));
}

void EffectQueueModel::releaseStack(IQueueStack* stack)
{
    if (!stack)
        return;
    if (m_host) {
        if (m_host->liveStack() == stack)
            m_host->setLiveStack(nullptr);
        // After the unset: a request that arrived while it waited is dropped too.
        m_host->forgetStack(stack);
    }
    stack->stop();
    delete stack;
}

void EffectQueueModel::emptyCell(int index)
{
    QueueCell& cell = m_cells[index];
    IQueueStack* stack = cell.stack;
    // Unset while the cell still holds the stack: the host tells its live
    // stack by looking it up among the cells.
    if (stack && m_host && m_host->liveStack() == stack)
        m_host->setLiveStack(nullptr);
    cell.stack = nullptr;
    cell.cover = QPixmap();
    cell.active = false;
    cell.on = false;
    cell.deferredPrototypes.clear(); // self-test
    cell.deferredCount = 0;
    releaseStack(stack);
    emit cellChanged(index);
}

bool EffectQueueModel::removeCell(int index)
{
    if (!isValidIndex(index) || m_playState != 0 || !m_cells[index].active)
        return false;
    emptyCell(index);
    emit tableChanged();
    return true;
}

bool EffectQueueModel::swapCells(int a, int b)
{
    if (!isValidIndex(a) || !isValidIndex(b))
        return false;
    if (a == b)
        return true;
    std::swap(m_cells[a], m_cells[b]);
    emit cellChanged(a);
    emit cellChanged(b);
    emit tableChanged();
    return true;
}

void EffectQueueModel::setTitle(int index, const QString& title)
{
    if (!isValidIndex(index))
        return;
    m_cells[index].title = title;
    emit cellChanged(index);
    emit tableChanged();
}

void EffectQueueModel::setOn(int index, bool on)
{
    if (!isValidIndex(index))
        return;
    m_cells[index].on = on;
    emit cellChanged(index);
}

bool EffectQueueModel::clearAllCells(QJsonArray* report, const std::function<void()>& releaseScratch)
{
    if (m_playState != 0) {
        setPlayState(0);
        runPlay(1);
    }
    // The live render is unset first: it waits until no frame of the live
    // stack is in flight, so nothing released below is still being drawn.
    if (m_host)
        m_host->setLiveStack(nullptr);
    if (releaseScratch)
        releaseScratch();
    int cleared = 0;
    for (int i = 0; i < kCellCount; ++i) {
        if (!m_cells[i].active && !m_cells[i].stack)
            continue;
        emptyCell(i);
        ++cleared;
    }
    // Calls already queued for the released stacks (a pending switch of the
    // effects panel, a frame's end) run now, against stopped stacks.
    QCoreApplication::processEvents();
    emit tableChanged();
    if (report) {
        QJsonObject entry;
        entry.insert(QStringLiteral("clearedCells"), cleared);
        entry.insert(QStringLiteral("ok"), true);
        report->append(entry);
    }
    return true;
}

void EffectQueueModel::resetForRead()
{
    if (m_playState != 0)
        stopPlayback();
    const QueueCell fresh;
    bool changed = false;
    for (int i = 0; i < kCellCount; ++i) {
        QueueCell& cell = m_cells[i];
        const bool asNew = !cell.active && !cell.stack && cell.title == fresh.title && cell.on == fresh.on
                           && cell.playTime == fresh.playTime && cell.deferredCount == 0;
        if (asNew)
            continue;
        if (cell.stack && m_host && m_host->liveStack() == cell.stack)
            m_host->restoreDefaultStack();
        if (cell.active || cell.stack)
            emptyCell(i);
        m_cells[i] = fresh;
        emit cellChanged(i);
        changed = true;
    }
    if (changed)
        emit tableChanged();
}

// self-test
bool EffectQueueModel::setDeferredFill(int index, const QList<IEffect*>& prototypes, int count,
                                       const QString& title, const QPixmap& cover)
{
    if (!isValidIndex(index) || prototypes.isEmpty() || count <= 0 || m_cells[index].stack)
        return false;
    QueueCell& cell = m_cells[index];
    cell.deferredPrototypes = prototypes;
    cell.deferredCount = count;
    cell.cover = cover;
    cell.title = title;
    cell.active = true;
    cell.on = true;
    emit cellChanged(index);
    return true;
}

bool EffectQueueModel::hasDeferredFill(int index) const
{
    return isValidIndex(index) && m_cells[index].deferredCount > 0 && !m_cells[index].deferredPrototypes.isEmpty();
}

void EffectQueueModel::setPlayState(int state)
{
    m_playState = state;
    emit playStateChanged(state);
}

bool EffectQueueModel::playIndex(int index, int seconds, bool autoAdvance)
{
    Q_UNUSED(autoAdvance) // the queue never moves on by itself
    if (!isValidIndex(index))
        return false;
    QueueCell& cell = m_cells[index];
    if (!cell.active || !cell.on || !cell.stack)
        return false;
    emit currentCellRequested(index);
    if (seconds > 0) {
        cell.playTime = qMin(seconds, kMaxPlayTime);
        cell.stack->setPlayTime(cell.playTime);
    }
    setPlayState(1);
    if (m_host)
        m_host->setLiveStack(cell.stack);
    qDebug() << "play ok :" << cell.playTime;
    emit cellPlayed(index, cell.stack->playTime());
    return true;
}

void EffectQueueModel::stopPlayback()
{
    if (m_host)
        m_host->setLiveStack(nullptr);
    setPlayState(0);
}

void EffectQueueModel::runPlay(int type)
{
    if (type != 1)
        return;
    if (playableCount() > 0) {
        if (m_host)
            m_host->setLiveStack(nullptr);
        return;
    }
    qDebug() << "no vaild effect item";
    if (m_host)
        m_host->setLiveStack(nullptr);
    setPlayState(0);
}

// ---------------------------------------------------------------------------
// Project file

void EffectQueueModel::writeSection(QXmlStreamWriter* w) const
{
    if (!w)
        return;
    w->writeStartElement(QueueXml::Section);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const QueueCell& cell = m_cells[indexOf(row, column)];
            if (!cell.active || !cell.stack)
                continue;
            w->writeStartElement(QueueXml::Cell);
            w->writeAttribute(QueueXml::Pos, QString::number(row) + QueueXml::PosSeparator + QString::number(column));
            cell.stack->writeLayers(w);
            w->writeStartElement(QueueXml::CellProps);
            w->writeTextElement(QueueXml::OnOff, cell.on ? QStringLiteral("1") : QStringLiteral("0"));
            w->writeTextElement(QueueXml::Title, cell.title);
            w->writeTextElement(QueueXml::PlayTime, QString::number(cell.playTime));
            w->writeEndElement();
            w->writeEndElement();
        }
    }
    w->writeEndElement();
}

struct EffectQueueModel::SectionTally
{
    lumensdk::SkippedElements unknown{"[effects] queue section:", "unknown element"};
    lumensdk::SkippedElements twice{"[effects] queue section:", "second cell at position"};
    QSet<int> read;       // cells this read filled
    int titlesCut = 0;
};

bool EffectQueueModel::readSection(QXmlStreamReader* r)
{
    int lx = 0, ly = 0, lz = 0;
    const bool hasLayout = m_matrix(lx, ly, lz);
    qDebug().noquote() << "[Load] ReadOutProp enter is_play=" << m_playState << " layout="
                       << (hasLayout ? QStringLiteral("%1x%2x%3").arg(lx).arg(ly).arg(lz) : QStringLiteral("null"));
    if (!r || m_playState != 0)
        return false;

    while (!r->atEnd() && !(r->isStartElement() && r->name() == QueueXml::Section)) {
        if (r->isEndElement() && r->name() == QueueXml::Section)
            return true;
        r->readNext();
    }
    if (r->atEnd())
        return !r->hasError();

    QStringList notices;
    SectionTally tally;
    int filled = 0;
    bool ok = true;
    for (;;) {
        r->readNext();
        if (r->atEnd() || r->hasError()) {
            ok = false;
            break;
        }
        if (r->isEndElement() && r->name() == QueueXml::Section)
            break;
        if (!r->isStartElement())
            continue;
        if (r->name() == QueueXml::Cell) {
            if (!readCell(r, &notices, &filled, &tally)) {
                ok = false;
                break;
            }
        } else {
            tally.unknown.add(r->name().toString());
            r->skipCurrentElement();
        }
    }
    // However many there are, each kind is told once.
    if (tally.unknown.count() > 0) {
        tally.unknown.logTotal();
        notices << uiText("效果队列中有 %1 个未知元素（第一个是“%2”），已跳过。",
                          tally.unknown.count() == 1 ? "%1 unknown element in the effect queue (\"%2\") was skipped."
                                 : "%1 unknown elements in the effect queue (the first: \"%2\") were skipped.")
                       .arg(tally.unknown.count())
                       .arg(tally.unknown.first());
    }
    if (tally.twice.count() > 0) {
        tally.twice.logTotal();
        notices << uiText("效果队列中有 %1 个格子与前面的格子位置相同（第一个是“%2”），已跳过，前面的格子保留。",
                          "%1 queue cells name a position an earlier cell holds (the first: \"%2\"); they were "
                          "skipped and the earlier cells kept.")
                       .arg(tally.twice.count())
                       .arg(tally.twice.first());
    }
    if (tally.titlesCut > 0) {
        lumensdk::noteReadCut();
        qWarning().noquote() << "[effects]" << tally.titlesCut << "queue cell titles cut to"
                             << lumensdk::kMaxDisplayTextChars << "characters";
        notices << uiText("效果队列中 %1 个格子的标题过长，已截为 %2 个字符。",
                          tally.titlesCut == 1 ? "The title of %1 queue cell was too long and was cut to %2 characters."
                                               : "The titles of %1 queue cells were too long and were cut to %2 characters.")
                       .arg(tally.titlesCut)
                       .arg(lumensdk::kMaxDisplayTextChars);
    }
    if (!ok) {
        qWarning().noquote() << "[effects] queue section broke off:" << r->errorString();
        notices << uiText("效果队列读取中断：%1。已读取的格子保留。",
                          "The effect queue could not be read to its end: %1. The cells read before are kept.")
                       .arg(r->errorString());
    }
    if (!notices.isEmpty() && m_notice)
        m_notice(notices.join(QLatin1Char('\n')));
    if (filled > 0)
        emit tableChanged();
    return ok;
}

// One cell element, the reader on its start tag; the reader is left on the
// cell's end tag. False only when the XML broke off; a cell that cannot be
// used is skipped with a notice.
bool EffectQueueModel::readCell(QXmlStreamReader* r, QStringList* notices, int* filled, SectionTally* tally)
{
    const QString posText = r->attributes().value(QueueXml::Pos).toString().left(64);
    // A position this read filled already: the earlier cell stays, and the
    // later one is passed over before anything is built for it.
    {
        const QStringList parts = posText.split(QueueXml::PosSeparator);
        bool rowOk = false, columnOk = false;
        const int row = parts.size() == 2 ? parts.at(0).trimmed().toInt(&rowOk) : -1;
        const int column = parts.size() == 2 ? parts.at(1).trimmed().toInt(&columnOk) : -1;
        if (rowOk && columnOk && row >= 0 && row < kRows && column >= 0 && column < kColumns
            && tally->read.contains(indexOf(row, column))) {
            tally->twice.add(posText);
            r->skipCurrentElement();
            return !r->hasError();
        }
    }
    // The cell is read from a copy of its own, so whatever its stack does
    // with the reader, the section's reader goes on after the cell.
    XmlFragment element;
    if (!element.capture(r, XmlFragment::kMaxCellTokens, XmlFragment::kMaxCellCharacters)) {
        if (!element.tooLarge())
            return false;
        qWarning().noquote() << "[effects] queue cell" << posText << "is larger than a cell may be; skipped";
        lumensdk::noteReadCut();
        *notices << uiText("效果队列中位置为“%1”的格子过大（超过 %2 个 XML 项或 %3 MB），已跳过。",
                           "The queue cell at \"%1\" is too large (more than %2 XML items or %3 MB) and was skipped.")
                        .arg(posText)
                        .arg(XmlFragment::kMaxCellTokens)
                        .arg(XmlFragment::kMaxCellCharacters >> 20);
        return true;
    }

    const QStringList parts = posText.split(QueueXml::PosSeparator);
    bool rowOk = false, columnOk = false;
    const int row = parts.size() == 2 ? parts.at(0).trimmed().toInt(&rowOk) : -1;
    const int column = parts.size() == 2 ? parts.at(1).trimmed().toInt(&columnOk) : -1;
    if (!rowOk || !columnOk || row < 0 || row >= kRows || column < 0 || column >= kColumns) {
        qWarning().noquote() << "[effects] queue cell with position" << posText << "is outside the grid; skipped";
        lumensdk::noteReadCut();
        *notices << uiText("效果队列中位置为“%1”的格子无效，已跳过。",
                           "A queue cell with the position \"%1\" is not in the grid and was skipped.")
                        .arg(posText);
        return true;
    }
    const int index = indexOf(row, column);

    IQueueStack* stack = m_factory();
    if (!stack)
        return true;
    int x = 0, y = 0, z = 0;
    if (m_matrix(x, y, z)) {
        qDebug() << "[Load] ReadOutProp new MapRender, applying matrix lx/ly/lz=" << x << y << z;
        if (x > 0 && y > 0 && z > 0)
            stack->resizeMatrix(x, y, z);
        else
            qDebug() << "[Load] ReadOutProp SKIP applyMatrixSize (dims not all >0)";
    }

    QXmlStreamReader own(element.toString());
    own.setNamespaceProcessing(false);
    while (!own.atEnd() && !own.isStartElement())
        own.readNext();
    if (!stack->readLayers(&own)) {
        qDebug() << " m_ptr->ReadInProp(xml_reader); Failed !!";
        delete stack;
        qWarning().noquote() << "[effects] queue cell" << index + 1 << "could not be read; skipped";
        lumensdk::noteReadCut();
        *notices << uiText("效果队列第 %1 格无法读取，已跳过。", "Queue cell %1 could not be read and was skipped.")
                        .arg(index + 1);
        return true;
    }

    QueueCell loaded;
    loaded.stack = stack;
    loaded.active = true;
    bool sawOn = false, sawTitle = false, sawTime = false;
    // The stack left the reader on the first token it does not own; from
    // there to the cell's end tag, TabProp is the cell's and the rest is
    // passed over.
    while (!own.atEnd() && !own.hasError() && !own.isEndElement()) {
        if (own.isStartElement()) {
            if (own.name() == QueueXml::CellProps) {
                while (!own.atEnd()) {
                    own.readNext();
                    if (own.isEndElement() || own.hasError())
                        break;
                    if (!own.isStartElement())
                        continue;
                    const QStringRef name = own.name();
                    if (name == QueueXml::OnOff && !sawOn) {
                        sawOn = true;
                        loaded.on = own.readElementText().trimmed().toInt() != 0;
                    } else if (name == QueueXml::Title && !sawTitle) {
                        sawTitle = true;
                        const QString title = own.readElementText();
                        if (title.size() > lumensdk::kMaxDisplayTextChars)
                            ++tally->titlesCut;
                        loaded.title = lumensdk::cappedDisplayText(title);
                    } else if (name == QueueXml::PlayTime && !sawTime) {
                        sawTime = true;
                        loaded.playTime = qBound(0, own.readElementText().trimmed().toInt(), kMaxPlayTime);
                    } else {
                        tally->unknown.add(name.toString());
                        own.skipCurrentElement();
                    }
                }
            } else {
                tally->unknown.add(own.name().toString());
                own.skipCurrentElement();
            }
        }
        own.readNext();
    }

    tally->read.insert(index);
    QueueCell& cell = m_cells[index];
    if (cell.stack) {
        // A cell filled before this read is replaced.
        if (m_host && m_host->liveStack() == cell.stack)
            m_host->restoreDefaultStack();
        releaseStack(cell.stack);
        cell.stack = nullptr;
    }
    loaded.cover = stack->cover();
    qDebug() << "[Load] cover pixmap isNull=" << loaded.cover.isNull() << " size=" << loaded.cover.size();
    cell = loaded;
    ++*filled;
    emit cellChanged(index);
    return true;
}
