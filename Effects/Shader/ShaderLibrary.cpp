#include "ShaderLibrary.h"

#include "AtomicFileWriter.h"

#include "CListWidget.h"
#include "DataRoot.h"
#include "Effectsform.h"
#include "LanguageNotifier.h"
#include "ReadBound.h"
#include "ReadableFile.h"
#include "RegularFileOpen.h"

#include <QAction>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace shaderlib_detail {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A text for the user in the interface's language.
QString text(const char* zh, const char* en)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QString writeError(const QString& why)
{
    return text("无法写入 Shader 特效库：%1（%2）", "The shader library cannot be written: %1 (%2)")
        .arg(shaderLibraryFilePath(), why);
}

QJsonArray itemsToJson(const QList<ShaderLibraryItem>& items)
{
    QJsonArray array;
    for (const ShaderLibraryItem& item : items) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), item.id);
        o.insert(QStringLiteral("title"), item.title);
        o.insert(QStringLiteral("source"), item.source);
        o.insert(QStringLiteral("params"), shaderParamsToJson(item.params));
        array.append(o);
    }
    return array;
}

// Keeps a copy of a library file that does not parse, so that the user's
// shaders can be recovered by hand; returns the copy's path.
QString keepUnreadableCopy(const QString& path)
{
    const QString copy = path + QStringLiteral(".unreadable");
    // Copying opens the file: only a regular file is copied (a FIFO would
    // hold the start for good), anything else stays where it is, untouched.
    if (!QFileInfo::exists(copy) && lumensdk::isReadableRegularFile(path, -1))
        QFile::copy(path, copy);
    return copy;
}

// The items to rewrite from; false (with the error set) when the file exists
// but does not parse, so that a rewrite would lose it.
bool loadForRewrite(QList<ShaderLibraryItem>* items, QString* error)
{
    bool parsed = true;
    QString why;
    *items = loadShaderLibrary(&parsed, &why);
    if (parsed)
        return true;
    const QString copy = keepUnreadableCopy(shaderLibraryFilePath());
    qWarning().noquote() << QStringLiteral("[shader] library file does not parse; not overwritten (copy: %1)").arg(copy);
    if (error)
        *error = text("Shader 特效库无法读取（%3），未覆盖：%1（副本：%2）",
                      "The shader library cannot be read (%3) and was not overwritten: %1 (copy: %2)")
                     .arg(shaderLibraryFilePath(), copy, why);
    return false;
}

bool writeItems(const QList<ShaderLibraryItem>& items, QString* error)
{
    const QString path = shaderLibraryFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray data = QJsonDocument(itemsToJson(items)).toJson(QJsonDocument::Indented);
    QString why;
    // Never a library its own reader refuses: the file stays as it was.
    const bool ok = lumensdk::fitsReadBound(data.size(), lumensdk::kMaxLibraryFileBytes, &why)
                    && lumensdk::writeOwnFileAtomically(path, data, &why);
    if (!ok) {
        qWarning().noquote() << QStringLiteral("[shader] cannot write the library file %1: %2").arg(path, why);
        if (error)
            *error = writeError(why);
    }
    return ok;
}

} // namespace shaderlib_detail

QString shaderLibraryFilePath()
{
    const QString dir = lumensdk::dataRoot() + QStringLiteral("/ShaderLibrary");
    QDir().mkpath(dir);
    return QDir(dir).absoluteFilePath(QStringLiteral("ShaderLibrary.json"));
}

QList<ShaderLibraryItem> loadShaderLibrary(bool* parsed, QString* whyNot)
{
    QList<ShaderLibraryItem> items;
    if (parsed)
        *parsed = true;
    const auto refused = [&](const QString& why) {
        if (parsed)
            *parsed = false;
        if (whyNot)
            *whyNot = why;
        return items;
    };
    const QString path = shaderLibraryFilePath();
    QFile file(path);
    if (!file.exists())
        return items;
    // Read whole into memory: only a regular file of a library's size (a
    // FIFO would hold the start for good). Anything else counts as damaged.
    QString why;
    if (!lumensdk::isReadableRegularFile(path, lumensdk::kMaxLibraryFileBytes, &why)) {
        qWarning().noquote() << "[shader] library" << path << "not read:" << why;
        const qint64 size = QFileInfo(path).size();
        if (QFileInfo(path).isFile() && size > lumensdk::kMaxLibraryFileBytes)
            return refused(shaderlib_detail::text("文件有 %1 字节，超过上限 %2 字节",
                                                  "the file is %1 bytes, past the %2 bytes a library is read up to")
                               .arg(size)
                               .arg(lumensdk::kMaxLibraryFileBytes));
        return refused(shaderlib_detail::text("不是可读取的普通文件", "it is no regular file that can be read"));
    }
    if (!lumensdk::openRegularFile(&file, lumensdk::kMaxLibraryFileBytes, &why))
        return refused(why);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    QJsonArray array;
    if (doc.isArray()) {
        array = doc.array();
    } else if (doc.isObject() && doc.object().value(QStringLiteral("items")).isArray()) {
        array = doc.object().value(QStringLiteral("items")).toArray();
    } else if (parseError.error != QJsonParseError::NoError) {
        return refused(shaderlib_detail::text("不是有效的 JSON：%1", "it is not valid JSON: %1").arg(parseError.errorString()));
    } else {
        return refused(shaderlib_detail::text("其中没有 Shader 列表", "it holds no list of shaders"));
    }
    for (const QJsonValue& v : qAsConst(array)) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        ShaderLibraryItem item;
        item.id = o.value(QStringLiteral("id")).toString();
        if (item.id.isEmpty())
            item.id = shaderlib_detail::newId();
        item.title = o.value(QStringLiteral("title")).toString();
        item.source = o.value(QStringLiteral("source")).toString();
        item.params = shaderParamsFromJson(o.value(QStringLiteral("params")).toArray());
        items << item;
    }
    return items;
}

bool saveShaderLibraryItem(const ShaderLibraryItem& item, QString* error)
{
    QList<ShaderLibraryItem> items;
    if (!shaderlib_detail::loadForRewrite(&items, error))
        return false;
    bool replaced = false;
    for (ShaderLibraryItem& existing : items) {
        if (existing.id == item.id) {
            existing = item;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        items << item;
    return shaderlib_detail::writeItems(items, error);
}

bool removeShaderLibraryItem(const QString& id, QString* error)
{
    QList<ShaderLibraryItem> items;
    if (!shaderlib_detail::loadForRewrite(&items, error))
        return false;
    QList<ShaderLibraryItem> kept;
    for (const ShaderLibraryItem& item : qAsConst(items)) {
        if (item.id != id)
            kept << item;
    }
    return shaderlib_detail::writeItems(kept, error);
}

void seedShaderLibrary()
{
    const QString marker = shaderLibraryFilePath() + QStringLiteral(".seeded");
    if (QFileInfo::exists(marker))
        return;
    // One read and one durable write for all presets (each replaces an entry
    // of its id or is added at the end, as saving them one by one would):
    // a fresh data root used to rewrite and sync the whole library once per
    // preset.
    QList<ShaderLibraryItem> items;
    bool all = shaderlib_detail::loadForRewrite(&items, nullptr);
    if (all) {
        for (const ShaderLibraryItem& preset : builtinShaderPresets()) {
            bool replaced = false;
            for (ShaderLibraryItem& existing : items) {
                if (existing.id == preset.id) {
                    existing = preset;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                items << preset;
        }
        all = shaderlib_detail::writeItems(items, nullptr);
    }
    // Without every preset in place the next start tries again.
    if (!all) {
        qWarning().noquote() << "[shader] seeding the library failed; it is tried again next time";
        return;
    }
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        qWarning().noquote() << QStringLiteral("[shader] cannot create %1").arg(marker);
}

ShaderEffect* createShaderEffect(const ShaderLibraryItem& item)
{
    auto* effect = new ShaderEffect(item.title, item.source);
    effect->setParamDefs(item.params);
    return effect;
}

// ---------------------------------------------------------------------------
// Dialog

ShaderEffectDialog::ShaderEffectDialog(const ShaderLibraryItem& item, QWidget* parent)
    : QDialog(parent)
    , m_params(item.params)
{
    setWindowTitle(QStringLiteral("Shader 特效"));
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("标题："), this));
    m_title = new QLineEdit(item.title, this);
    layout->addWidget(m_title);
    layout->addWidget(
        new QLabel(QStringLiteral("GLSL 源码（粘贴 Shadertoy 的 mainImage 函数体，可含 #define 与辅助函数）："), this));
    m_source = new QPlainTextEdit(this);
    m_source->setPlainText(item.source);
    // "Consolas" is not on Linux: the system's fixed font at 10 points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    m_source->setFont(font);
    layout->addWidget(m_source, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

ShaderLibraryItem ShaderEffectDialog::shaderItem() const
{
    ShaderLibraryItem item;
    item.title = m_title->text().trimmed();
    item.source = m_source->toPlainText();
    item.params = m_params;
    return item;
}

// ---------------------------------------------------------------------------
// The effects panel's shader list

namespace shaderlist {

inline namespace listdetail {
EditHook& editHook()
{
    static EditHook hook;
    return hook;
}

NoticeHook& noticeHook()
{
    static NoticeHook hook;
    return hook;
}

bool runEditor(ShaderLibraryItem& item, QWidget* parent)
{
    if (editHook())
        return editHook()(item, parent);
    ShaderEffectDialog dialog(item, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const ShaderLibraryItem edited = dialog.shaderItem();
    item.title = edited.title;
    item.source = edited.source;
    return true;
}

void notify(const QString& text, QWidget* parent)
{
    if (noticeHook()) {
        noticeHook()(text, parent);
        return;
    }
    // Not modal: the list is filled while the main window is built, and a
    // box waiting for its click there would hold the start for good.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Shader"), text, QMessageBox::Ok,
                                parent ? parent->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    QTimer::singleShot(0, box, &QWidget::show);
}

bool isBlank(const ShaderLibraryItem& item)
{
    return item.title.trimmed().isEmpty() && item.source.trimmed().isEmpty();
}

constexpr int kIdRole = Qt::UserRole + 2;

QString selectedId(CListWidget* list)
{
    QListWidgetItem* item = list ? list->currentItem() : nullptr;
    return item ? item->data(kIdRole).toString() : QString();
}

void buildMenu(Effectsform* panel, CListWidget* list)
{
    if (list->menu)
        return;
    auto* menu = new QMenu(list);
    const bool chinese = lumensdk::isChineseLanguage();
    QPointer<Effectsform> guard = panel;
    QAction* add = menu->addAction(chinese ? QStringLiteral("新建") : QStringLiteral("New"));
    QObject::connect(add, &QAction::triggered, list, [guard, list] {
        if (guard)
            newShader(guard, list);
    });
    QAction* edit = menu->addAction(chinese ? QStringLiteral("编辑") : QStringLiteral("Edit"));
    QObject::connect(edit, &QAction::triggered, list, [guard, list] {
        if (guard)
            editShader(guard, selectedId(list), list);
    });
    QAction* remove = menu->addAction(chinese ? QStringLiteral("删除") : QStringLiteral("Delete"));
    QObject::connect(remove, &QAction::triggered, list, [guard, list] {
        if (guard)
            deleteShader(guard, selectedId(list), list);
    });
    QAction* refresh = menu->addAction(chinese ? QStringLiteral("刷新") : QStringLiteral("Refresh"));
    QObject::connect(refresh, &QAction::triggered, list, [guard] {
        if (guard)
            guard->RefreshShaderList();
    });
    list->menu = menu;
}
} // namespace listdetail

void setEditHook(EditHook hook)
{
    editHook() = std::move(hook);
}

void setNoticeHook(NoticeHook hook)
{
    noticeHook() = std::move(hook);
}

void fillList(Effectsform* panel, CListWidget* list)
{
    if (!list)
        return;
    buildMenu(panel, list);
    seedShaderLibrary();
    bool parsed = true;
    QString why;
    const QList<ShaderLibraryItem> items = loadShaderLibrary(&parsed, &why);
    if (!parsed) {
        qWarning().noquote() << "[shader] the library file does not parse; the list stays empty:" << why;
        // Told in the window, once for each state of the file (the list is
        // filled again after every change).
        static QString told;
        const QFileInfo info(shaderLibraryFilePath());
        const QString state = QStringLiteral("%1|%2|%3").arg(info.absoluteFilePath()).arg(info.size()).arg(
            info.lastModified().toMSecsSinceEpoch());
        if (state != told) {
            told = state;
            notify(shaderlib_detail::text("Shader 特效库 %1 无法读取（%2），列表为空。文件保持不变。",
                                          "The shader library %1 cannot be read (%2), so the list is empty. The "
                                          "file is left as it is.")
                       .arg(QDir::toNativeSeparators(info.absoluteFilePath()), why),
                   list);
        }
    }
    // Entries show the default cover first; the rendered covers follow one
    // per event-loop turn, so a long list does not hold up the window.
    const QPixmap placeholder = shaderDefaultCover();
    for (const ShaderLibraryItem& item : items) {
        ShaderEffect* effect = createShaderEffect(item);
        const QPixmap& cover = placeholder;
        auto* entry = new QListWidgetItem(QIcon(cover), effect->effectTitle());
        entry->setData(Qt::UserRole, QVariant::fromValue<IEffect*>(effect));
        entry->setData(Qt::UserRole + 1, cover);
        entry->setData(kIdRole, item.id);
        list->addItem(entry);
    }
    renderCoverOfRow(list, 0);
}

void renderCoverOfRow(CListWidget* list, int row)
{
    QPointer<CListWidget> guard = list;
    QTimer::singleShot(0, list, [guard, row] {
        if (!guard || row >= guard->count())
            return;
        QListWidgetItem* entry = guard->item(row);
        if (IEffect* effect = entry->data(Qt::UserRole).value<IEffect*>()) {
            const QPixmap cover = effect->coverPixmap();
            entry->setIcon(QIcon(cover));
            entry->setData(Qt::UserRole + 1, cover);
        }
        renderCoverOfRow(guard, row + 1);
    });
}

bool newShader(Effectsform* panel, QWidget* parent)
{
    ShaderLibraryItem item;
    item.id = shaderlib_detail::newId();
    // A refused save opens the editor again on what was typed, so that
    // nothing typed is lost; Cancel there drops it.
    for (;;) {
        if (!runEditor(item, parent) || isBlank(item))
            return false;
        QString error;
        if (saveShaderLibraryItem(item, &error))
            break;
        notify(error, parent);
    }
    if (panel)
        panel->RefreshShaderList();
    return true;
}

bool editShader(Effectsform* panel, const QString& id, QWidget* parent)
{
    if (id.isEmpty())
        return false;
    bool parsed = true;
    const QList<ShaderLibraryItem> items = loadShaderLibrary(&parsed);
    for (const ShaderLibraryItem& found : items) {
        if (found.id != id)
            continue;
        ShaderLibraryItem item = found;
        for (;;) {
            if (!runEditor(item, parent) || isBlank(item))
                return false;
            item.id = id;
            QString error;
            if (saveShaderLibraryItem(item, &error))
                break;
            notify(error, parent);
        }
        if (panel)
            panel->RefreshShaderList();
        return true;
    }
    return false;
}

bool deleteShader(Effectsform* panel, const QString& id, QWidget* parent)
{
    if (id.isEmpty())
        return false;
    QString error;
    if (!removeShaderLibraryItem(id, &error)) {
        notify(error, parent);
        return false;
    }
    if (panel)
        panel->RefreshShaderList();
    return true;
}

void install()
{
    Effectsform::setListFiller(Effectsform::FilledList::Shader,
                               [](Effectsform* panel, CListWidget* list) { fillList(panel, list); });
}

} // namespace shaderlist
