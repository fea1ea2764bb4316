#include "VideoList.h"
#include "FileFilters.h"

#include "AtomicFileWriter.h"

#include "CListWidget.h"
#include "DataRoot.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"
#include "ReadableFile.h"
#include "RenderOutput.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QDateTime>
#include <QEvent>
#include <QIcon>
#include <QListWidgetItem>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTextStream>
#include <QVariant>

extern "C" {
#include <libavformat/avformat.h>
}

namespace videolist {

const char* const kReleaseProperty = "revudazedeVideoLayerRelease";
constexpr int kVideoRType = 99;

VideoPicker& picker()
{
    static VideoPicker p;
    return p;
}

RefusalNotice& refusalNotice()
{
    static RefusalNotice n;
    return n;
}

void setRefusalNotice(RefusalNotice notice)
{
    refusalNotice() = std::move(notice);
}

bool isPlayableVideo(const QString& path, QString* why)
{
    const bool zh = lumensdk::isChineseLanguage();
    const QString name = QFileInfo(path).fileName();
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString unreadable = zh ? QStringLiteral("“%1”无法作为视频打开。").arg(name)
                                  : QStringLiteral("\"%1\" cannot be opened as a video.").arg(name);
    if (!QFileInfo(path).isFile())
        return refuse(unreadable);
    // Local files only, as the frame source opens them.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* format = nullptr;
    const int ret = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0)
        return refuse(unreadable);
    bool readable = avformat_find_stream_info(format, nullptr) >= 0;
    bool video = false;
    for (unsigned i = 0; readable && i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        video = video
                || (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                    && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC));
    }
    avformat_close_input(&format);
    if (!readable)
        return refuse(unreadable);
    if (!video)
        return refuse(zh ? QStringLiteral("“%1”只有声音，没有画面，不能作为视频添加。").arg(name)
                         : QStringLiteral("\"%1\" has sound only, no pictures: it cannot be added as a video.")
                               .arg(name));
    return true;
}

QString videoFileFilter()
{
    return lumensdk::fileFilter(lumensdk::file_filters::videos);
}

QString demoListPath()
{
    return QDir(lumensdk::dataRoot()).filePath(QStringLiteral("demoList.elist"));
}

QStringList readDemoList(const QString& file, bool* whole)
{
    QStringList out;
    if (whole)
        *whole = true;
    const auto notWhole = [&](const QString& why) {
        qWarning().noquote() << QStringLiteral("[video] %1 not read whole: %2").arg(file, why);
        if (whole)
            *whole = false;
    };
    if (!QFileInfo::exists(file))
        return out; // no list yet
    // Only a regular file: a FIFO in the data folder would hold the window.
    QString notRegular;
    if (!lumensdk::isReadableRegularFile(file, -1, &notRegular)) {
        notWhole(notRegular);
        return out;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        notWhole(f.errorString());
        return out;
    }
    // A list longer than the menu lets it grow is read up to its bound.
    const QByteArray bytes = f.read(kMaxListBytes + 1);
    const bool past = bytes.size() > kMaxListBytes;
    if (past)
        notWhole(QStringLiteral("longer than %1 bytes").arg(kMaxListBytes));
    int start = 0;
    while (start < bytes.size() && out.size() < kMaxListEntries) {
        int end = bytes.indexOf('\n', start);
        if (end < 0) {
            if (past)
                break; // the line the bound cut
            end = bytes.size();
        }
        const QString line = QString::fromUtf8(bytes.constData() + start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        out << line;
    }
    if (out.size() >= kMaxListEntries && start < bytes.size()) {
        // Only comments and blank lines may follow.
        for (const QByteArray& rest : bytes.mid(start).split('\n')) {
            const QByteArray t = rest.trimmed();
            if (!t.isEmpty() && !t.startsWith('#')) {
                notWhole(QStringLiteral("more than %1 entries").arg(kMaxListEntries));
                break;
            }
        }
    }
    return out;
}

bool writeDemoList(const QString& file, const QStringList& paths, QString* error)
{
    QByteArray data;
    for (const QString& p : paths)
        data += p.toUtf8() + '\n';
    QString why;
    if (!lumensdk::writeOwnFileAtomically(file, data, &why)) {
        qWarning().noquote() << "[effects] video list" << file << "not written:" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

IEffect* createVideoEffect(const QString& path)
{
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(kVideoRType);
    if (!plugin)
        return nullptr;
    IEffectBase* base = plugin->create();
    auto* video = dynamic_cast<IVRender*>(base);
    if (!video) {
        delete base;
        return nullptr;
    }
    video->setVideoPath(path);
    return video;
}

void setVideoPicker(VideoPicker p)
{
    picker() = std::move(p);
}

namespace {
void tellListReadInPart(CListWidget* list, int entries);

void showNotice(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning,
                                lumensdk::isChineseLanguage() ? QStringLiteral("视频列表") : QStringLiteral("Video list"),
                                text, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// One entry of the list as its tile: the path and the title at once; the
// video effect (its settings panel, the opened file) only when the entry is
// used: its cover when the tile is shown, a copy when it becomes a layer. A
// list at its bound opens in seconds instead of opening every video.
class VideoListEntry : public IEffect
{
public:
    explicit VideoListEntry(const QString& path)
        : m_path(path)
    {
        setRType(kVideoRType);
    }

    bool hasCover() const { return m_coverMade; }

    bool RenderFrame() override { return false; }
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    // What copying the plug-in's own effect for the path gives; an entry
    // whose file is gone or holds no video becomes no layer, and the user
    // is told why instead of finding an empty layer.
    IEffect* cloneNewObj() override
    {
        QString why;
        if (!isPlayableVideo(m_path, &why)) {
            qWarning().noquote() << "[video] list entry not used:" << m_path << why;
            if (refusalNotice())
                refusalNotice()(why);
            else
                showNotice(why); // not modal: a self-test run copying the list must not wait on it
            return nullptr;
        }
        IEffect* video = createVideoEffect(m_path);
        IEffect* copy = video ? video->cloneNewObj() : nullptr;
        dispose(video);
        return copy;
    }
    IEffect* ReadSettingIn(QXmlStreamReader*) override { return this; }
    QString* WriteSettingOut(QXmlStreamWriter*) override { return nullptr; }
    QPixmap coverPixmap() override
    {
        if (!m_coverMade) {
            m_coverMade = true;
            IEffect* video = createVideoEffect(m_path);
            if (video)
                m_cover = video->coverPixmap();
            dispose(video);
        }
        return m_cover;
    }
    QString effectTitle() override { return QFileInfo(m_path).fileName(); }
    void SetRPlayTime(int time) override { m_playTime = time; }
    int RPlayTime() override { return m_playTime; }
    void freeMyObject() override {}

private:
    static void dispose(IEffect* video)
    {
        if (!video)
            return;
        video->detachMapPreviewUi();
        video->freeMyObject();
        delete video;
    }

    QString m_path;
    QPixmap m_cover;
    bool m_coverMade = false;
    int m_playTime = 0;
};

// Tiles the panel shows at first get their cover as the list is filled (as
// every tile did); the others when they come into view.
constexpr int kCoversAtFill = 48;
// Covers made in one turn of the event loop, so that scrolling stays smooth.
constexpr int kCoversPerTurn = 8;

// Every tile's picture is exactly the list's icon size: the empty one a tile
// shows until its cover is made, and each cover fitted into it. A tile
// therefore keeps its size when the cover comes (the view moves no tile for a
// changed picture, it would overlap its neighbours), and one list lays out
// as one grid whatever the videos' sizes.
QPixmap tilePicture(const QSize& size, const QPixmap& cover)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    if (!cover.isNull()) {
        const QPixmap fitted = cover.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&picture);
        painter.drawPixmap((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted);
    }
    return picture;
}

void giveCover(QListWidget* list, QListWidgetItem* item)
{
    auto* entry = dynamic_cast<VideoListEntry*>(item->data(Qt::UserRole).value<IEffect*>());
    if (!entry || entry->hasCover())
        return;
    const QPixmap cover = entry->coverPixmap();
    if (cover.isNull())
        return; // the empty picture stays
    item->setIcon(QIcon(tilePicture(list->iconSize(), cover)));
    item->setData(Qt::UserRole + 1, cover);
}

// Watches the list's viewport: after it paints, the tiles in view that have
// no cover yet get theirs.
class CoverFiller : public QObject
{
public:
    explicit CoverFiller(CListWidget* list)
        : QObject(list)
        , m_list(list)
    {
        list->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] { fillInView(); });
        }
        return false;
    }

private:
    void fillInView()
    {
        m_pending = false;
        const QRect view = m_list->viewport()->rect();
        int made = 0;
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            auto* entry = dynamic_cast<VideoListEntry*>(item->data(Qt::UserRole).value<IEffect*>());
            if (!entry || entry->hasCover() || item->isHidden()
                || !m_list->visualItemRect(item).intersects(view))
                continue;
            if (made == kCoversPerTurn) {
                m_pending = true;
                QTimer::singleShot(0, this, [this] { fillInView(); });
                return;
            }
            giveCover(m_list, item);
            ++made;
        }
    }

    CListWidget* m_list;
    bool m_pending = false;
};
} // namespace

void fillVideoList(Effectsform* panel, CListWidget* list)
{
    if (!panel || !list)
        return;
    bool whole = true;
    const QStringList paths = readDemoList(demoListPath(), &whole);
    if (!whole)
        tellListReadInPart(list, paths.size());
    if (!effectRegistry().pluginByLegacyRType(kVideoRType)) {
        if (!paths.isEmpty())
            qWarning() << "[effects] no video effect plug-in for the" << paths.size() << "entries of the video list";
    } else {
        // One size for every tile, whether its cover is made yet, could not
        // be made or has a long title.
        list->setUniformItemSizes(true);
        const QIcon empty(tilePicture(list->iconSize(), QPixmap()));
        for (const QString& path : paths) {
            auto* item = new QListWidgetItem(empty, QFileInfo(path).fileName());
            item->setData(Qt::UserRole, QVariant::fromValue<IEffect*>(new VideoListEntry(path)));
            list->addItem(item);
            if (list->count() <= kCoversAtFill)
                giveCover(list, item);
        }
    }
    if (!list->property("videoListCovers").toBool()) {
        list->setProperty("videoListCovers", true);
        new CoverFiller(list);
    }
    if (list->property("videoListMenu").toBool())
        return;
    list->setProperty("videoListMenu", true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, list, [panel, list](const QPoint& at) {
        QMenu menu(list);
        const bool zh = lumensdk::isChineseLanguage();
        QAction* add = menu.addAction(zh ? QStringLiteral("添加视频") : QStringLiteral("Add video"));
        add->setObjectName(QStringLiteral("actionAddVideo"));
        QAction* remove = menu.addAction(zh ? QStringLiteral("移除视频") : QStringLiteral("Remove video"));
        remove->setObjectName(QStringLiteral("actionRemoveVideo"));
        const int row = list->row(list->itemAt(at));
        remove->setEnabled(row >= 0);
        QAction* chosen = menu.exec(list->mapToGlobal(at));
        if (chosen == add) {
            const QStringList files = picker() ? picker()()
                                               : QFileDialog::getOpenFileNames(
                                                     list, add->text(), lumensdk::chooserFolder(QStringLiteral("video")),
                                                     videoFileFilter());
            lumensdk::rememberChooserFolder(QStringLiteral("video"), files.value(0));
            addVideos(panel, list, files);
        } else if (chosen == remove) {
            removeVideo(panel, list, row);
        }
    });
}

namespace {

// A list read only in part is not written over: the entries past the read
// would be lost.
void tellListNotWritten(CListWidget* list)
{
    const bool zh = lumensdk::isChineseLanguage();
    const QString text = zh ? QStringLiteral("视频列表文件 %1 未能完整读取，为免丢失其中的条目，列表未修改。")
                                  .arg(QDir::toNativeSeparators(demoListPath()))
                            : QStringLiteral("The video list file %1 could not be read whole; so that none of its "
                                             "entries are lost, the list was not changed.")
                                  .arg(QDir::toNativeSeparators(demoListPath()));
    if (refusalNotice())
        refusalNotice()(text);
    else
        QMessageBox::warning(list, zh ? QStringLiteral("视频列表") : QStringLiteral("Video list"), text);
}

// The panel shows what was read; the user learns at once (not at the next
// "Add video") that the file holds more or could not be read. Told once per
// state of the file, not at every refill of the panel.
void tellListReadInPart(CListWidget* list, int entries)
{
    const QFileInfo info(demoListPath());
    const QString state = QStringLiteral("%1:%2:%3")
                              .arg(info.exists())
                              .arg(info.size())
                              .arg(info.lastModified().toMSecsSinceEpoch());
    static QString toldFor;
    if (state == toldFor)
        return;
    toldFor = state;
    const bool zh = lumensdk::isChineseLanguage();
    const QString file = QDir::toNativeSeparators(demoListPath());
    const QString text =
        zh ? QStringLiteral("视频列表文件 %1 未能完整读取，面板只显示前 %2 项。在修复该文件之前，添加和移除视频不会修改它。")
                 .arg(file)
                 .arg(entries)
           : QStringLiteral("The video list file %1 could not be read whole; the panel shows its first %2 entries. "
                            "Until the file is mended, adding and removing videos leave it unchanged.")
                 .arg(file)
                 .arg(entries);
    qWarning().noquote() << "[video]" << text;
    if (refusalNotice()) {
        refusalNotice()(text);
        return;
    }
    // After the start has shown the window, not in the middle of building it.
    QPointer<CListWidget> guard(list);
    QTimer::singleShot(0, list, [guard, text, zh] {
        if (guard)
            QMessageBox::warning(guard, zh ? QStringLiteral("视频列表") : QStringLiteral("Video list"), text);
    });
}

} // namespace

bool addVideos(Effectsform* panel, CListWidget* list, const QStringList& paths)
{
    if (paths.isEmpty())
        return true;
    bool whole = true;
    QStringList entries = readDemoList(demoListPath(), &whole);
    if (!whole) {
        tellListNotWritten(list);
        return false;
    }
    QStringList refused;
    for (const QString& p : paths) {
        if (entries.contains(p))
            continue;
        QString why;
        const bool zh = lumensdk::isChineseLanguage();
        if (entries.size() >= kMaxListEntries) {
            why = zh ? QStringLiteral("视频列表已有 %1 项，“%2”未添加。").arg(kMaxListEntries).arg(p)
                     : QStringLiteral("The video list holds %1 entries already; \"%2\" was not added.")
                           .arg(kMaxListEntries)
                           .arg(p);
            refused << why;
            continue;
        }
        if (p.toUtf8().size() > kMaxPathBytes || p.contains(QLatin1Char('\n'))) {
            why = zh ? QStringLiteral("路径过长或含有换行，未添加：%1").arg(p.left(200))
                     : QStringLiteral("The path is too long or holds a line break and was not added: %1").arg(p.left(200));
            refused << why;
            continue;
        }
        if (!isPlayableVideo(p, &why)) {
            qWarning() << "[effects] not added to the video list:" << p << why;
            refused << why;
            continue;
        }
        entries << p;
    }
    if (!refused.isEmpty()) {
        const QString text = refused.join(QLatin1Char('\n'));
        if (refusalNotice())
            refusalNotice()(text);
        else
            QMessageBox::warning(list, lumensdk::isChineseLanguage() ? QStringLiteral("添加视频")
                                                                     : QStringLiteral("Add video"),
                                 text);
        if (entries == readDemoList(demoListPath()))
            return true;
    }
    QString error;
    if (!writeDemoList(demoListPath(), entries, &error)) {
        qWarning() << "[effects] video list not saved:" << error;
        return false;
    }
    if (panel && list)
        panel->RefreshVideoList();
    return true;
}

bool removeVideo(Effectsform* panel, CListWidget* list, int row)
{
    bool whole = true;
    QStringList entries = readDemoList(demoListPath(), &whole);
    if (!whole) {
        tellListNotWritten(list);
        return false;
    }
    if (row < 0 || row >= entries.size())
        return false;
    entries.removeAt(row);
    QString error;
    if (!writeDemoList(demoListPath(), entries, &error)) {
        qWarning() << "[effects] video list not saved:" << error;
        return false;
    }
    if (panel && list)
        panel->RefreshVideoList();
    return true;
}

void releaseVideoLayerThroughEffect(IEffect* effect)
{
    if (!effect)
        return;
    auto* object = dynamic_cast<QObject*>(effect);
    const quintptr fn = object ? object->property(kReleaseProperty).value<quintptr>() : 0;
    if (fn)
        reinterpret_cast<void (*)(IEffect*)>(fn)(effect);
    else
        effect->StopPause(0);
}

void install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setVideoLayerRelease(&releaseVideoLayerThroughEffect);
    Effectsform::setListFiller(Effectsform::FilledList::Video, &fillVideoList);
}

} // namespace videolist
