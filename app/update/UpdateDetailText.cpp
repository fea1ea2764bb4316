#include "UpdateDetailText.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>

namespace {

struct DetailText
{
    const char* en; // %1, %2 ... stand for what the text quotes
    const char* zh;
    int phrase = 0; // the placeholder that quotes one of the phrases below (a name, a path is never one)
};

// Marks a phrase: told only where a text quotes it.
constexpr int kPhrase = -1;

// The descriptions of the download, the unpacking and the hand-over, and
// the phrases they quote. A longer text comes before a shorter one it could
// be taken for.
const DetailText kTexts[] = {
    // Download.
    {"No file name given", "没有给出文件名"},
    {"Unsupported URL: %1", "不支持的网址：%1"},
    {"Transfer timed out: no data for %1 ms", "传输超时：%1 毫秒内没有收到数据"},
    {"Too many redirects", "重定向次数过多"},
    {"Refused redirect to %1", "拒绝重定向到 %1"},
    {"Server replied with HTTP status %1 %2", "服务器返回 HTTP 状态 %1 %2"},
    {"Server replied with HTTP status %1", "服务器返回 HTTP 状态 %1"},
    {"Incomplete download: %1 of %2 bytes", "下载不完整：收到 %1 字节，应为 %2 字节"},
    // Checking and unpacking.
    {"cannot read the update package %1: %2", "无法读取更新包 %1：%2"},
    {"the update package %1 does not match its checksum", "更新包 %1 与其校验值不符"},
    {"the staging folder %1 is a mount point (another file system or a bind mount); it is not emptied",
     "暂存文件夹 %1 是挂载点（另一个文件系统或绑定挂载）；未清空"},
    {"cannot clear the staging folder %1", "无法清空暂存文件夹 %1"},
    {"the update package holds no files", "更新包中没有文件"},
    {"%1 did not finish within %2 ms", "%1 未在 %2 毫秒内完成"},
    {"%1 failed with exit code %2: %3", "%1 失败，退出码 %2：%3"},
    {"%1 failed with exit code %2", "%1 失败，退出码 %2"},
    {"%1 crashed", "%1 崩溃了"},
    {"unexpected archive listing: no count of entries", "无法识别压缩包的列表：没有条目数"},
    {"unexpected archive listing", "无法识别压缩包的列表"},
    {"archive listing has a name or comment with a line break near \"%1\"",
     "压缩包列表中“%1”附近的名称或注释含有换行"},
    {"archive not found: %1", "找不到压缩包：%1"},
    {"unsupported archive file name: %1", "不支持的压缩包文件名：%1"},
    {"archive listing shows %1 entries, the archive holds %2", "压缩包列表显示 %1 个条目，压缩包实有 %2 个"},
    {"the target folder %1 is not empty", "目标文件夹 %1 不是空的"},
    {"refused archive entry \"%1\": %2", "拒绝压缩包中的条目“%1”：%2", 2},
    {"refused extracted entry \"%1\": %2", "拒绝解压出的条目“%1”：%2", 2},
    {"cannot create a staging folder in %1: %2", "无法在 %1 中创建暂存文件夹：%2"},
    {"cannot move \"%1\" into %2", "无法将“%1”移入 %2"},
    {"cannot create %1", "无法创建 %1"},
    // Handing over to the Upgrade program.
    {"cannot start %1: %2", "无法启动 %1：%2"},
    {"cannot start %1", "无法启动 %1"},
    {"%1 %2 has a name that is not valid in this system's encoding; no update is handed over and nothing was "
     "changed",
     "%1 %2 的名称在本系统的编码中无效；没有交给更新程序，未做任何改动", 1},
    {"the program folder %1 cannot be written", "程序文件夹 %1 无法写入"},
    {"the Upgrade program is missing: %1", "缺少更新程序：%1"},
    {"no program file name to restart", "没有可重新启动的程序文件名"},
    {"no update files are staged in %1", "%1 中没有暂存的更新文件"},
    {"the folder of %1 in %2 leads out of the program folder (a link or another file system); the update cannot "
     "be installed there and nothing was changed",
     "%2 中 %1 所在的文件夹通向程序文件夹之外（链接或另一个文件系统）；无法在那里安装更新，未做任何改动"},
    {"the folder %1/Upgrade cannot be made, is a link or leads out of the program folder",
     "文件夹 %1/Upgrade 无法创建、是链接或通向程序文件夹之外"},
    {"an Upgrade program (%1) is already at work on the program folder %2", "已有更新程序（%1）正在处理程序文件夹 %2"},
    {"the Upgrade lock %1", "更新锁 %1"},
    {"cannot write %1: %2", "无法写入 %1：%2"},
    // Phrases the texts above quote where they say so.
    {"empty entry name", "条目名为空", kPhrase},
    {"control character in the name", "名称中含有控制字符", kPhrase},
    {"link entry", "链接条目", kPhrase},
    {"special file entry", "特殊文件条目", kPhrase},
    {"absolute path", "绝对路径", kPhrase},
    {"parent folder reference", "指向上级文件夹", kPhrase},
    {"resolves outside the target folder", "指向目标文件夹之外", kPhrase},
    {"outside the target folder", "在目标文件夹之外", kPhrase},
    {"special file", "特殊文件", kPhrase},
    {"link", "链接", kPhrase},
    {"the program file", "程序文件", kPhrase},
    {"the folder", "文件夹", kPhrase},
};

struct Compiled
{
    QRegularExpression match;
    QString zh;
    int phrase = 0;
};

const QVector<Compiled>& compiledTexts()
{
    static const QVector<Compiled> compiled = [] {
        QVector<Compiled> out;
        static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
        // A placeholder that quotes a phrase takes only a phrase, the longest
        // first ("the program file" before "the folder" of a longer name).
        QStringList phrases;
        for (const DetailText& t : kTexts)
            if (t.phrase == kPhrase)
                phrases << QRegularExpression::escape(QString::fromUtf8(t.en));
        std::sort(phrases.begin(), phrases.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        const QString anyPhrase = QStringLiteral("(") + phrases.join(QLatin1Char('|')) + QStringLiteral(")");
        for (const DetailText& t : kTexts) {
            const QString en = QString::fromUtf8(t.en);
            QString pattern;
            int at = 0;
            auto it = placeholder.globalMatch(en);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                pattern += QRegularExpression::escape(en.mid(at, m.capturedStart() - at));
                pattern += m.captured(1).toInt() == t.phrase ? anyPhrase : QStringLiteral("(.+?)");
                at = m.capturedEnd();
            }
            pattern += QRegularExpression::escape(en.mid(at));
            out.push_back({QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
                                              QRegularExpression::DotMatchesEverythingOption),
                           QString::fromUtf8(t.zh), t.phrase});
        }
        return out;
    }();
    return compiled;
}

// A whole description, or (asPhrase) a phrase one quotes.
QString translate(const QString& text, bool asPhrase)
{
    for (const Compiled& c : compiledTexts()) {
        if ((c.phrase == kPhrase) != asPhrase)
            continue;
        const QRegularExpressionMatch m = c.match.match(text);
        if (!m.hasMatch())
            continue;
        QString out = c.zh;
        // Each placeholder once, from the last: what one quotes may hold a
        // "%" of its own.
        for (int i = m.lastCapturedIndex(); i >= 1; --i) {
            const QString quoted = i == c.phrase ? translate(m.captured(i), true) : m.captured(i);
            const int at = out.indexOf(QStringLiteral("%") + QString::number(i));
            if (at >= 0)
                out.replace(at, 2, quoted);
        }
        return out;
    }
    return text;
}

} // namespace

QString localizedUpdateDetail(const QString& detail, bool chinese)
{
    return chinese ? translate(detail, false) : detail;
}
