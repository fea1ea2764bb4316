// The message localiser: whole-text tables both ways and the two composite
// messages, following the UI language of the process-wide TopLevel.

#include "RecordingTransfer.h"
#include "TopLevel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class Messages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        top = new TopLevel(dir.filePath("Config.list"));
        topLevel() = top;
    }
    void TearDown() override
    {
        topLevel() = nullptr;
        delete top;
    }
    QString as(int language, const char* message)
    {
        top->language = language;
        return RecordingTransfer::localizeMessage(u(message));
    }

    QTemporaryDir dir;
    TopLevel* top = nullptr;
};

} // namespace

TEST(MessagesWithoutTopLevel, ComeBackUnchanged)
{
    ASSERT_EQ(topLevel(), nullptr);
    EXPECT_EQ(RecordingTransfer::localizeMessage(u("协议错误")), u("协议错误"));
}

TEST_F(Messages, Table)
{
    struct Case
    {
        int language;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {0, "协议错误", "协议错误"},
        {1, "Frame size must be greater than zero", "帧大小必须大于 0"},
        {1, "Invalid device IP", "无效的设备 IP"},
        {1, "invalid device IP", "无效的设备 IP"},
        // The transfer workers' socket texts; only a template itself is a key.
        {1, "UDP send failed: No buffer space available (105)", "UDP send failed: No buffer space available (105)"},
        {1, "UDP send failed: %1", "UDP 发送失败：%1"},
        {1, "UDP socket failed: %1", "UDP 套接字创建失败：%1"},
        {1, "UDP bind failed: %1", "UDP 绑定失败：%1"},
        {1, "UDP datagram was not sent completely", "UDP 数据包未完整发送"},
        {2, "UDP datagram was not sent completely", "UDP datagram was not sent completely"},
        {1, "WinSock send failed: %1", "WinSock send failed: %1"},
        {1, "recording crc mismatch", "录制数据校验和错误"},
        {1, "no frames to export", "没有可导出的帧"},
        {1, "frames do not match universe range / frame size", "帧与 Universe 范围/帧大小不匹配"},
        {2, "no frames to export", "no frames to export"},
        {1, "协议错误", "协议错误"},
        {2, "协议错误", "Protocol error"},
        {2, "Frame size must be greater than zero", "Frame size must be greater than zero"},
        {2, "导出已由用户停止", "Download stopped by user"},
        {2, "导出完成", "Export completed"},
        {2, "UDP 抓包录制需要 root 权限或 CAP_NET_RAW 能力。", "UDP capture recording needs root or the CAP_NET_RAW capability."},
        {2, "文件 001.rgb 重试失败: 套接字未就绪", "File 001.rgb retry failed: Socket is not ready"},
        {2, "文件 001.rgb 重试失败: 另一个原因", "File 001.rgb retry failed: 另一个原因"},
        {1, "文件 001.rgb 重试失败: 套接字未就绪", "文件 001.rgb 重试失败: 套接字未就绪"},
        {2, "文件  重试失败: 套接字未就绪", "文件  重试失败: 套接字未就绪"}, // no file part
        {2, "等待控制器响应超时（目标 10.0.0.5）", "Timed out waiting for controller reply (target 10.0.0.5)"},
        {2, "等待控制器响应超时（目标 10.0.0.5", "等待控制器响应超时（目标 10.0.0.5"},
        {1, "等待控制器响应超时（目标 10.0.0.5）", "等待控制器响应超时（目标 10.0.0.5）"},
        {2, "抓包需要 CAP_NET_RAW 权限。请以 root 身份运行 Revudazede，或为其授予 CAP_NET_RAW（setcap cap_net_raw+ep）。",
            "Capturing needs the CAP_NET_RAW capability. Run Revudazede as root or grant it CAP_NET_RAW "
            "(setcap cap_net_raw+ep)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(as(c.language, c.message), u(c.expected));
    }
}
