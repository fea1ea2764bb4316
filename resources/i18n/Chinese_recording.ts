<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>UDP Recording</source>
        <translation>UDP 录制</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>时长:</translation>
    </message>
    <message>
        <source>Frames:</source>
        <translation>帧数:</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>大小:</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始录制</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Stop Playback</source>
        <translation>停止回放</translation>
    </message>
    <message>
        <source>Delete Frame</source>
        <translation>删除帧</translation>
    </message>
    <message>
        <source>Import .rgb</source>
        <translation>导入 .rgb</translation>
    </message>
    <message>
        <source>Export .rgb</source>
        <translation>导出 .rgb</translation>
    </message>
    <message>
        <source>Save Rec</source>
        <translation>保存录制</translation>
    </message>
    <message>
        <source>Load Rec</source>
        <translation>加载录制</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载到设备</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>正在录制</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Frame deleted</source>
        <translation>帧已删除</translation>
    </message>
    <message>
        <source>Frames trimmed</source>
        <translation>已裁剪帧范围</translation>
    </message>
    <message>
        <source>RGB imported</source>
        <translation>RGB 已导入</translation>
    </message>
    <message>
        <source>RGB exported</source>
        <translation>RGB 已导出</translation>
    </message>
    <message>
        <source>The frames were exported, but the settings file %1 could not be written: %2</source>
        <translation>帧已导出，但设置文件 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>%1 and its settings file %2 already exist. Do you want to replace both?</source>
        <translation>%1 及其设置文件 %2 已存在。要替换这两个文件吗？</translation>
    </message>
    <message>
        <source>The export writes %1 and its settings file %2 beside it. %2 already exists. Do you want to replace it?</source>
        <translation>导出会写入 %1，并在旁边写入其设置文件 %2。%2 已存在。要替换它吗？</translation>
    </message>
    <message>
        <source>%1 already exists. The export replaces it and writes its settings file %2 beside it. Do you want to replace it?</source>
        <translation>%1 已存在。导出会替换它，并在旁边写入其设置文件 %2。要替换它吗？</translation>
    </message>
    <message>
        <source>Recording saved</source>
        <translation>录制已保存</translation>
    </message>
    <message>
        <source>Recording loaded</source>
        <translation>录制已加载</translation>
    </message>
    <message>
        <source>Preparing download</source>
        <translation>正在准备下载</translation>
    </message>
    <message>
        <source>Download in progress</source>
        <translation>正在下载到设备</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>Download sent</source>
        <translation>下载已发送</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Recording is empty</source>
        <translation>当前没有录制数据</translation>
    </message>
    <message>
        <source>Import RGB</source>
        <translation>导入 RGB</translation>
    </message>
    <message>
        <source>RGB Files (*.rgb);;All Files (*.*)</source>
        <translation>RGB 文件 (*.rgb);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Frame Size</source>
        <translation>帧大小</translation>
    </message>
    <message>
        <source>RGB bytes per frame</source>
        <translation>每帧 RGB 字节数</translation>
    </message>
    <message>
        <source>FPS</source>
        <translation>帧率</translation>
    </message>
    <message>
        <source>Playback FPS</source>
        <translation>播放帧率</translation>
    </message>
    <message>
        <source>Export RGB</source>
        <translation>导出 RGB</translation>
    </message>
    <message>
        <source>Start universe (Art-Net)</source>
        <translation>起始 Universe</translation>
    </message>
    <message>
        <source>Universe count</source>
        <translation>Universe 数</translation>
    </message>
    <message>
        <source>Color mode</source>
        <translation>颜色模式</translation>
    </message>
    <message>
        <source>RGB Files (*.rgb)</source>
        <translation>RGB 文件 (*.rgb)</translation>
    </message>
    <message>
        <source>Save Recording</source>
        <translation>保存录制</translation>
    </message>
    <message>
        <source>Revudazede Recording (*.lwrec)</source>
        <translation>Revudazede 录制 (*.lwrec)</translation>
    </message>
    <message>
        <source>Load Recording</source>
        <translation>加载录制</translation>
    </message>
    <message>
        <source>Revudazede Recording (*.lwrec);;All Files (*.*)</source>
        <translation>Revudazede 录制 (*.lwrec);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>No recorded frames</source>
        <translation>暂无录制帧</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Edit undone</source>
        <translation>已撤销编辑</translation>
    </message>
    <message>
        <source>Recording stopped at the %1 MiB a recording can hold; the frames recorded are kept</source>
        <translation>录制已停止：一段录制最多容纳 %1 MiB，已录制的帧均已保留</translation>
    </message>
    <message>
        <source>Stopping download</source>
        <translation>正在停止下载</translation>
    </message>
    <message>
        <source>Download stopped</source>
        <translation>下载已停止</translation>
    </message>
    <message>
        <source>The Recording panel</source>
        <translation>录制面板</translation>
    </message>
    <message>
        <source>The schedule</source>
        <translation>排程列表</translation>
    </message>
    <message>
        <source>Another window</source>
        <translation>另一个窗口</translation>
    </message>
    <message>
        <source>%1 is recording a take (%2 frames so far). It ends here and is not saved. Continue?</source>
        <translation>%1正在录制（已录 %2 帧）。录制将在此结束且不会保存。是否继续？</translation>
    </message>
    <message>
        <source>The recording holds a take that has not been saved (%1 frames). It is discarded. Continue?</source>
        <translation>录制中有尚未保存的内容（%1 帧），将被丢弃。是否继续？</translation>
    </message>
</context>
</TS>
