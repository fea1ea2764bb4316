#include "FixtureLibrary.h"

#include "DataRoot.h"
#include "ReadableFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace fixture_library {

QString libraryFolder()
{
    return QDir::cleanPath(lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator"));
}

static QStringList& shippedRootsOverride()
{
    static QStringList roots;
    return roots;
}

void setShippedLibraryRoots(const QStringList& roots)
{
    shippedRootsOverride() = roots;
}

static QStringList libraryRoots()
{
    QStringList roots{QDir::cleanPath(lumensdk::dataRoot())};
    const QString program = lumensdk::programDir();
    QStringList shipped = shippedRootsOverride();
    if (shipped.isEmpty())
        shipped = QStringList{program, program + QStringLiteral("/../share/revudazede")};
    for (const QString& candidate : qAsConst(shipped)) {
        const QString root = QDir::cleanPath(candidate);
        if (!roots.contains(root) && QFileInfo(root + QStringLiteral("/LibraryGenerator")).isDir())
            roots.append(root);
    }
    return roots;
}

QStringList libraryFolders()
{
    QStringList folders;
    for (const QString& root : libraryRoots())
        folders.append(root + QStringLiteral("/LibraryGenerator"));
    return folders;
}

bool isInWritableLibrary(const QString& path)
{
    return QDir::cleanPath(path).startsWith(libraryFolder() + QLatin1Char('/'));
}

static void collectLibraryFilesInto(const QString& folder, QStringList& out, int depth)
{
    // A link loop or absurd nesting must not walk forever.
    if (depth > 64)
        return;
    QDir dir(folder);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        if (info.isDir()) {
            if (!info.isSymLink())
                collectLibraryFilesInto(info.filePath(), out, depth + 1);
        } else if (info.suffix().toLower() == QLatin1String("qnl")) {
            out.append(folder + QLatin1Char('/') + info.fileName());
        }
    }
}

QStringList collectLibraryFiles(const QString& folder)
{
    QStringList out;
    QString root = folder;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    collectLibraryFilesInto(root, out, 0);
    return out;
}

bool isUsableEntry(const XmlData& entry, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (entry.sheetValues[XmlData::SheetModel].trimmed().isEmpty())
        return fail(QStringLiteral("no Model"));
    for (int count : {entry.pixel_count_x, entry.pixel_count_y, entry.pixel_count_z}) {
        if (count < 1 || count > 65536)
            return fail(QStringLiteral("pixel count outside 1..65536"));
    }
    if (entry.dmx_channel_count < 1 || entry.dmx_channel_count > 512)
        return fail(QStringLiteral("dmx_channel_count outside 1..512"));
    if (entry.color_depth != 3 && entry.color_depth != 4)
        return fail(QStringLiteral("color_depth not 3 or 4"));
    if (entry.channels.size() > 512)
        return fail(QStringLiteral("more than 512 channels"));
    return true;
}

// The stored path below one root, when it stays inside that root's library
// folder (a link out of the folder counts as outside).
static QString pictureBelow(const QString& root, const QString& rel, bool* exists)
{
    *exists = false;
    const QString folder = root + QStringLiteral("/LibraryGenerator");
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + rel);
    if (!path.startsWith(folder + QLatin1Char('/')))
        return QString();
    const QFileInfo info(path);
    if (info.exists()) {
        const QString real = info.canonicalFilePath();
        const QString realFolder = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
        if (real.isEmpty() || !real.startsWith(realFolder))
            return QString();
        *exists = true;
    }
    return path;
}

QString resolvePicturePath(const QString& stored)
{
    QString rel = stored;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rel.trimmed().isEmpty())
        return QString();
    const QStringList roots = libraryRoots();
    bool exists = false;
    const QString own = pictureBelow(roots.first(), rel, &exists);
    if (own.isEmpty() || exists)
        return own;
    for (int i = 1; i < roots.size(); ++i) {
        const QString shipped = pictureBelow(roots.at(i), rel, &exists);
        if (exists)
            return shipped;
    }
    return own;
}

QString storedPicturePath(const QString& absolutePath)
{
    const QString root = QDir::cleanPath(lumensdk::dataRoot());
    const QString path = QDir::cleanPath(absolutePath);
    if (!path.startsWith(libraryFolder() + QLatin1Char('/')))
        return QString();
    return path.mid(root.size());
}

QImage readPictureScaled(const QString& path, const QSize& shownSize)
{
    // The reader opens the path at once: a FIFO would hold the window for good.
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxPictureFileBytes))
        return QImage();
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return QImage();
    // Decoding at the shown size keeps a large picture from being held whole.
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(shownSize);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (image.size() != shownSize)
        image = image.scaled(shownSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace fixture_library
