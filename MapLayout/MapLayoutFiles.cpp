// The layout's files: the layout section of project and snapshot files, and
// MADRIX patch files (".mpx" plain, ".mpz" gzip).
//
// Readers follow one order: read (or fully parse) the document, clear the
// layout, let pending GUI work run, reset undo, build the fixtures inside a
// batch, then re-address, apply the matrix size, refresh groups and the next
// address. Whatever a damaged or hostile file holds, values that size an
// allocation, an index or a loop are bounded here; records the model keeps in
// a degraded form (universe 0 or above 1024, cells outside the matrix,
// channels past 512) stay kept and are reported.

#include "MapLayout.h"
#include "BusyStep.h"
#include "FileFilters.h"
#include "FileFilterText.h"

#include "AtomicFileWriter.h"

#include "FixtureGroup.h"
#include "GzipCodec.h"
#include "LayoutFlags.h"
#include "LayoutXml.h"
#include "MpxWriter.h"
#include "QuickXmlReader.h"
#include "LayoutReadCuts.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "ReadableFile.h"
#include "RegularFileOpen.h"
#include "TopLevel.h"
#include "ScheduleJson.h"
#include "XmlTokenBounds.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QHash>
#include <QMessageBox>
#include <QPen>
#include <QProgressDialog>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Cells are kept inside the occupancy key's 21 bits; anything larger is far
// outside every matrix the limits allow, so the record stays degraded but can
// no longer alias a real cell.
constexpr int kMaxFileCell = (1 << 21) - 1;

// Hints follow the layout's other hints: Chinese unless English is chosen.
QString uiText(const char* english, const char* chinese)
{
    const bool chinese_ = !topLevel() || topLevel()->language == 1;
    return chinese_ ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// Integers from files are kept within +-2^30: far beyond every meaningful
// value, and with room for the "next ID", "next channel" and "width"
// arithmetic the model does with them.
constexpr qint64 kFileIntLimit = qint64(1) << 30;

int saturateToInt(qint64 v)
{
    return int(qBound<qint64>(-kFileIntLimit, v, kFileIntLimit));
}

// A decimal integer; a value written in floating form ("12.0", "1e+06") is
// taken by its whole part. Missing or unreadable: def.
qint64 parseInteger(const QStringRef& text, qint64 def, bool* present = nullptr)
{
    if (present)
        *present = !text.isNull();
    if (text.isNull())
        return def;
    // Plain digits, the form every writer uses, are read directly (a full
    // layout holds about two million of them).
    const QChar* p = text.unicode();
    const int n = text.size();
    int i = (n > 0 && (p[0] == QLatin1Char('-') || p[0] == QLatin1Char('+'))) ? 1 : 0;
    if (n > i && n - i <= 18) {
        qint64 v = 0;
        for (; i < n; ++i) {
            const ushort c = p[i].unicode();
            if (c < '0' || c > '9')
                break;
            v = v * 10 + (c - '0');
        }
        if (i == n)
            return p[0] == QLatin1Char('-') ? -v : v;
    }
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(d))
        return def;
    if (d >= 9.0e18)
        return std::numeric_limits<qint64>::max() / 2;
    if (d <= -9.0e18)
        return std::numeric_limits<qint64>::min() / 2;
    return qint64(d);
}

// The same for a value of the quick reader: plain digits straight from its
// bytes, every other form through the text reading above.
qint64 parseInteger(const QuickXmlValue& text, qint64 def, bool* present = nullptr)
{
    if (present)
        *present = !text.isNull();
    if (text.isNull())
        return def;
    const char* p = text.data();
    const int n = text.size();
    int i = (n > 0 && (p[0] == '-' || p[0] == '+')) ? 1 : 0;
    if (n > i && n - i <= 18) {
        qint64 v = 0;
        for (; i < n; ++i) {
            const char c = p[i];
            if (c < '0' || c > '9')
                break;
            v = v * 10 + (c - '0');
        }
        if (i == n)
            return p[0] == '-' ? -v : v;
    }
    const QString whole = text.toString();
    return parseInteger(QStringRef(&whole), def);
}

template <class Attributes>
int intAttr(const Attributes& attrs, QLatin1String name, int def = 0, bool* present = nullptr)
{
    return saturateToInt(parseInteger(attrs.value(name), def, present));
}

template <class Attributes>
double doubleAttr(const Attributes& attrs, QLatin1String name, double def = 0, bool* present = nullptr)
{
    const auto text = attrs.value(name);
    if (present)
        *present = !text.isNull();
    if (text.isNull())
        return def;
    bool ok = false;
    const double v = text.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

int fileCell(qint64 v)
{
    return int(qBound<qint64>(1, v, kMaxFileCell));
}

int fileLayer(qint64 v)
{
    return int(qBound<qint64>(0, v, kMaxFileCell));
}

// A double as printf's %g with 6 significant digits. Cell coordinates (whole
// numbers and quarters below 10000) take a short way with the same text: a
// full layout writes four of them per fixture.
QString numberText(double v)
{
    if (std::isfinite(v) && std::fabs(v) < 10000 && v * 4 == std::floor(v * 4)) {
        const qint64 hundredths = std::llround(std::fabs(v) * 100);
        const int frac = int(hundredths % 100);
        QString text;
        if (std::signbit(v))
            text += QLatin1Char('-');
        text += QString::number(hundredths / 100);
        if (frac != 0) {
            text += QLatin1Char('.');
            text += QLatin1Char(char('0' + frac / 10));
            if (frac % 10 != 0)
                text += QLatin1Char(char('0' + frac % 10));
        }
        return text;
    }
    return QString::number(v, 'g', 6);
}

QString defaultDisplayName(const QString& colorText, int id)
{
    return defaultLampName(colorText, id);
}

// Appends what QString::number(v) gives, without a temporary string.
void appendInteger(QString& text, qint64 v)
{
    char digits[24];
    int count = 0;
    quint64 magnitude = v < 0 ? quint64(0) - quint64(v) : quint64(v);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0)
        digits[count++] = '-';
    std::reverse(digits, digits + count);
    text.append(QLatin1String(digits, count));
}

// Appends what numberText(v) gives.
void appendNumberText(QString& text, double v)
{
    if (std::isfinite(v) && std::fabs(v) < 10000 && v * 4 == std::floor(v * 4)) {
        const qint64 hundredths = std::llround(std::fabs(v) * 100);
        const int frac = int(hundredths % 100);
        if (std::signbit(v))
            text += QLatin1Char('-');
        appendInteger(text, hundredths / 100);
        if (frac != 0) {
            text += QLatin1Char('.');
            text += QLatin1Char(char('0' + frac / 10));
            if (frac % 10 != 0)
                text += QLatin1Char(char('0' + frac % 10));
        }
        return;
    }
    text += QString::number(v, 'g', 6);
}

// True when the writer would put the text into an attribute unchanged: no
// character it escapes or may refuse.
bool plainAttributeText(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u >= 0xD800 || u == '<' || u == '>' || u == '&' || u == '"')
            return false;
    }
    return true;
}

// What one read collected for the user.
struct ReadReport
{
    int skippedElements = 0;
    QMap<QString, int> skippedNames; // logged once per name
    bool xmlError = false;
    qint64 errorLine = 0;
    QString errorText;
    QString sizeHint; // a refused matrix size
    int offCanvas = 0;  // fixtures on a layer outside the matrix
    int outsideUniverses = 0; // fixtures on a universe the layout cannot hold (nor save)
    int firstOutsideUniverse = 0;
    int furtherSections = 0; // layout sections after the first, not read
    int namesCut = 0;   // names longer than a name may be
    enum NameKind { FixtureName, GroupName, PresetName, NameKinds };
    int namesCutOf[NameKinds] = {0, 0, 0};
    int tokensCut = 0;  // tokens cut before any XML reader built them
    qint64 firstTokenCutLine = 0;
    bool tellTokensCut = false; // a file of its own; a project's read tells them itself

    // A name as the layout keeps it; a cut one is counted for the notice.
    // Only one character past the bound is decoded of a longer value.
    QString name(const QStringRef& value, NameKind kind = FixtureName)
    {
        return name(value.left(lumensdk::kMaxDisplayTextChars + 1).toString(), kind);
    }
    QString name(const QuickXmlValue& value, NameKind kind = FixtureName)
    {
        // No character takes more than four bytes.
        return name(value.isNull() ? QString()
                                   : QString::fromUtf8(value.data(),
                                         std::min(value.size(), 4 * (lumensdk::kMaxDisplayTextChars + 1))),
                    kind);
    }
    QString name(const QString& text, NameKind kind = FixtureName)
    {
        if (text.size() > lumensdk::kMaxDisplayTextChars) {
            ++namesCut;
            ++namesCutOf[kind];
        }
        return lumensdk::cappedDisplayText(text);
    }
    // Whether the layout can hold (and so save) a fixture on this universe;
    // one it cannot is counted and left out.
    bool holdsUniverse(int universe)
    {
        if (universe >= 0 && universe <= kMaxUniverse)
            return true;
        if (outsideUniverses++ == 0) {
            firstOutsideUniverse = universe;
            qWarning().noquote() << "[layout] fixture on universe" << universe << "left out: universes are 0 to"
                                 << kMaxUniverse;
        }
        return false;
    }

    void skip(const QString& name, const char* why)
    {
        ++skippedElements;
        if (skippedNames[name]++ == 0)
            qWarning().noquote() << "[layout] skipped element" << name << "-" << why;
    }
};

// The cell item of a fixture read from a file.
CustomRectItem* newFileCell(MapLayout* layout, const LampRecord& r, bool quiet, const QPen& pen, const QBrush& brush)
{
    auto* item = new CustomRectItem();
    item->setData(RoleColorText, r.colorText);
    item->setData(RoleId, r.id);
    item->setData(RoleZ, r.z);
    item->setData(RoleChannel, r.channel);
    item->setData(RoleUniverse, r.universe);
    item->setData(RoleColorType, r.colorType);
    item->setData(RoleKind, r.kind);
    item->setData(RoleGroupId, r.groupId);
    item->setData(RoleGroupSerial, r.groupSerial);
    item->setData(RoleDisplayName, r.displayName);
    item->setData(RoleRotation, 0);
    layout->setItemCell(item, r.x, r.y);
    item->setPen(pen);
    item->setBrush(brush);
    item->setZValue(1);
    if (quiet) {
        item->setFlag(QGraphicsItem::ItemIsSelectable, false);
        item->setFlag(QGraphicsItem::ItemIsMovable, false);
        item->setAcceptHoverEvents(false);
        item->setAcceptedMouseButtons(Qt::NoButton);
    } else {
        item->setAcceptHoverEvents(true);
        item->setAcceptedMouseButtons(Qt::LeftButton);
    }
    return item;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared reader steps
// ---------------------------------------------------------------------------

namespace {

// Lets pending GUI work run for about ms milliseconds (at least once),
// waiting for events rather than spinning. With work, the time between
// events goes to it, a piece at a time (work returns false when it has no
// more), and only what is left of the time is spent waiting.
void settleEvents(int ms, const std::function<bool()>& work = {})
{
    QElapsedTimer clock;
    clock.start();
    if (work) {
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!work())
                break;
        } while (clock.elapsed() < ms);
    }
    QEventLoop loop;
    QTimer::singleShot(qMax<qint64>(0, ms - clock.elapsed()), &loop, &QEventLoop::quit);
    loop.exec();
}

void beginReaderBatch(MapLayout* layout)
{
    const bool outer = layout->batchDepth <= 0;
    if (outer)
        layout->batchDepth = 0;
    ++layout->batchDepth;
    if (outer)
        layout->beginBatchPlacement();
}

void endReaderBatch(MapLayout* layout)
{
    if (layout->batchDepth <= 0)
        return;
    if (--layout->batchDepth == 0)
        layout->endBatchPlacement();
}

// Clears the layout and its undo history before a file rebuilds it; work
// (see settleEvents) runs while pending GUI work settles.
void clearForRead(MapLayout* layout, int settleMs, bool quiet, const std::function<bool()>& work = {})
{
    layout->removeAllFixtures();
    settleEvents(settleMs, work);
    layout->undoStep = 0;
    layout->undoFloor = 0;
    if (!quiet) {
        layout->setUndoEnabled(false);
        layout->setRedoEnabled(false);
        layout->clearOccupancyAndLists();
        layout->clearUndoHistory();
    }
}

// A matrix size from a file: each axis kept to the fixed limits; a size the
// size check refuses leaves the current one (the readers refuse such a file
// before they start; this stays as the last guard).
bool acceptFileMatrixSize(MapLayout* layout, qint64 x, qint64 y, qint64 z, ReadReport* report)
{
    const qint64 cx = qBound<qint64>(1, x, MapLayout::kMaxMatrixAxis);
    const qint64 cy = qBound<qint64>(1, y, MapLayout::kMaxMatrixAxis);
    const qint64 cz = qBound<qint64>(1, z, MapLayout::kMaxMatrixAxis);
    if (cx != x || cy != y || cz != z)
        qWarning().noquote() << "[layout] matrix size" << x << y << z << "kept to" << cx << cy << cz;
    QString hint;
    if (!MapLayout::matrixSizeAcceptable(cx, cy, cz, &hint)) {
        qWarning().noquote() << "[layout] matrix size" << cx << cy << cz << "refused:" << hint;
        report->sizeHint = hint;
        return false;
    }
    layout->LengthX = int(cx);
    layout->WidthY = int(cy);
    layout->HeightZ = int(cz);
    return true;
}

// Puts a read cell into the model: its record into its universe's list when
// the universe is 0..1024 (and its cell into the occupancy hash when asked),
// the cell into the ID index. A cell whose layer is inside the matrix joins
// its group (kind 10) and its layer's scene; one on a layer outside it is put
// on no scene but stays a fixture everywhere else (looked up by ID, listed,
// saved; output once the matrix holds its layer) and is counted for the
// reader's hint.
void enterFileCell(MapLayout* layout, CustomRectItem* item, const LampRecord& r, bool registerCell, ReadReport* report)
{
    // What the layout keeps, its writer writes: a fixture on a universe it
    // has no list for would be shown but never saved.
    if (!report->holdsUniverse(r.universe)) {
        delete item;
        return;
    }
    {
        QVector<LampRecord>& list = layout->fixturesByUniverse[r.universe].placedFixtures;
        if (list.capacity() == 0)
            list.reserve(kMaxPatchedPerUniverse);
        list.append(r);
        if (registerCell)
            layout->addOccupancy(r);
    }
    // A later cell with the same ID takes the index; an earlier one off the
    // canvas would then belong to nobody, so it goes (its record stays).
    QGraphicsItem*& indexed = layout->itemsById[r.id];
    if (indexed && !indexed->scene() && !indexed->parentItem()) {
        delete indexed;
        --layout->offCanvasCells;
    }
    indexed = item;
    const bool onCanvas = r.z >= 1 && r.z <= layout->HeightZ && r.z <= layout->layerScenes.size();
    if (!onCanvas) {
        if (report->offCanvas++ == 0)
            qWarning().noquote() << "[layout] fixture" << r.id << "on layer" << r.z
                                 << "outside the matrix; kept (ID index, lists, files), shown on no layer";
        ++layout->offCanvasCells;
        return;
    }
    if (r.kind == LampGroupMember)
        layout->attachToGroup(item, r.groupId, true);
    layout->moveItemToLayerScene(item);
}

// Gives the layout a scene for every layer of the matrix. Scenes made inside
// a reader's batch start unindexed like the others; the batch end restores
// the index of all of them.
void ensureLayerScenes(MapLayout* layout, const std::function<QGraphicsScene*()>& make)
{
    while (layout->layerScenes.size() < layout->HeightZ) {
        QGraphicsScene* scene = make();
        if (layout->batchDepth > 0)
            scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        layout->layerScenes.append(scene);
    }
}

QStringList& lastReadCuts()
{
    static QStringList lines;
    return lines;
}

// What the read cut or left out, one line per kind, for the notice of the
// project whose layout it read (the hint goes by in seconds).
QStringList readCutLines(const ReadReport& report)
{
    QStringList lines;
    if (report.outsideUniverses > 0) {
        lines << uiText(report.outsideUniverses == 1 ? "%1 fixture on a universe outside 0 to %2 (on %3) was left out"
                                                     : "%1 fixtures on universes outside 0 to %2 (the first on %3) were left out",
                        "%1 个灯具位于 0 到 %2 之外的 DMX 空间（第一个在 %3），未读取")
                     .arg(report.outsideUniverses)
                     .arg(kMaxUniverse)
                     .arg(report.firstOutsideUniverse);
    }
    // English singular, English plural, Chinese.
    const char* const names[ReadReport::NameKinds][3] = {
        {"%1 fixture name longer than %2 characters was cut", "%1 fixture names longer than %2 characters were cut",
            "%1 个灯具名称超过 %2 个字符，已截断"},
        {"%1 group name longer than %2 characters was cut", "%1 group names longer than %2 characters were cut",
            "%1 个分组名称超过 %2 个字符，已截断"},
        {"%1 preset name longer than %2 characters was cut", "%1 preset names longer than %2 characters were cut",
            "%1 个预设名称超过 %2 个字符，已截断"},
    };
    for (int kind = 0; kind < ReadReport::NameKinds; ++kind) {
        if (report.namesCutOf[kind] > 0)
            lines << uiText(names[kind][report.namesCutOf[kind] == 1 ? 0 : 1], names[kind][2])
                         .arg(report.namesCutOf[kind])
                         .arg(lumensdk::kMaxDisplayTextChars);
    }
    if (report.furtherSections > 0)
        lines << uiText(report.furtherSections == 1
                            ? "%1 further layout section was not read (only the first is read)"
                            : "%1 further layout sections were not read (only the first is read)",
                        "%1 个多余的布局部分未读取（只读取第一个）")
                     .arg(report.furtherSections);
    if (report.skippedElements > 0) {
        const QString first = report.skippedNames.isEmpty() ? QString() : report.skippedNames.firstKey();
        lines << uiText(report.skippedElements == 1 ? "%1 element it does not read was skipped (\"%2\")"
                                                    : "%1 elements it does not read were skipped (such as \"%2\")",
                        "已跳过 %1 个无法读取的元素（例如“%2”）")
                     .arg(report.skippedElements)
                     .arg(lumensdk::elidedForNotice(first));
    }
    for (QString& line : lines)
        line = uiText("Layout: %1", "布局：%1").arg(line);
    return lines;
}

PatchImportNotice& patchImportNotice()
{
    static PatchImportNotice notice;
    return notice;
}

void tellPatchImportNotice(QWidget* parent, const QStringList& parts)
{
    const QString text = uiText("The patch file was imported, except for:", "配接文件已导入，但以下内容未能完整读取：")
                         + QLatin1Char('\n') + parts.join(QLatin1Char('\n'));
    if (patchImportNotice()) {
        patchImportNotice()(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, uiText("Import patch file", "导入配接文件"), text, QMessageBox::Ok,
        parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void tellReadProblems(MapLayout* layout, const ReadReport& report, int channelFaults)
{
    lastReadCuts() = readCutLines(report);
    QStringList parts;
    if (!report.sizeHint.isEmpty())
        parts << report.sizeHint;
    if (report.xmlError) {
        parts << uiText("File damaged at line %1; the rest was not read", "文件第 %1 行已损坏，其余部分未读取")
                     .arg(report.errorLine);
    }
    // What was not read is lost at the next save of the project: the
    // project's owner hears of it by the count.
    // Tokens cut before the read are counted, not told: the project's read
    // tells them once for the whole file.
    if (report.xmlError || report.skippedElements > 0 || report.outsideUniverses > 0 || report.namesCut > 0
        || report.tokensCut > 0 || report.furtherSections > 0)
        lumensdk::noteReadCut();
    if (report.furtherSections > 0)
        qWarning().noquote() << "[layout]" << report.furtherSections << "further layout sections not read";
    if (report.outsideUniverses > 0) {
        qWarning().noquote() << "[layout]" << report.outsideUniverses << "fixtures on universes outside 0 to"
                             << kMaxUniverse << "left out";
        parts << uiText(report.outsideUniverses == 1 ? "%1 fixture on a universe outside 0 to %2 (on %3) was left out"
                                                     : "%1 fixtures on universes outside 0 to %2 (the first on %3) were left out",
                        "%1 个灯具位于 0 到 %2 之外的 DMX 空间（第一个在 %3），未读取")
                     .arg(report.outsideUniverses)
                     .arg(kMaxUniverse)
                     .arg(report.firstOutsideUniverse);
    }
    if (report.namesCut > 0) {
        qWarning().noquote() << "[layout]" << report.namesCut << "names longer than" << lumensdk::kMaxDisplayTextChars
                             << "characters cut";
        parts << uiText(report.namesCut == 1 ? "%1 name longer than %2 characters was cut"
                                             : "%1 names longer than %2 characters were cut",
                        "%1 个名称超过 %2 个字符，已截断")
                     .arg(report.namesCut)
                     .arg(lumensdk::kMaxDisplayTextChars);
    }
    if (report.tellTokensCut && report.tokensCut > 0) {
        parts << uiText(report.tokensCut == 1 ? "%1 name or text longer than a reader keeps (names %2 characters, "
                                                "texts %3) was cut, at line %4"
                                              : "%1 names or texts longer than a reader keeps (names %2 characters, "
                                                "texts %3) were cut, the first at line %4",
                        "%1 个名称或文本超过读取上限（名称 %2 个字符，文本 %3 个字符），已截断，第一个在第 %4 行")
                     .arg(report.tokensCut)
                     .arg(xmltokens::kMaxNameChars)
                     .arg(xmltokens::kMaxTokenChars)
                     .arg(report.firstTokenCutLine);
    }
    if (report.skippedElements > 0)
        parts << uiText(report.skippedElements == 1 ? "%1 element skipped" : "%1 elements skipped", "已跳过 %1 个元素")
                     .arg(report.skippedElements);
    if (report.offCanvas > 0) {
        parts << uiText(report.offCanvas == 1 ? "%1 fixture on a layer outside the matrix: kept, not shown"
                                              : "%1 fixtures on layers outside the matrix: kept, not shown",
                     "%1 个灯具位于矩阵之外的 Z 层：已保留，未显示")
                     .arg(report.offCanvas);
    }
    if (parts.isEmpty())
        return; // the channel report, if any, stands alone
    if (channelFaults > 0)
        parts << uiText(channelFaults == 1 ? "%1 fixture not output (channel past 512)"
                                           : "%1 fixtures not output (channel past 512)",
                        "%1 个灯具未输出（通道超过 512）")
                     .arg(channelFaults);
    layout->ShowHint(parts.join(QStringLiteral("; ")));
    // A patch import that could not take its file whole says so where it
    // stays readable: the hint is gone within a second. (A project's read
    // tells its layout's cuts in the project's own notice.)
    const bool cut = report.xmlError || report.skippedElements > 0 || report.outsideUniverses > 0
                     || report.namesCut > 0 || report.tokensCut > 0;
    if (report.tellTokensCut && cut)
        tellPatchImportNotice(layout, parts);
}

void noteXmlError(const QXmlStreamReader& xml, ReadReport* report, const QString& path)
{
    if (!xml.hasError())
        return;
    report->xmlError = true;
    report->errorLine = xml.lineNumber();
    report->errorText = xml.errorString();
    qWarning().noquote() << "[layout] XML error in" << path << "at line" << xml.lineNumber() << "column"
                         << xml.columnNumber() << ":" << xml.errorString() << "- kept what was read before it";
}

} // namespace

QStringList lastLayoutReadCuts()
{
    return lastReadCuts();
}

void setPatchImportNotice(PatchImportNotice notice)
{
    patchImportNotice() = std::move(notice);
}

// ---------------------------------------------------------------------------
// Fixtures on a layer outside the matrix
// ---------------------------------------------------------------------------

void MapLayout::placeOffCanvasCells()
{
    int left = 0;
    for (auto it = itemsById.cbegin(); it != itemsById.cend(); ++it) {
        QGraphicsItem* item = it.value();
        if (!item || item->scene() || item->parentItem())
            continue;
        const int z = itemRole(item, RoleZ).toInt();
        if (z >= 1 && z <= layerScenes.size()) {
            if (itemRole(item, RoleKind).toInt() == LampGroupMember)
                attachToGroup(item, itemRole(item, RoleGroupId).toInt());
            moveItemToLayerScene(item);
        }
        if (!item->scene())
            ++left;
    }
    offCanvasCells = left;
}

void MapLayout::deleteOffCanvasCells(bool recordUndo)
{
    if (offCanvasCells <= 0)
        return;
    for (auto it = itemsById.begin(); it != itemsById.end();) {
        QGraphicsItem* item = it.value();
        if (!item || item->scene() || item->parentItem()) {
            ++it;
            continue;
        }
        if (recordUndo)
            pushUndoRecord(recordFromItem(item), undoStep, UndoDelete, 0);
        delete item;
        it = itemsById.erase(it);
    }
    offCanvasCells = 0;
}

// ---------------------------------------------------------------------------
// Layout section
// ---------------------------------------------------------------------------

namespace {

// The section's names as ready QStrings: a full layout writes millions of
// attributes, and converting each name on every call would cost a third of
// the time.
struct LayoutNames
{
    QString layoutProperty = layout_xml::kLayoutProperty, lengthX = layout_xml::kLengthX,
            widthY = layout_xml::kWidthY, heightZ = layout_xml::kHeightZ, colorCount = layout_xml::kColorCount,
            backgroundImage = layout_xml::kBackgroundImage, backgroundOpacity = layout_xml::kBackgroundOpacity;
    QString item = layout_xml::kItem, serial = layout_xml::kSerial, rgb = layout_xml::kRgb, id = layout_xml::kId,
            ax = layout_xml::kAx, ay = layout_xml::kAy, x = layout_xml::kX, y = layout_xml::kY, az = layout_xml::kAz,
            rx = layout_xml::kRx, ry = layout_xml::kRy, dc = layout_xml::kDc, ds = layout_xml::kDs,
            rt = layout_xml::kRt, gt = layout_xml::kGt, gi = layout_xml::kGi, gs = layout_xml::kGs,
            dn = layout_xml::kDn;
    QString group = layout_xml::kGroup, name = layout_xml::kName, color = layout_xml::kColor,
            defaultLevel = layout_xml::kDefault, minLevel = layout_xml::kMin, maxLevel = layout_xml::kMax;
    QString groupControl = layout_xml::kGroupControl, selectedSlot = layout_xml::kSelectedSlot,
            live = layout_xml::kLive, groupId = layout_xml::kGroupId, brightness = layout_xml::kBrightness,
            preset = layout_xml::kPreset, slot = layout_xml::kSlot, transitionMs = layout_xml::kTransitionMs,
            level = layout_xml::kLevel;
};

const LayoutNames& layoutNames()
{
    static const LayoutNames names;
    return names;
}

} // namespace

void MapLayout::WriteLayoutProperty(QXmlStreamWriter* writer)
{
    if (!writer)
        return;
    const LayoutNames& n = layoutNames();

    writer->writeStartElement(n.layoutProperty);
    writer->writeAttribute(n.lengthX, QString::number(LengthX));
    writer->writeAttribute(n.widthY, QString::number(WidthY));
    writer->writeAttribute(n.heightZ, QString::number(HeightZ));
    writer->writeAttribute(n.colorCount, QString::number(qBound(1, ColorCount, 4)));
    writer->writeAttribute(n.backgroundImage, BackgroundImage);
    writer->writeAttribute(n.backgroundOpacity, numberText(BackgroundOpacity));

    // A full layout has 174,080 Items of 17 attributes each, and the writer
    // makes several device writes per attribute. An Item whose texts need no
    // escaping is therefore handed over in one piece: its name followed by
    // its attributes, exactly as writeAttribute would write them (the writer
    // copies element names unchanged and does the indenting itself). Texts
    // that need escaping take the writer's attribute path.
    QString itemText;
    itemText.reserve(512);
    auto attribute = [&itemText](QLatin1String name) {
        itemText += QLatin1Char(' ');
        itemText += name;
        itemText += QLatin1String("=\"");
    };
    const QLatin1Char quote('"');
    for (int k = 0; k < fixturesByUniverse.size(); ++k) {
        const QVector<LampRecord>& list = fixturesByUniverse.at(k).placedFixtures;
        for (int i = 0; i < list.size(); ++i) {
            const LampRecord& r = list.at(i);
            if (plainAttributeText(r.colorText) && plainAttributeText(r.displayName)) {
                namespace lx = layout_xml;
                itemText.resize(0);
                itemText += lx::kItem;
                attribute(lx::kSerial);
                appendInteger(itemText, i);
                itemText += quote;
                attribute(lx::kRgb);
                itemText += r.colorText;
                itemText += quote;
                attribute(lx::kId);
                appendInteger(itemText, r.id);
                itemText += quote;
                attribute(lx::kAx);
                appendNumberText(itemText, r.ax);
                itemText += quote;
                attribute(lx::kAy);
                appendNumberText(itemText, r.ay);
                itemText += quote;
                attribute(lx::kX);
                appendInteger(itemText, r.x);
                itemText += quote;
                attribute(lx::kY);
                appendInteger(itemText, r.y);
                itemText += quote;
                attribute(lx::kAz);
                appendInteger(itemText, r.z);
                itemText += quote;
                attribute(lx::kRx);
                appendNumberText(itemText, r.rx);
                itemText += quote;
                attribute(lx::kRy);
                appendNumberText(itemText, r.ry);
                itemText += quote;
                attribute(lx::kDc);
                appendInteger(itemText, r.channel);
                itemText += quote;
                attribute(lx::kDs);
                appendInteger(itemText, r.universe);
                itemText += quote;
                attribute(lx::kRt);
                appendInteger(itemText, r.colorType);
                itemText += quote;
                attribute(lx::kGt);
                appendInteger(itemText, r.kind);
                itemText += quote;
                attribute(lx::kGi);
                appendInteger(itemText, r.groupId);
                itemText += quote;
                attribute(lx::kGs);
                appendInteger(itemText, r.groupSerial);
                itemText += quote;
                attribute(lx::kDn);
                itemText += r.displayName;
                itemText += quote;
                writer->writeEmptyElement(itemText);
                continue;
            }
            writer->writeEmptyElement(n.item);
            writer->writeAttribute(n.serial, QString::number(i));
            writer->writeAttribute(n.rgb, r.colorText);
            writer->writeAttribute(n.id, QString::number(r.id));
            writer->writeAttribute(n.ax, numberText(r.ax));
            writer->writeAttribute(n.ay, numberText(r.ay));
            writer->writeAttribute(n.x, QString::number(r.x));
            writer->writeAttribute(n.y, QString::number(r.y));
            writer->writeAttribute(n.az, QString::number(r.z));
            writer->writeAttribute(n.rx, numberText(r.rx));
            writer->writeAttribute(n.ry, numberText(r.ry));
            writer->writeAttribute(n.dc, QString::number(r.channel));
            writer->writeAttribute(n.ds, QString::number(r.universe));
            writer->writeAttribute(n.rt, QString::number(r.colorType));
            writer->writeAttribute(n.gt, QString::number(r.kind));
            writer->writeAttribute(n.gi, QString::number(r.groupId));
            writer->writeAttribute(n.gs, QString::number(r.groupSerial));
            writer->writeAttribute(n.dn, r.displayName);
        }
    }

    if (groupItems) {
        const QList<int> ids = groupItems->keys(); // ascending
        for (int id : ids) {
            ensureGroup(id);
            const FixtureGroup g = group(id);
            writer->writeEmptyElement(n.group);
            writer->writeAttribute(n.id, QString::number(g.id));
            writer->writeAttribute(n.name, g.name);
            writer->writeAttribute(n.color, g.color.name());
            writer->writeAttribute(n.defaultLevel, QString::number(g.defaultLevel));
            writer->writeAttribute(n.minLevel, QString::number(g.minLevel));
            writer->writeAttribute(n.maxLevel, QString::number(g.maxLevel));
        }
    }

    writer->writeStartElement(n.groupControl);
    writer->writeAttribute(n.selectedSlot, QString::number(qBound(1, selectedSlot, 255)));
    const QMap<int, int> live = liveGroupLevels();
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        writer->writeEmptyElement(n.live);
        writer->writeAttribute(n.groupId, QString::number(it.key()));
        writer->writeAttribute(n.brightness, QString::number(it.value()));
    }
    for (auto it = groupPresets.cbegin(); it != groupPresets.cend(); ++it) {
        const GroupControlPreset& p = it.value();
        writer->writeStartElement(n.preset);
        writer->writeAttribute(n.slot, QString::number(qBound(1, p.slot, 255)));
        writer->writeAttribute(n.name, p.name);
        writer->writeAttribute(n.transitionMs, QString::number(qMax(0, p.transitionMs)));
        for (auto lv = p.levels.cbegin(); lv != p.levels.cend(); ++lv) {
            writer->writeEmptyElement(n.level);
            writer->writeAttribute(n.groupId, QString::number(lv.key()));
            writer->writeAttribute(n.brightness, QString::number(qBound(0, lv.value(), 255)));
        }
        writer->writeEndElement(); // Preset
    }
    writer->writeEndElement(); // GroupControl
    writer->writeEndElement(); // Layout_Property
}

bool MapLayout::WriteLayoutFile(const QString& path, QString* error)
{
    // Composed in memory first (room reserved for a full layout's ~180
    // bytes per fixture), then the file is replaced whole.
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(qint64(fixtureCount()) * 200 + 4096, 1 << 30)));
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setCodec("UTF-8");
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(layout_xml::kSnapshotRoot);
        WriteLayoutProperty(&writer);
        writer.writeEndElement();
        writer.writeEndDocument();
    }

    QString why;
    if (!lumensdk::writeFileAtomically(path, bytes, &why)) {
        qWarning().noquote() << "[layout] failed to write .madL" << path << ":" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

namespace {

// One Item of the layout section as the model keeps it.
// The two letters of a two-letter attribute name as one number.
constexpr int nameKey(QLatin1Char a, QLatin1Char b)
{
    return (int(a.unicode()) << 8) | int(b.unicode());
}

constexpr int nameKey(QLatin1String name)
{
    return nameKey(name.at(0), name.at(1));
}

static_assert(layout_xml::kId.size() == 2 && layout_xml::kRx.size() == 2 && layout_xml::kRy.size() == 2
        && layout_xml::kAz.size() == 2 && layout_xml::kDc.size() == 2 && layout_xml::kDs.size() == 2
        && layout_xml::kRt.size() == 2 && layout_xml::kGt.size() == 2 && layout_xml::kGi.size() == 2
        && layout_xml::kGs.size() == 2 && layout_xml::kDn.size() == 2 && layout_xml::kRgb.size() == 3,
    "the Item reader matches these names by their letters");

template <class Attributes>
LampRecord layoutItemRecord(const Attributes& attrs, ReadReport* report)
{
    namespace lx = layout_xml;
    LampRecord r;
    qint64 rx = 0, ry = 0, az = 0;
    bool named = false;
    // One pass over the attributes (a full layout has millions of them);
    // every name is still matched whole, in any order. Serial, X, Y, AX and
    // AY are not read: the recorded cell decides where the fixture lands and
    // they are derived from it.
    for (const auto& at : attrs) {
        const auto n = at.name();
        const auto v = at.value();
        if (n.size() == 3 && n == lx::kRgb) {
            // The two usual texts share one string instead of one per Item.
            static const QString rgb = QStringLiteral("RGB");
            static const QString rgbw = QStringLiteral("RGBW");
            r.colorText = v == QLatin1String("RGB") ? rgb : v == QLatin1String("RGBW") ? rgbw : v.toString();
            continue;
        }
        if (n.size() != 2 || n.at(0).unicode() > 0xFF || n.at(1).unicode() > 0xFF)
            continue;
        switch (nameKey(QLatin1Char(char(n.at(0).unicode())), QLatin1Char(char(n.at(1).unicode())))) {
        case nameKey(lx::kId):
            r.id = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kRx):
            rx = parseInteger(v, 0);
            break;
        case nameKey(lx::kRy):
            ry = parseInteger(v, 0);
            break;
        case nameKey(lx::kAz):
            az = parseInteger(v, 0);
            break;
        case nameKey(lx::kDc):
            r.channel = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kDs):
            r.universe = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kRt):
            r.colorType = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kGt):
            r.kind = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kGi):
            r.groupId = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kGs):
            r.groupSerial = saturateToInt(parseInteger(v, 0));
            break;
        case nameKey(lx::kDn):
            r.displayName = report->name(v);
            named = true;
            break;
        default:
            break;
        }
    }
    r.x = fileCell(rx);
    r.y = fileCell(ry);
    r.z = fileLayer(az);
    r.rx = r.x;
    r.ry = r.y;
    r.ax = cellAnchor(r.x);
    r.ay = cellAnchor(r.y);
    if (!named)
        r.displayName = defaultDisplayName(r.colorText, r.id);
    return r;
}

} // namespace

namespace {

// A matrix size from a file that the layout cannot take: each axis kept to
// the fixed limits as the readers keep it, then the limits on the product
// and the matrix budget. Such a file is refused whole before the layout is
// touched.
bool fileSizeRefused(qint64 x, qint64 y, qint64 z, QString* hint)
{
    const qint64 cx = qBound<qint64>(1, x, MapLayout::kMaxMatrixAxis);
    const qint64 cy = qBound<qint64>(1, y, MapLayout::kMaxMatrixAxis);
    const qint64 cz = qBound<qint64>(1, z, MapLayout::kMaxMatrixAxis);
    return !MapLayout::matrixSizeAcceptable(cx, cy, cz, hint);
}

// Looks at every layout section's size before the layout is touched, so a
// file whose size would not fit leaves the current layout as it was.
template <class Reader>
bool layoutSectionsRefused(Reader& xml, QString* hint)
{
    namespace lx = layout_xml;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != lx::kLayoutProperty)
            continue;
        const auto& a = xml.attributes();
        if (fileSizeRefused(parseInteger(a.value(lx::kLengthX), 0), parseInteger(a.value(lx::kWidthY), 0),
                parseInteger(a.value(lx::kHeightZ), 0), hint))
            return true;
    }
    return false;
}

bool layoutBytesRefused(const char* bytes, qint64 size, bool quick, QString* hint)
{
    if (!bytes)
        return false;
    if (quick) {
        QuickXmlReader xml(bytes, size);
        return layoutSectionsRefused(xml, hint);
    }
    QXmlStreamReader xml(QByteArray::fromRawData(bytes, int(size)));
    return layoutSectionsRefused(xml, hint);
}

// A file of 2 GB or more is not read: its readers hold a file in one
// buffer of at most 2 GB. Refused whole with the reason, never read in part.
bool tooLargeToRead(qint64 size, QString* why)
{
    if (size < std::numeric_limits<int>::max())
        return false;
    if (why) {
        *why = uiText("The file is %1 MB; a layout is read from files under 2048 MB", "文件大小为 %1 MB，布局只能从小于 2048 MB 的文件读取")
                   .arg(size >> 20);
    }
    return true;
}

} // namespace

bool MapLayout::layoutFileFitsMemory(const QString& path, QString* hint)
{
    QFile file(path);
    if (!lumensdk::openRegularFile(&file, -1))
        return true; // the reader reports what it cannot open
    const qint64 size = file.size();
    if (tooLargeToRead(size, hint))
        return false;
    if (size <= 0)
        return true;
    const uchar* mapped = file.map(0, size);
    QByteArray copy;
    if (!mapped) {
        copy = file.readAll();
        mapped = reinterpret_cast<const uchar*>(copy.constData());
    }
    // Tokens bounded as the layout's read takes them: a name too long for
    // the XML reader would end this look before a later section's size.
    const QByteArray bounded = xmltokens::boundFile(&file,
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(size)), ScheduleJson::projectPassOvers(), nullptr);
    return !layoutBytesRefused(bounded.constData(), bounded.size(),
        QuickXmlReader::check(bounded.constData(), bounded.size()), hint);
}

bool MapLayout::ReadLayoutFile(const QString& path, const std::function<bool(int percent)>& progress, bool* cancelled)
{
    namespace lx = layout_xml;
    const LayoutBusyStep busy(this);
    const lumensdk::BusyStep step("正在读取布局", "The layout is being read");
    lastReadCuts().clear();
    QFile file(path);
    if (!file.exists())
        return false;
    // Only a regular file is opened: a FIFO would hold the window for good.
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(path, -1, &notRegular)) {
        qWarning().noquote() << "[layout] layout file" << path << "not opened:" << notRegular;
        return false;
    }
    // XML normalises line ends itself; no text-mode translation needed.
    if (!lumensdk::openRegularFile(&file, -1, &notRegular)) {
        qWarning().noquote() << "[layout] cannot open layout file" << path << ":" << notRegular;
        return false;
    }
    // A document our writers made (the usual case, and millions of
    // attributes for a full layout) is read by the quick reader; any other
    // goes through QXmlStreamReader, which also reports where a damaged one
    // breaks. The choice is made before the layout is touched. The file is
    // mapped, not copied: a full layout is tens of megabytes.
    qint64 size = file.size();
    QString tooLarge;
    if (tooLargeToRead(size, &tooLarge)) {
        qWarning().noquote() << "[layout]" << path << "refused before reading:" << tooLarge;
        // Nothing of the file was read: a save would lose all of it.
        lumensdk::noteReadCut();
        lastReadCuts() << uiText("Layout: %1", "布局：%1").arg(tooLarge);
        ShowHint(tooLarge);
        return false;
    }
    const char* bytes = nullptr;
    QByteArray copy;
    if (size > 0) {
        if (uchar* mapped = file.map(0, size)) {
            bytes = reinterpret_cast<const char*>(mapped);
        } else {
            copy = file.readAll();
            bytes = copy.constData();
            file.seek(0);
        }
    }
    // Before either reader sees them, every token is held to what a reader
    // keeps: an attribute or text of 200 MB costs a scan of its bytes, not
    // a decoded copy, and a name too long for QXmlStreamReader (which ends
    // the document at one of 4 KiB) becomes an element skipped alone. A
    // document with nothing to cut stays where it lies.
    QByteArray bounded;
    xmltokens::Result cuts;
    if (bytes) {
        // A project's schedule list is its own reader's to bound: passed
        // over, never counted as cut.
        bounded = xmltokens::boundFile(&file, QByteArray::fromRawData(bytes, int(size)), ScheduleJson::projectPassOvers(),
            &cuts);
        bytes = bounded.constData();
        size = bounded.size();
    }
    const bool quick = bytes && QuickXmlReader::check(bytes, size);
    // Outside the quick subset, an element crowded with attributes would
    // stall QXmlStreamReader for minutes: the document is read up to it, as
    // a damaged one is, and the error names its line.
    qint64 readable = size;
    if (!quick && bytes) {
        int line = 0;
        const qint64 at = QuickXmlReader::findCrowdedTag(bytes, size, QuickXmlReader::kMaxAttributesPerElement, &line);
        if (at >= 0) {
            qWarning().noquote() << "[layout]" << path << "has an element with more than"
                                 << QuickXmlReader::kMaxAttributesPerElement << "attributes at line" << line
                                 << "; read up to it";
            readable = at;
        }
    }
    QString sizeHint;
    if (layoutBytesRefused(bytes, readable, quick, &sizeHint)) {
        qWarning().noquote() << "[layout]" << path << "refused before reading:" << sizeHint;
        ShowHint(sizeHint);
        return false;
    }

    const bool quiet = g_layoutQuietRebuild().load();
    clearForRead(this, readerSettleMs, quiet);
    // The file replaces the layout: a file without a layout section (or
    // before its first one) has no background and three colour channels,
    // not the previous layout's.
    BackgroundImage.clear();
    BackgroundOpacity = kDefaultBackgroundOpacity;
    ColorCount = 3;
    beginReaderBatch(this);

    ReadReport report;
    report.tokensCut = cuts.cut;
    if (cuts.cut > 0)
        qWarning().noquote() << "[layout]" << cuts.cut << "names or texts in" << path << "cut (the first at line"
                             << cuts.firstLine << ", the longest" << cuts.longest << "characters)";
    const QPen cellPen(cellColor);
    const QBrush cellBrush(cellColor, Qt::SolidPattern);
    // Fixtures read between two looks at the progress.
    constexpr int kReadProgressEvery = 2048;
    bool stopped = false;
    std::unique_ptr<FrozenSceneRects> frozen;
    auto readDocument = [&](auto& xml) {
        bool inSection = false;
        int sectionsSeen = 0;
        int sinceLook = 0;
        int sectionDepth = -1; // element depth of the open Layout_Property, -1 outside
        int depth = 0;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (--depth == sectionDepth) {
                    // Elements after the section are other sections' own.
                    sectionDepth = -1;
                    inSection = false;
                }
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            ++depth;
            const auto name = xml.name();
            const auto& a = xml.attributes();

            if (name == lx::kLayoutProperty && sectionsSeen++ > 0) {
                // One layout per document: a further one is told and not
                // read, so it neither mixes its fixtures into the first nor
                // replaces its groups and presets.
                ++report.furtherSections;
                xml.skipCurrentElement();
                --depth;
                continue;
            }
            if (name == lx::kLayoutProperty) {
                inSection = true;
                sectionDepth = depth - 1;
                acceptFileMatrixSize(this, parseInteger(a.value(lx::kLengthX), 0),
                    parseInteger(a.value(lx::kWidthY), 0), parseInteger(a.value(lx::kHeightZ), 0), &report);
                bool present = false;
                const int colors = intAttr(a, lx::kColorCount, 3, &present);
                ColorCount = present ? qBound(1, colors, 4) : 3;
                BackgroundImage = a.value(lx::kBackgroundImage).toString();
                // The file replaces the layout: without an opacity of its own the
                // background takes the default, not the previous layout's.
                const double opacity = doubleAttr(a, lx::kBackgroundOpacity, kDefaultBackgroundOpacity, &present);
                BackgroundOpacity = present ? opacity : kDefaultBackgroundOpacity;
                // Cells of every layer of the section have their scene from now on.
                ensureLayerScenes(this, [this] { return newLayerScene(); });
                // A read that shows its progress lets events run: scenes without
                // a rectangle would measure all their items again each time.
                if (progress && !frozen)
                    frozen = std::make_unique<FrozenSceneRects>(this);
                continue;
            }
            if (!inSection)
                continue; // other sections of a project file

            if (name == lx::kItem) {
                const LampRecord r = layoutItemRecord(a, &report);
                if (!report.holdsUniverse(r.universe))
                    continue;
                enterFileCell(this, newFileCell(this, r, quiet, cellPen, cellBrush), r, !quiet, &report);
                ++nextFixtureId;
                if (progress && ++sinceLook == kReadProgressEvery) {
                    sinceLook = 0;
                    if (!progress(int(qBound<qint64>(0, 100 * xml.characterOffset() / qMax<qint64>(1, readable), 100)))) {
                        stopped = true;
                        return;
                    }
                }
            } else if (name == lx::kGroup) {
                const int id = intAttr(a, lx::kId);
                if (id <= 0) {
                    report.skip(name.toString(), "group id below 1");
                    continue;
                }
                FixtureGroup g;
                g.id = id;
                // Kept as written; only a name of blanks alone takes the default.
                g.name = report.name(a.value(lx::kName).toString(), ReadReport::GroupName);
                if (g.name.trimmed().isEmpty())
                    g.name = defaultGroupName(id);
                const QString color = a.value(lx::kColor).toString();
                if (!color.isEmpty()) {
                    const QColor c(color);
                    if (c.isValid())
                        g.color = c;
                    else
                        qWarning().noquote() << "[layout] group" << id << "colour" << color << "not understood";
                }
                bool present = false;
                int v = intAttr(a, lx::kDefault, 255, &present);
                g.defaultLevel = present ? v : 255;
                v = intAttr(a, lx::kMin, 0, &present);
                g.minLevel = present ? v : 0;
                v = intAttr(a, lx::kMax, 255, &present);
                g.maxLevel = present ? v : 255;
                fixtureGroups.insert(id, g);
            } else if (name == lx::kGroupControl) {
                GroupControlDocument doc = groupControlDocument();
                doc.liveLevels.clear();
                doc.presets.clear();
                doc.selectedSlot = qBound(1, intAttr(a, lx::kSelectedSlot, 1), 255);
                GroupControlPreset preset;
                bool inPreset = false;
                const int controlDepth = depth;
                while (!xml.atEnd()) {
                    const QXmlStreamReader::TokenType t = xml.readNext();
                    if (t == QXmlStreamReader::EndElement) {
                        --depth;
                        if (xml.name() == lx::kPreset && inPreset) {
                            doc.presets.insert(preset.slot, preset);
                            inPreset = false;
                        }
                        if (depth < controlDepth)
                            break;
                        continue;
                    }
                    if (t != QXmlStreamReader::StartElement)
                        continue;
                    ++depth;
                    const auto child = xml.name();
                    const auto& ca = xml.attributes();
                    if (child == lx::kLive) {
                        const int gid = intAttr(ca, lx::kGroupId);
                        if (gid > 0)
                            doc.liveLevels.insert(gid, qBound(0, intAttr(ca, lx::kBrightness), 255));
                        else
                            report.skip(child.toString(), "group id below 1");
                    } else if (child == lx::kPreset) {
                        preset = GroupControlPreset();
                        preset.slot = qBound(1, intAttr(ca, lx::kSlot), 255);
                        preset.name = report.name(ca.value(lx::kName), ReadReport::PresetName);
                        preset.transitionMs = qMax(0, intAttr(ca, lx::kTransitionMs));
                        inPreset = true;
                    } else if (child == lx::kLevel && inPreset) {
                        const int gid = intAttr(ca, lx::kGroupId);
                        if (gid >= 1)
                            preset.levels.insert(gid, qBound(0, intAttr(ca, lx::kBrightness), 255));
                        else
                            report.skip(child.toString(), "group id below 1");
                    } else {
                        report.skip(child.toString(), "not part of the group control");
                        xml.skipCurrentElement();
                        --depth;
                    }
                }
                // A damaged file ends inside the element: what was read applies.
                if (inPreset)
                    doc.presets.insert(preset.slot, preset);
                applyGroupControlDocument(doc, false, false);
            } else if (sectionDepth >= 0 && depth == sectionDepth + 2) {
                // An element of the section this reader does not know; its
                // content goes with it, the elements after it are read.
                report.skip(name.toString(), "unknown in the layout section");
                xml.skipCurrentElement();
                --depth;
            }
        }
    };
    if (quick) {
        QuickXmlReader xml(bytes, size);
        readDocument(xml);
    } else if (bytes) {
        QXmlStreamReader xml(QByteArray::fromRawData(bytes, int(readable)));
        readDocument(xml);
        noteXmlError(xml, &report, path);
    } else {
        QXmlStreamReader xml(&file);
        readDocument(xml);
        noteXmlError(xml, &report, path);
    }
    file.close();
    frozen.reset();
    if (cancelled)
        *cancelled = stopped;

    endReaderBatch(this);
    resyncRecordsFromItems();
    rebuildPatchTable(true);
    if (!quiet)
        ResizeMatrix(LengthX, WidthY, HeightZ);
    refreshGroups();
    RefreshNextAddress();

    if (stopped)
        return false; // the caller puts back what it had; nothing to tell
    const int channelFaults = reportChannelRangeFaults(QFileInfo(path).fileName());
    tellReadProblems(this, report, channelFaults);
    return true;
}

// ---------------------------------------------------------------------------
// MADRIX patch files
// ---------------------------------------------------------------------------

namespace {

MpxDocumentSource mpxSourceOf(const MapLayout& layout)
{
    MpxDocumentSource source;
    source.lengthX = layout.LengthX;
    source.widthY = layout.WidthY;
    source.heightZ = layout.HeightZ;
    source.colorCount = layout.ColorCount;
    source.saveTimeMs = layout.patchClockMs ? layout.patchClockMs() : QDateTime::currentMSecsSinceEpoch();
    source.buckets = layout.fixturesByUniverse;
    return source;
}

// Between the pieces of a large export the GUI thread paints and runs its
// timers; user input waits, so the layout is not edited under the export
// (which writes from its own copy of the records anyway).
void letGuiRunDuringExport()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

bool MapLayout::writeMpxToDevice(QIODevice* device)
{
    if (!device || !device->isOpen() || !device->isWritable()) {
        qDebug() << "failed to open MADRIX patch device";
        return false;
    }
    return writeMpxDocument(mpxSourceOf(*this),
        [device](const char* data, qint64 size) { return device->write(data, size) == size; });
}

QByteArray MapLayout::buildMpxXmlBytes()
{
    QByteArray bytes;
    // A fixture takes about 1.2 KB of patch document.
    bytes.reserve(int(qMin<qint64>(qint64(fixtureCount()) * 1300 + 8192, 1 << 30)));
    const bool ok = writeMpxDocument(mpxSourceOf(*this), [&bytes](const char* data, qint64 size) {
        if (qint64(bytes.size()) + size >= std::numeric_limits<int>::max())
            return false;
        bytes.append(data, int(size));
        return true;
    });
    if (!ok) {
        qDebug() << "failed to build the mpx document";
        return {};
    }
    return bytes;
}

namespace {

// Writes a whole file from the pieces produce() hands to the writer's
// device (which gathers them into large blocks); nothing replaces the file
// unless every piece was written.
bool writeFileInPieces(const QString& path, const char* openFailureLine, QString* error,
    const std::function<bool(QIODevice& file, QString* why)>& produce)
{
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        qDebug().noquote() << openFailureLine << path << file.errorString();
        if (error)
            *error = file.errorString();
        return false;
    }
    QString why;
    if (!produce(*file.device(), &why) || !file.commit()) {
        // The writer's reason (the system's) first: a piece refused by a
        // full disk is why the document could not be built.
        if (!file.errorString().isEmpty())
            why = file.errorString();
        else if (why.isEmpty())
            why = QStringLiteral("write failed");
        qWarning().noquote() << "[layout] failed to write" << path << ":" << why;
        if (error)
            *error = why;
        file.cancel();
        return false;
    }
    return true;
}

} // namespace

bool MapLayout::WriteMpxFile(const QString& path, QString* error)
{
    const LayoutBusyStep busy(this);
    return writeFileInPieces(path, "failed to open mpx file", error, [this](QIODevice& file, QString* why) {
        bool written = true;
        const bool built = writeMpxDocument(
            mpxSourceOf(*this),
            [&](const char* data, qint64 size) { return written = file.write(data, size) == size; },
            letGuiRunDuringExport);
        if (!built && written)
            *why = QStringLiteral("the patch document could not be built");
        return built;
    });
}

bool MapLayout::WriteMpzFile(const QString& path, QString* error)
{
    const LayoutBusyStep busy(this);
    return writeFileInPieces(path, "failed to open mpz file", error, [this](QIODevice& file, QString* why) {
        bool written = true;
        GzipMemberWriter gzip([&](const char* data, qint64 size) { return written = file.write(data, size) == size; });
        bool compressing = true;
        const bool built = writeMpxDocument(
            mpxSourceOf(*this),
            [&](const char* data, qint64 size) { return compressing = gzip.write(data, size); },
            letGuiRunDuringExport);
        if (built && gzip.finish())
            return true;
        if (!written)
            return false; // the file's own error tells why
        if (built || !compressing) {
            qDebug() << "failed to compress mpz file";
            *why = QStringLiteral("compression failed");
        } else {
            *why = QStringLiteral("the patch document could not be built");
        }
        return false;
    });
}

namespace {

struct PatchDocument
{
    bool hasMatrix = false;
    qint64 x = 0, y = 0, z = 0;
    bool hasColorCount = false;
    int colorCount = 3;
    QVector<LampRecord> fixtures; // in file order
};

// The colour text of a fixture name's first word. Words that do not name a
// colour layout would leave a cell that is not recognised as a fixture, so the
// colour type decides then.
QString patchColorText(const QString& fixtureName, int colorType)
{
    const QString word = fixtureName.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (word == QLatin1String("RGB") || word == QLatin1String("RGBW") || word == QLatin1String("RBG"))
        return word;
    return colorType == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB");
}

// Advances to the next start element inside the element being read (depth
// counts the elements open since its start, 1 at first); false at its end or
// at the end of the data.
template <class Reader>
bool nextStartWithin(Reader& xml, int& depth)
{
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::StartElement) {
            ++depth;
            return true;
        }
    }
    return false;
}

// A position coordinate: decimal text, read as QString::toDouble reads it.
double patchDecimal(const QStringRef& text, bool* ok)
{
    return text.trimmed().toDouble(ok);
}

// Plain digits, the form this program writes, straight from the bytes.
double patchDecimal(const QuickXmlValue& text, bool* ok)
{
    const char* p = text.data();
    const int n = text.size();
    const int i0 = (n > 0 && p[0] == '-') ? 1 : 0;
    if (!text.isNull() && n > i0 && n - i0 <= 15) {
        qint64 v = 0;
        int i = i0;
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
            v = v * 10 + (p[i] - '0');
        if (i == n) {
            *ok = true;
            return double(i0 ? -v : v);
        }
    }
    const QString whole = text.toString();
    return patchDecimal(QStringRef(&whole), ok);
}

// A fixture before its elements are read.
LampRecord patchFixtureDefaults()
{
    LampRecord r;
    r.channel = 1;
    r.universe = 1;
    r.colorType = LampRGB;
    r.kind = LampPlain;
    r.z = 1;
    r.x = 1;
    r.y = 1;
    return r;
}

// The cell of a position coordinate: the nearest whole cell, counted from 1.
int patchCell(double v, bool ok)
{
    const double c = ok && std::isfinite(v) ? std::floor(v + 0.5) + 1 : 1;
    return fileCell(qint64(qBound(-1.0e9, c, 1.0e9)));
}

// What follows from a read fixture: its colour text, serial and anchors.
void finishPatchFixture(LampRecord* r, const QString& colorText)
{
    r->colorText = colorText;
    r->groupSerial = r->id;
    r->rx = r->x;
    r->ry = r->y;
    r->ax = cellAnchor(r->x);
    r->ay = cellAnchor(r->y);
}

// The group list's effect on the read fixtures, element by element.
class PatchGroupReader
{
public:
    explicit PatchGroupReader(PatchDocument* doc)
        : m_doc(doc)
    {
        for (int i = 0; i < doc->fixtures.size(); ++i)
            m_byId[doc->fixtures.at(i).id].append(i);
    }
    void startGroup()
    {
        m_groupId = 0;
        m_groupName.clear();
        m_colour.clear();
    }
    void setId(int id) { m_groupId = id; }
    void setName(const QString& name) { m_groupName = name; }
    void setColour(const QList<int>& colour) { m_colour = colour; }
    // A fixture_id element's value: the fixture with that id + 1 joins.
    void member(qint64 value)
    {
        const int id = saturateToInt(value + 1);
        const QVector<int> hits = m_byId.value(id);
        if (hits.isEmpty())
            qWarning() << "[layout] patch group" << m_groupId << "names missing fixture" << id;
        for (int i : hits) {
            LampRecord& f = m_doc->fixtures[i];
            f.kind = LampPatchGroup;
            if (!f.groupIds.contains(m_groupId))
                f.groupIds.append(m_groupId);
            f.groupName = m_groupName;
            if (!m_colour.isEmpty())
                f.groupColors.insert(m_groupId, m_colour);
        }
    }

private:
    PatchDocument* m_doc;
    QHash<int, QVector<int>> m_byId; // fixture ID -> indexes of the read fixtures with it
    int m_groupId = 0;
    QString m_groupName;
    QList<int> m_colour;
};

template <class Reader>
void readPatchFixture(Reader& xml, PatchDocument* doc, ReadReport* report)
{
    namespace mx = mpx_xml;
    LampRecord r = patchFixtureDefaults();
    QString fixtureName;
    bool named = false;
    // Walk the fixture to its end element; containers are entered, unknown
    // elements skipped whole.
    int depth = 1;
    while (nextStartWithin(xml, depth)) {
        const auto n = xml.name();
        const auto& a = xml.attributes();
        if (n == mx::kFixtureSpecification || n == mx::kFixtureSettings) {
            continue; // containers
        } else if (n == mx::kManufacturer || n == mx::kDisplayName || n == mx::kOperationMode
            || n == mx::kColorDepth || n == mx::kChannel) {
            xml.skipCurrentElement(); // passed over
            --depth;
        } else if (n == mx::kFixtureName) {
            fixtureName = a.value(mx::kValue).toString();
            named = true;
        } else if (n == mx::kDmxChannelCount) {
            r.colorType = saturateToInt(parseInteger(a.value(mx::kValue), 0) - 1);
        } else if (n == mx::kFixtureId) {
            r.id = saturateToInt(parseInteger(a.value(mx::kValue), 0) + 1);
        } else if (n == mx::kDisplayNameUser) {
            r.displayName = report->name(a.value(mx::kValue).toString());
        } else if (n == mx::kPosition) {
            bool ok = false;
            const double px = patchDecimal(a.value(mx::kX), &ok);
            r.x = patchCell(px, ok);
            const double py = patchDecimal(a.value(mx::kY), &ok);
            r.y = patchCell(py, ok);
            r.z = fileLayer(parseInteger(a.value(mx::kZ), 0) + 1);
        } else if (n == mx::kDmxUniverse) {
            r.universe = saturateToInt(qMax<qint64>(1, parseInteger(a.value(mx::kValue), 1)));
        } else if (n == mx::kDmxChannel) {
            r.channel = saturateToInt(parseInteger(a.value(mx::kValue), 0) + 1);
        } else {
            report->skip(n.toString(), "unknown in a fixture");
            xml.skipCurrentElement();
            --depth;
        }
    }
    if (depth > 0) {
        qWarning() << "[layout] patch fixture cut off by the end of the data; left out";
        return;
    }
    QString colorText = r.colorType == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB");
    if (named) {
        colorText = patchColorText(fixtureName, r.colorType);
        if (colorText != fixtureName.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty))
            qWarning().noquote() << "[layout] patch fixture name" << fixtureName << "shown as" << colorText;
    }
    finishPatchFixture(&r, colorText);
    doc->fixtures.append(r);
}

template <class Reader>
void readPatchGroups(Reader& xml, PatchDocument* doc, ReadReport* report)
{
    namespace mx = mpx_xml;
    PatchGroupReader groups(doc);
    int depth = 1;
    while (nextStartWithin(xml, depth)) {
        const auto n = xml.name();
        const auto& a = xml.attributes();
        if (n == mx::kFixtureGroup) {
            groups.startGroup();
        } else if (n == mx::kGroupId) {
            groups.setId(intAttr(a, mx::kValue));
        } else if (n == mx::kDisplayName) {
            groups.setName(a.value(mx::kValue).toString());
        } else if (n == mx::kDisplayColor) {
            groups.setColour({intAttr(a, mx::kR), intAttr(a, mx::kG), intAttr(a, mx::kB), intAttr(a, mx::kW),
                intAttr(a, mx::kA)});
        } else if (n == mx::kFixtureId) {
            groups.member(parseInteger(a.value(mx::kValue), 0));
        } else {
            report->skip(n.toString(), "unknown in the group list");
            xml.skipCurrentElement();
            --depth;
        }
    }
}

template <class Reader>
void readPatchMatrix(Reader& xml, PatchDocument* doc, ReadReport* report)
{
    namespace mx = mpx_xml;
    int depth = 1;
    while (nextStartWithin(xml, depth)) {
        const auto n = xml.name();
        const auto& a = xml.attributes();
        if (n == mx::kMatrixSize) {
            doc->hasMatrix = true;
            doc->x = parseInteger(a.value(mx::kX), 0);
            doc->y = parseInteger(a.value(mx::kY), 0);
            doc->z = parseInteger(a.value(mx::kZ), 0);
        } else if (n == mx::kColorChannelCount) {
            doc->hasColorCount = true;
            doc->colorCount = qBound(1, intAttr(a, mx::kValue), 4);
        } else {
            report->skip(n.toString(), "unknown in the matrix preferences");
            xml.skipCurrentElement();
            --depth;
        }
    }
}

// Elements of the patch document outside fixtures and groups that carry
// nothing for the layout.
template <class Name>
bool knownPatchFrame(const Name& n)
{
    namespace mx = mpx_xml;
    return n == mx::kRoot || n == mx::kProduct || n == mx::kSaveDate || n == mx::kPatch || n == mx::kIsPatched
        || n == mx::kMatrixPreferences || n == mx::kStartFixtureId || n == mx::kFixtureCount
        || n == mx::kFixtureList;
}

// Fixtures between two looks at the progress of an import.
constexpr int kImportProgressEvery = 1000;

// Reads a patch document exactly as this program writes it, matching the
// writer's fixed text piece by piece and taking the values between; far
// quicker than any XML reader on the 200 MB of a full pixel map. The values
// go through the same rules as in the XML readers. Any difference from the
// written form (another writer, an edited file, a name with characters that
// were escaped) gives Other, and the document goes to the XML readers.
class OwnPatchReader
{
public:
    enum Result { Read, Other, Cancelled };

    OwnPatchReader(const char* data, qint64 size)
        : m_p(data)
        , m_begin(data)
        , m_end(data + size)
    {
    }

    Result read(PatchDocument* doc, const std::function<bool(int percent)>& progress)
    {
        namespace t = mpx_text;
        if (!lit(t::kHead) || !skipText() || !lit(t::kSaveDateOpen) || !skipText() || !lit(t::kPatchOpen))
            return Other;
        qint64 x = 0, y = 0, z = 0, colours = 0;
        if (!number(&x) || !lit(t::kSizeY) || !number(&y) || !lit(t::kSizeZ) || !number(&z)
            || !lit(t::kColorCount) || !number(&colours) || !lit(t::kFixtureListOpen))
            return Other;
        doc->hasMatrix = true;
        doc->x = x;
        doc->y = y;
        doc->z = z;
        doc->hasColorCount = true;
        doc->colorCount = qBound(1, saturateToInt(colours), 4);

        if (!lit("/>")) {
            if (!lit(">"))
                return Other;
            doc->fixtures.reserve(int(qMin<qint64>((m_end - m_p) / 1100 + 16, 1 << 22)));
            // Every fixture is named "RGB Light" here: its first word gives
            // the colour text, taken once rather than per fixture.
            const QString colorText = patchColorText(QStringLiteral("RGB Light"), LampRGB);
            while (startsWith(t::kFixtureOpen)) {
                LampRecord r = patchFixtureDefaults();
                if (!fixture(&r))
                    return Other;
                finishPatchFixture(&r, colorText);
                doc->fixtures.append(r);
                if (doc->fixtures.size() % kImportProgressEvery == 0
                    && !progress(int(50 * (m_p - m_begin) / qMax<qint64>(1, m_end - m_begin))))
                    return Cancelled;
            }
            if (doc->fixtures.isEmpty() || !lit(t::kFixtureListClose))
                return Other;
        }

        if (!lit(t::kGroupListOpen))
            return Other;
        if (!lit("/>")) {
            if (!lit(">"))
                return Other;
            PatchGroupReader groups(doc);
            while (lit(t::kGroupOpen)) {
                groups.startGroup();
                qint64 id = 0;
                QString name;
                if (!number(&id) || !lit(t::kGroupName) || !text(&name))
                    return Other;
                groups.setId(saturateToInt(id));
                groups.setName(name);
                while (lit(t::kColorR)) {
                    qint64 c[5] = {};
                    if (!number(&c[0]) || !lit(t::kColorG) || !number(&c[1]) || !lit(t::kColorB) || !number(&c[2])
                        || !lit(t::kColorW) || !number(&c[3]) || !lit(t::kColorA) || !number(&c[4]))
                        return Other;
                    groups.setColour({saturateToInt(c[0]), saturateToInt(c[1]), saturateToInt(c[2]),
                        saturateToInt(c[3]), saturateToInt(c[4])});
                }
                bool any = false;
                while (lit(t::kMember)) {
                    qint64 member = 0;
                    if (!number(&member))
                        return Other;
                    groups.member(member);
                    any = true;
                }
                if (!any || !lit(t::kGroupClose))
                    return Other;
            }
            if (!lit(t::kGroupListClose))
                return Other;
        }
        return lit(t::kTail) && m_p == m_end ? Read : Other;
    }

private:
    bool fixture(LampRecord* r)
    {
        namespace t = mpx_text;
        qint64 depth = 0, width = 0, id = 0, x = 0, y = 0, z = 0;
        if (!lit(t::kFixtureOpen) || !number(&depth) || !lit(t::kChannelCount) || !number(&width)
            || !lit(t::kRgbChannels))
            return false;
        if (depth != width || (width == 4) != lit(t::kWhiteChannel))
            return false; // not as written here
        r->colorType = saturateToInt(width - 1);
        if (!lit(t::kSettingsOpen) || !number(&id) || !lit(t::kUserName) || !text(&r->displayName)
            || !lit(t::kPosition) || !number(&x) || !lit(t::kY) || !number(&y) || !lit(t::kZ) || !number(&z))
            return false;
        r->id = saturateToInt(id + 1);
        r->x = patchCell(double(x), true);
        r->y = patchCell(double(y), true);
        r->z = fileLayer(z + 1);
        qint64 v = 0;
        if (lit(t::kUniverse)) {
            if (!number(&v))
                return false;
            r->universe = saturateToInt(qMax<qint64>(1, v));
        }
        if (lit(t::kChannel)) {
            if (!number(&v))
                return false;
            r->channel = saturateToInt(v + 1);
        }
        return lit(t::kFixtureClose);
    }

    template <int N>
    bool startsWith(const char (&piece)[N]) const
    {
        return m_end - m_p >= N - 1 && std::memcmp(m_p, piece, N - 1) == 0;
    }
    template <int N>
    bool lit(const char (&piece)[N])
    {
        if (!startsWith(piece))
            return false;
        m_p += N - 1;
        return true;
    }
    // An integer as the writer writes it: an optional minus and 1 to 15
    // digits, no leading zero.
    bool number(qint64* out)
    {
        const char* q = m_p;
        const bool negative = q < m_end && *q == '-';
        if (negative)
            ++q;
        const char* digits = q;
        qint64 v = 0;
        while (q < m_end && *q >= '0' && *q <= '9' && q - digits < 16)
            v = v * 10 + (*q++ - '0');
        const qint64 n = q - digits;
        if (n == 0 || n > 15 || (n > 1 && *digits == '0'))
            return false;
        *out = negative ? -v : v;
        m_p = q;
        return true;
    }
    // Text up to the next '<' that holds no markup (the banner and the date).
    bool skipText()
    {
        const char* q = m_p;
        while (q < m_end && *q != '<') {
            if (*q == '&' || *q == '>')
                return false;
            ++q;
        }
        m_p = q;
        return q < m_end;
    }
    // An attribute value up to its closing quote, taken only when it needed
    // no escaping: no markup characters, no control characters, valid UTF-8
    // without the non-characters XML refuses.
    bool text(QString* out)
    {
        const char* q = m_p;
        bool ascii = true;
        while (q < m_end && *q != '"') {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x20 || c == '&' || c == '<' || c == '>')
                return false;
            ascii = ascii && c < 0x80;
            ++q;
        }
        if (q == m_end)
            return false;
        if (ascii) {
            *out = QString::fromLatin1(m_p, int(q - m_p));
        } else {
            QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
            *out = QTextCodec::codecForMib(106)->toUnicode(m_p, int(q - m_p), &state);
            if (state.invalidChars > 0 || state.remainingChars > 0)
                return false;
            for (const QChar c : qAsConst(*out)) {
                if (c.unicode() >= 0xFFFE)
                    return false;
            }
        }
        m_p = q;
        return true;
    }

    const char* m_p;
    const char* m_begin;
    const char* m_end;
};

void noteXmlError(const QuickXmlReader&, ReadReport*, const QString&)
{
    // A document the quick reader takes passed its check: no error to note.
}

// False when the progress said to stop.
template <class Reader>
bool parsePatchDocument(Reader& xml, qint64 size, PatchDocument* doc, ReadReport* report, const QString& path,
    const std::function<bool(int percent)>& progress)
{
    namespace mx = mpx_xml;
    int fixtures = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto n = xml.name();
        if (n == mx::kVirtualMatrixPreferences) {
            readPatchMatrix(xml, doc, report);
        } else if (n == mx::kFixture) {
            readPatchFixture(xml, doc, report);
            if (++fixtures % kImportProgressEvery == 0
                && !progress(int(50 * xml.characterOffset() / qMax<qint64>(1, size))))
                return false;
        } else if (n == mx::kFixtureGroupList)
            readPatchGroups(xml, doc, report);
        else if (!knownPatchFrame(n)) {
            report->skip(n.toString(), "unknown in the patch document");
            xml.skipCurrentElement();
        }
    }
    noteXmlError(xml, report, path);
    return true;
}

// The progress box of a large import (the test hook replaces it).
class LayoutImportProgress
{
public:
    LayoutImportProgress(MapLayout* layout, bool large)
        : m_layout(layout)
        , m_large(large)
    {
    }
    ~LayoutImportProgress() { delete m_dialog; }
    LayoutImportProgress(const LayoutImportProgress&) = delete;
    LayoutImportProgress& operator=(const LayoutImportProgress&) = delete;

    // False once the user cancelled.
    bool operator()(int percent)
    {
        if (m_layout->fileReadProgress)
            return m_layout->fileReadProgress(percent);
        if (!m_large)
            return true;
        if (!m_dialog) {
            const QString title = uiText("Reading the patch file...", "正在读取配接文件……");
            m_dialog = new QProgressDialog(title, uiText("Cancel", "取消"), 0, 100);
            m_dialog->setWindowTitle(title);
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setMinimumDuration(300);
            m_sinceEvents.start();
        } else if (percent >= 100) {
            // Done: the box goes without one more turn of events over every
            // cell (the caller's own events follow anyway).
            m_dialog->hide();
            return !m_dialog->wasCanceled();
        } else if (m_sinceEvents.elapsed() < qMax(kEventsEveryMs, 4 * m_lastTurnMs)) {
            // Each turn of events walks every cell the scenes hold: a few
            // dozen turns a second keep the box live, and no more than a
            // fifth of the time goes to them however large the layout.
            return true;
        }
        m_sinceEvents.restart();
        m_dialog->setValue(percent); // a modal box lets events run here
        m_lastTurnMs = m_sinceEvents.elapsed();
        m_sinceEvents.restart();
        return !m_dialog->wasCanceled();
    }

private:
    static constexpr qint64 kEventsEveryMs = 40;
    MapLayout* m_layout;
    bool m_large;
    QProgressDialog* m_dialog = nullptr;
    QElapsedTimer m_sinceEvents;
    qint64 m_lastTurnMs = 0;
};

} // namespace

bool MapLayout::readMpxFile(const QString& path)
{
    const LayoutBusyStep busy(this);
    const lumensdk::BusyStep step("正在导入配线", "A patch is being imported");
    QFile file(path);
    if (!file.exists())
        return false;
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(path, -1, &notRegular)) {
        qWarning().noquote() << "[layout] patch file" << path << "not opened:" << notRegular;
        ShowHint(uiText("Cannot open the patch file", "无法打开配接文件"));
        return false;
    }
    if (!lumensdk::openRegularFile(&file, -1, &notRegular)) {
        qDebug().noquote() << "failed to open patch file" << path << notRegular;
        ShowHint(uiText("Cannot open the patch file", "无法打开配接文件"));
        return false;
    }
    if (file.size() > kGunzipDefaultLimit) {
        qWarning().noquote() << "[layout] patch file" << path << "is larger than" << kGunzipDefaultLimit
                             << "bytes; refused";
        ShowHint(uiText("The patch file is too large", "配接文件过大"));
        return false;
    }
    // The file is mapped, not copied: a full pixel map is 200 MB, and its
    // copy (fresh pages filled byte by byte) cost as much as the rest of the
    // read. The mapping lives as long as the file stays open.
    QByteArray bytes;
    const qint64 fileSize = file.size();
    if (fileSize > 0) {
        if (const uchar* mapped = file.map(0, fileSize))
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(fileSize));
    }
    if (bytes.isNull())
        bytes = file.readAll();
    if (isGzipData(bytes)) {
        bytes = gunzipBytes(bytes);
        if (bytes.isEmpty()) {
            qDebug() << "failed to decompress mpz file";
            ShowHint(uiText("The patch file is damaged or too large", "配接文件已损坏或过大"));
            return false;
        }
    }
    // Every token held to what a reader keeps before any reader builds it,
    // as for a layout: a name of 200 MB costs a scan, not a decoded copy, and
    // a name too long for QXmlStreamReader becomes an element skipped alone.
    xmltokens::Result cuts;
    bytes = xmltokens::bound(bytes, xmltokens::kMaxTokenChars, {}, &cuts);

    // A document as this program writes it is read by matching the written
    // text; any other inside the quick reader's subset by the quick reader;
    // every other one through QXmlStreamReader, all with the same rules.
    ReadReport report;
    report.tokensCut = cuts.cut;
    report.firstTokenCutLine = cuts.firstLine;
    report.tellTokensCut = true;
    if (cuts.cut > 0)
        qWarning().noquote() << "[layout] patch file" << path << ":" << cuts.cut
                             << "tokens longer than a reader keeps cut, the first at line" << cuts.firstLine;
    PatchDocument doc;
    // A patch of some ten thousand fixtures and more reads for seconds.
    LayoutImportProgress progress(this, bytes.size() > (2 << 20));
    const QString cancelled = uiText("Import cancelled; the layout was kept", "导入已取消，布局保持不变");
    OwnPatchReader::Result own = OwnPatchReader::Other;
    if (patchQuickReader) {
        own = OwnPatchReader(bytes.constData(), bytes.size()).read(&doc, std::ref(progress));
        if (own == OwnPatchReader::Cancelled) {
            qInfo().noquote() << "[layout] import of" << path << "cancelled while reading; the layout was kept";
            ShowHint(cancelled);
            return false;
        }
        if (own == OwnPatchReader::Other)
            doc = PatchDocument();
    }
    const bool quick
        = own == OwnPatchReader::Other && patchQuickReader && QuickXmlReader::check(bytes.constData(), bytes.size());
    if (own == OwnPatchReader::Other && !quick) {
        // An element crowded with attributes would stall the XML reader: the
        // document is read up to it, as a damaged one is.
        int crowdedLine = 0;
        const qint64 crowdedAt = QuickXmlReader::findCrowdedTag(bytes.constData(), bytes.size(),
            QuickXmlReader::kMaxAttributesPerElement, &crowdedLine);
        if (crowdedAt >= 0) {
            qWarning().noquote() << "[layout] patch file" << path << "has an element with more than"
                                 << QuickXmlReader::kMaxAttributesPerElement << "attributes at line" << crowdedLine
                                 << "; read up to it";
            bytes.truncate(int(crowdedAt));
        }
    }

    const QPen cellPen(cellColor);
    const QBrush cellBrush(cellColor, Qt::SolidPattern);
    bool parsed = true;
    if (own == OwnPatchReader::Read) {
        // read above
    } else if (quick) {
        QuickXmlReader xml(bytes.constData(), bytes.size());
        parsed = parsePatchDocument(xml, bytes.size(), &doc, &report, path, std::ref(progress));
    } else {
        QXmlStreamReader xml(bytes);
        parsed = parsePatchDocument(xml, bytes.size(), &doc, &report, path, std::ref(progress));
    }
    if (!parsed) {
        qInfo().noquote() << "[layout] import of" << path << "cancelled while reading; the layout was kept";
        ShowHint(cancelled);
        return false;
    }
    bytes.clear();
    file.close();

    // The layout is replaced only by a file that gave something to put in
    // its place; picking the wrong file must not cost the user the layout.
    if (doc.fixtures.isEmpty()) {
        const QString why = report.xmlError
            ? uiText("The patch file is damaged at line %1 and gave no fixture; the layout was kept",
                  "配接文件第 %1 行已损坏，未读到灯具；布局保持不变")
                  .arg(report.errorLine)
            : uiText("The patch file holds no fixture; the layout was kept", "配接文件中没有灯具；布局保持不变");
        qWarning().noquote() << "[layout] patch file" << path << "gave no fixture; the layout was kept";
        // What the read could not take whole may be why it gave nothing (a
        // fixture's element cut): the import's notice, which stays, says so.
        tellReadProblems(this, report, 0);
        ShowHint(why);
        return false;
    }
    QString sizeHint;
    if (doc.hasMatrix && fileSizeRefused(doc.x, doc.y, doc.z, &sizeHint)) {
        qWarning().noquote() << "[layout] patch file" << path << "refused before reading:" << sizeHint;
        ShowHint(sizeHint);
        return false;
    }

    // What was there goes into the import's undo step.
    const QVector<LampRecord> previous = allListedRecords();
    const int previousMatrix[4] = {LengthX, WidthY, HeightZ, ColorCount};
    const GroupSideState previousGroups = groupSideState();
    // The cells (not yet in any scene) are made while the GUI settles after
    // the clear, so that time is not spent idle; the rest after it.
    const int fixtureCount = doc.fixtures.size();
    std::vector<CustomRectItem*> cells(size_t(fixtureCount), nullptr);
    int made = 0;
    const auto makeCells = [&](int until) {
        for (; made < until; ++made) {
            const LampRecord& r = doc.fixtures.at(made);
            CustomRectItem* item = newFileCell(this, r, false, cellPen, cellBrush);
            if (r.kind == LampPatchGroup) {
                item->setData(RoleGroupIds, QVariant::fromValue(r.groupIds));
                item->setData(RoleGroupName, r.groupName);
                for (auto it = r.groupColors.cbegin(); it != r.groupColors.cend(); ++it)
                    item->setGroupColor(it.key(), it.value());
            }
            cells[size_t(made)] = item;
        }
    };
    constexpr int kCellsBetweenEvents = 1000;
    clearForRead(this, readerSettleMs, false, [&] {
        makeCells(qMin(fixtureCount, made + kCellsBetweenEvents));
        return made < fixtureCount;
    });
    beginReaderBatch(this);
    if (doc.hasMatrix)
        acceptFileMatrixSize(this, doc.x, doc.y, doc.z, &report);
    if (doc.hasColorCount)
        ColorCount = doc.colorCount;
    ensureLayerScenes(this, [this] { return newLayerScene(); });

    bool stopped = false;
    int entered = 0;
    auto frozen = std::make_unique<FrozenSceneRects>(this);
    for (; entered < fixtureCount; ++entered) {
        if (entered % kImportProgressEvery == 0 && !progress(50 + int(50LL * entered / fixtureCount))) {
            stopped = true;
            break;
        }
        makeCells(qMax(made, entered + 1));
        enterFileCell(this, cells[size_t(entered)], doc.fixtures.at(entered), true, &report);
    }
    // Cells made but not entered (a cancelled import) belong to nobody.
    for (int i = entered; i < made; ++i)
        delete cells[size_t(i)];
    frozen.reset();
    endReaderBatch(this);

    rebuildPatchTable(true);
    ResizeMatrix(LengthX, WidthY, HeightZ);
    refreshGroups();
    RefreshNextAddress();
    // The replacement is one step the user can take back.
    recordReplaceStep(previous, previousMatrix, previousGroups);
    if (stopped) {
        // Cancelled after the layout was cleared: the step taken back at once.
        applyReplaceStep(0, true);
        clearUndoHistory();
        undoStep = 0;
        setUndoEnabled(false);
        setRedoEnabled(false);
        rebuildPatchTable(true);
        qInfo().noquote() << "[layout] import of" << path << "cancelled while building; the layout was kept";
        ShowHint(cancelled);
        return false;
    }
    progress(100);

    if (stopped)
        return false; // the caller puts back what it had; nothing to tell
    const int channelFaults = reportChannelRangeFaults(QFileInfo(path).fileName());
    tellReadProblems(this, report, channelFaults);
    return true;
}

// ---------------------------------------------------------------------------
// Save and Import commands
// ---------------------------------------------------------------------------

QString MapLayout::patchFileFilter()
{
    return lumensdk::fileFilter(lumensdk::file_filters::patch, topLevel() && topLevel()->language == 1);
}

QString MapLayout::patchSaveName(const QString& chosenName, const QString& chosenFilter)
{
    return lumensdk::withFilterSuffix(chosenName, patchFileFilter(), chosenFilter);
}

bool MapLayout::savePatchFile(const QString& chosenName, const QString& chosenFilter)
{
    if (chosenName.isEmpty()) {
        qDebug() << "选择保存布局文件失败";
        return false;
    }
    const QString name = patchSaveName(chosenName, chosenFilter);
    qDebug().noquote() << "保存布局文件" << name;
    QString error;
    const bool ok = name.endsWith(QLatin1String(".mpz"), Qt::CaseInsensitive) ? WriteMpzFile(name, &error)
                                                                               : WriteMpxFile(name, &error);
    if (!ok) {
        // A hint that fades would let the user think the patch was saved.
        const QString title = uiText("Save patch file", "保存配接文件");
        const QString text = uiText("Could not save %1: %2", "无法保存 %1：%2").arg(QDir::toNativeSeparators(name), error);
        qWarning().noquote() << "[layout] patch file" << name << "not saved:" << error;
        if (saveFailureNotice) {
            saveFailureNotice(title, text);
        } else {
            auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    }
    return ok;
}

bool MapLayout::importPatchFile(const QString& chosenPath)
{
    if (chosenPath.isEmpty()) {
        qDebug() << "选择布局文件失败";
        return false;
    }
    qDebug().noquote() << "选择布局文件" << chosenPath;
    return readMpxFile(chosenPath);
}
