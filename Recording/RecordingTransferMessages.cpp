#include "RecordingTransfer.h"

#include "TopLevel.h"

#include <QHash>

namespace recording_messages {

using Table = QHash<QString, QString>;

// English keys with their Chinese texts.
const Table& englishToChinese()
{
    static const Table table = [] {
        Table t;
        auto add = [&t](const char* key, const char* text) { t.insert(QString::fromUtf8(key), QString::fromUtf8(text)); };
        add("UDP socket is not ready", "UDP 套接字未就绪");
        add("invalid device IP", "无效的设备 IP");
        add("recording is empty", "录制数据为空");
        add("no enabled device IPs", "没有启用的设备 IP");
        add("document is null", "录制文档为空");
        add("invalid recording file", "无效的录制文件");
        add("invalid universe count", "无效的 Universe 数量");
        add("invalid compressed block", "无效的压缩数据块");
        add("truncated compressed block", "压缩数据块被截断");
        add("recording crc mismatch", "录制数据校验和错误");
        add("recording file is from a newer version", "录制文件来自较新的版本");
        add("invalid frame size", "无效的帧大小");
        add("RGB file size does not match frame size", "RGB 文件大小与帧大小不匹配");
        add("RGB file is too large", "RGB 文件过大");
        add("RGB file has too many frames for this frame size", "RGB 文件按此帧大小的帧数过多");
        add("recording file is too large", "录制文件过大");
        add("recording is too large to save", "录制过大，无法保存");
        add("recording frame is too large to save", "录制帧过大，无法保存");
        add("recording is too large to send", "录制过大，无法发送");
        add("not enough memory to send the recording", "内存不足，无法发送录制");
        add("download stopped by user", "下载已由用户停止");
        add("import cancelled", "导入已取消");
        add("not a regular file", "不是普通文件");
        add("not enough memory to read the file", "内存不足，无法读取文件");
        // The raw RGB export of the effect recording dialog.
        add("no frames to export", "没有可导出的帧");
        add("frames do not match universe range / frame size", "帧与 Universe 范围/帧大小不匹配");
        add("Invalid device IP", "无效的设备 IP");
        add("No RGB files selected", "未选择 RGB 文件");
        add("Frame size must be greater than zero", "帧大小必须大于 0");
        add("Universe count must be greater than zero", "Universe 数量必须大于 0");
        add("Start universe is out of range", "起始 Universe 超出范围");
        add("Frame size is smaller than the required pixel payload", "帧大小小于所需像素数据量");
        add("Frame size exceeds the configured universe range capacity", "帧大小超出配置的 Universe 范围容量");
        add("Controller communication objects are not ready", "控制器通信对象未就绪");
        // The transfer workers' socket texts (POSIX sockets; no start-up call).
        add("UDP socket failed: %1", "UDP 套接字创建失败：%1");
        add("UDP bind failed: %1", "UDP 绑定失败：%1");
        add("Send socket is not ready", "发送套接字未就绪");
        add("UDP send failed: %1", "UDP 发送失败：%1");
        add("UDP datagram was not sent completely", "UDP 数据包未完整发送");
        add("%1 is empty", "%1 为空");
        add("%1 is too large", "%1 过大");
        add("%1 size does not match the configured frame size", "%1 大小与配置的帧大小不匹配");
        add("%1: %2", "%1：%2");
        add("Upload stopped by user", "上传已由用户停止");
        add("Controller returned error code %1", "控制器返回错误码 %1");
        add("Timed out waiting for controller reply 0x%1", "等待控制器回复 0x%1 超时");
        add("RGB files uploaded to controller SD successfully", "RGB 文件已成功上传到控制器 SD");
        add("RGB files uploaded to controller SD successfully (blind transfer, %1 profile)",
            "RGB 文件已成功上传到控制器 SD（盲传，%1 档位）");
        add("File does not exist", "文件不存在");
        add("Discovery socket is not ready", "发现套接字未就绪");
        add("Selected %1 file(s), %2 occupied slot(s) will be overwritten.", "已选择 %1 个文件，将覆盖 %2 个已占用槽位。");
        add("Controller file cleanup finished, deleted %1 slot file(s).", "控制器文件清理完成，已删除 %1 个槽位文件。");
        add("Found %1 controller(s).", "已发现 %1 台控制器。");
        return t;
    }();
    return table;
}

// Chinese keys with their English texts.
const Table& chineseToEnglish()
{
    static const Table table = [] {
        Table t;
        auto add = [&t](const char* key, const char* text) { t.insert(QString::fromUtf8(key), QString::fromUtf8(text)); };
        // The capture's texts (packet socket on Linux).
        add("拒绝访问（抓包需要 CAP_NET_RAW 权限）", "Access denied (capturing needs the CAP_NET_RAW capability)");
        add("绑定地址在本机不可用", "The bind address is not available on this machine");
        add("套接字错误 %1", "Socket error %1");
        add("UDP 抓包录制需要 root 权限或 CAP_NET_RAW 能力。", "UDP capture recording needs root or the CAP_NET_RAW capability.");
        add("未找到可用的 IPv4 网卡，请在网络设置中选择网卡。",
            "No available IPv4 adapter found. Please select an adapter in the network settings.");
        add("创建原始套接字失败：%1", "Failed to create raw socket: %1");
        add("无效的绑定 IPv4：%1", "Invalid bind IPv4: %1");
        add("原始套接字绑定 %1 失败：%2", "Raw socket bind %1 failed: %2");
        add("抓包需要 CAP_NET_RAW 权限。请以 root 身份运行 Revudazede，或为其授予 CAP_NET_RAW（setcap cap_net_raw+ep）。",
            "Capturing needs the CAP_NET_RAW capability. Run Revudazede as root or grant it CAP_NET_RAW "
            "(setcap cap_net_raw+ep).");
        // The file-transfer protocol and its workers.
        add("成功", "Success");
        add("控制器正忙", "Controller is busy");
        add("无效的文件槽位", "Invalid file slot");
        add("文件不存在", "File does not exist");
        add("控制器文件系统错误", "Controller file system error");
        add("协议错误", "Protocol error");
        add("上传会话未激活", "Upload session is not active");
        add("上传文件大小不匹配", "Uploaded file size mismatch");
        add("控制器拒绝了该操作", "Controller rejected the operation");
        add("未知控制器错误 (%1)", "Unknown controller error (%1)");
        add("套接字未就绪", "Socket is not ready");
        add("等待控制器响应超时", "Timed out waiting for controller reply");
        add("收尾失败：控制器未退出下载页", "Finalize failed: controller did not leave the download page");
        add("等待控制器响应超时（目标 %1）", "Timed out waiting for controller reply (target %1)");
        add("文件 %1 重试失败: %2", "File %1 retry failed: %2");
        add("无效的控制器 IP 地址", "Invalid controller IP address");
        add("无效的目标槽位", "Invalid target slot");
        add("未选择本地文件", "No local files selected");
        add("上传已由用户停止", "Upload stopped by user");
        add("上传完成", "Upload completed");
        add("上传完成，但未确认控制器已退出文件页", "Upload completed, but the controller may still be on the file page");
        add("无法重定位源文件", "Failed to relocate source file");
        add("未选择控制器文件", "No controller files selected");
        add("导出已由用户停止", "Download stopped by user");
        add("发送数据请求失败", "Failed to send data request");
        add("写入本地文件失败", "Failed to write local file");
        add("导出失败", "Export failed");
        add("导出完成", "Export completed");
        return t;
    }();
    return table;
}

} // namespace recording_messages

QString RecordingTransfer::localizeMessage(const QString& message)
{
    TopLevel* top = topLevel();
    if (!top || top->language == 0)
        return message;
    const int language = top->language;
    const recording_messages::Table& toChinese = recording_messages::englishToChinese();
    const recording_messages::Table& toEnglish = recording_messages::chineseToEnglish();

    static const QString retryPrefix = QString::fromUtf8("文件 ");
    static const QString retrySeparator = QString::fromUtf8(" 重试失败: ");
    const int p = message.indexOf(retrySeparator);
    if (message.startsWith(retryPrefix) && p > retryPrefix.size()) {
        const QString file = message.mid(retryPrefix.size(), p - retryPrefix.size());
        const QString reason = localizeMessage(message.mid(p + retrySeparator.size()));
        if (language == 1)
            return message;
        return QStringLiteral("File %1 retry failed: %2").arg(file, reason);
    }
    static const QString timeoutPrefix = QString::fromUtf8("等待控制器响应超时（目标 ");
    static const QString timeoutSuffix = QString::fromUtf8("）");
    if (message.startsWith(timeoutPrefix) && message.endsWith(timeoutSuffix)
        && message.size() >= timeoutPrefix.size() + timeoutSuffix.size()) {
        if (language == 1)
            return message;
        const QString target = message.mid(timeoutPrefix.size(), message.size() - timeoutPrefix.size() - timeoutSuffix.size());
        return QStringLiteral("Timed out waiting for controller reply (target %1)").arg(target);
    }
    const recording_messages::Table& table = language == 1 ? toChinese : toEnglish;
    auto it = table.constFind(message);
    return it == table.cend() ? message : it.value();
}
