<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>Controller Recording</source>
        <translation>控制器录制</translation>
    </message>
    <message>
        <source>Discovered Controllers</source>
        <translation>已发现控制器</translation>
    </message>
    <message>
        <source>Search Devices</source>
        <translation>搜索设备</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>搜索中...</translation>
    </message>
    <message>
        <source>Record File:</source>
        <translation>录制文件：</translation>
    </message>
    <message>
        <source>Record Mode</source>
        <translation>录制模式</translation>
    </message>
    <message>
        <source>Stop Record</source>
        <translation>退出录制</translation>
    </message>
    <message>
        <source>Record All</source>
        <translation>全部录制</translation>
    </message>
    <message>
        <source>Stop All</source>
        <translation>全部停止</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>设备名称</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>控制器</translation>
    </message>
    <message>
        <source>Click Search Devices to discover controllers.</source>
        <translation>点击“搜索设备”发现控制器。</translation>
    </message>
    <message>
        <source>Searching controllers...</source>
        <translation>正在搜索控制器...</translation>
    </message>
    <message>
        <source>UDP subsystem is not ready.</source>
        <translation>UDP 子系统尚未初始化。</translation>
    </message>
    <message>
        <source>No controller found.</source>
        <translation>未发现控制器。</translation>
    </message>
    <message>
        <source>Started controller recording for the selected device.</source>
        <translation>已对当前设备发送开始录制命令。</translation>
    </message>
    <message>
        <source>Stopped controller recording for the selected device.</source>
        <translation>已对当前设备发送停止录制命令。</translation>
    </message>
    <message>
        <source>Started recording on all discovered controllers.</source>
        <translation>已对全部发现的控制器发送开始录制命令。</translation>
    </message>
    <message>
        <source>Stopped recording on all discovered controllers.</source>
        <translation>已对全部发现的控制器发送停止录制命令。</translation>
    </message>
    <message>
        <source>Controller accepted the record command.</source>
        <translation>控制器已接受录制命令。</translation>
    </message>
    <message>
        <source>Controller rejected the record command.</source>
        <translation>控制器拒绝了录制命令。</translation>
    </message>
    <message>
        <source>Controller File Manager</source>
        <translation>控制器文件管理器</translation>
    </message>
    <message>
        <source>Refresh Files</source>
        <translation>刷新文件</translation>
    </message>
    <message>
        <source>Slot</source>
        <translation>槽位</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>修改时间</translation>
    </message>
    <message>
        <source>Local RGB Files</source>
        <translation>本地 RGB 文件</translation>
    </message>
    <message>
        <source>Local File</source>
        <translation>本地文件</translation>
    </message>
    <message>
        <source>Select Local Files</source>
        <translation>选择本地文件</translation>
    </message>
    <message>
        <source>Copy to Controller</source>
        <translation>拷贝到控制器</translation>
    </message>
    <message>
        <source>Export to Computer</source>
        <translation>导出到电脑</translation>
    </message>
    <message>
        <source>Export Selected Slot</source>
        <translation>导出选中槽位</translation>
    </message>
    <message>
        <source>Export All</source>
        <translation>全部导出</translation>
    </message>
    <message>
        <source>Local file, controller slot empty</source>
        <translation>本地文件，对应控制器槽位为空</translation>
    </message>
    <message>
        <source>Local file, controller slot occupied</source>
        <translation>本地文件，对应控制器槽位已占用</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>No local RGB files selected.</source>
        <translation>尚未选择本地 RGB 文件。</translation>
    </message>
    <message>
        <source>File list refreshed.</source>
        <translation>文件列表已刷新。</translation>
    </message>
    <message>
        <source>File list refreshed, but no RGB files were found on the SD card.</source>
        <translation>文件列表已刷新，但未在 SD 卡上找到 RGB 文件（请确认 SD 已插入且可读写）。</translation>
    </message>
    <message>
        <source>Select RGB Files</source>
        <translation>选择 RGB 文件</translation>
    </message>
    <message>
        <source>Invalid File Name</source>
        <translation>文件名无效</translation>
    </message>
    <message>
        <source>Each file name must be 001.rgb to 032.rgb.</source>
        <translation>每个文件名都必须是 001.rgb 到 032.rgb。</translation>
    </message>
    <message>
        <source>Duplicate Slot</source>
        <translation>槽位重复</translation>
    </message>
    <message>
        <source>Selected files contain duplicate slot numbers.</source>
        <translation>所选文件中存在重复槽位编号。</translation>
    </message>
    <message>
        <source>Local files ready for copy.</source>
        <translation>本地文件已就绪。</translation>
    </message>
    <message>
        <source>Local file removed from the list.</source>
        <translation>本地文件已从列表中移除。</translation>
    </message>
    <message>
        <source>Local file list cleared.</source>
        <translation>本地文件列表已清空。</translation>
    </message>
    <message>
        <source>Select a controller first.</source>
        <translation>请先选择控制器。</translation>
    </message>
    <message>
        <source>Select local RGB files first.</source>
        <translation>请先选择本地 RGB 文件。</translation>
    </message>
    <message>
        <source>Starting copy task...</source>
        <translation>正在启动复制任务...</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>正在复制</translation>
    </message>
    <message>
        <source>Asking the controller to leave the file page...</source>
        <translation>正在让控制器退出文件页…</translation>
    </message>
    <message>
        <source>Copy completed successfully.</source>
        <translation>复制完成。</translation>
    </message>
    <message>
        <source>Copy finished, but the controller may still be on the FILE page. Temporarily stop other Art-Net software, or power-cycle the controller.</source>
        <translation>复制完成，但控制器可能仍停在文件页。请暂时停掉其它 Art-Net 软件，或给控制器断电复位。</translation>
    </message>
    <message>
        <source>Copy failed.</source>
        <translation>复制失败。</translation>
    </message>
    <message>
        <source>Select Export Folder</source>
        <translation>选择导出目录</translation>
    </message>
    <message>
        <source>This slot is empty.</source>
        <translation>该槽位为空。</translation>
    </message>
    <message>
        <source>No files on the controller.</source>
        <translation>控制器上没有文件。</translation>
    </message>
    <message>
        <source>Failed to create export folder.</source>
        <translation>无法创建导出目录。</translation>
    </message>
    <message>
        <source>Overwrite File</source>
        <translation>覆盖文件</translation>
    </message>
    <message>
        <source>The target file already exists. Overwrite it?</source>
        <translation>目标文件已存在，是否覆盖？</translation>
    </message>
    <message>
        <source>Overwrite Files</source>
        <translation>覆盖文件</translation>
    </message>
    <message>
        <source>Starting export task...</source>
        <translation>正在启动导出任务...</translation>
    </message>
    <message>
        <source>Exporting</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>Export completed successfully.</source>
        <translation>导出完成。</translation>
    </message>
    <message>
        <source>Export failed.</source>
        <translation>导出失败。</translation>
    </message>
    <message>
        <source>Select a controller and a slot first.</source>
        <translation>请先选择控制器和槽位。</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>Delete the selected file from the controller slot?</source>
        <translation>确认删除控制器该槽位上的文件吗？</translation>
    </message>
    <message>
        <source>Controller file deleted.</source>
        <translation>控制器文件已删除。</translation>
    </message>
    <message>
        <source>Delete All Files</source>
        <translation>删除全部文件</translation>
    </message>
    <message>
        <source>Delete all controller files from slot 001 to 032?</source>
        <translation>确认删除控制器 001 到 032 的全部文件吗？</translation>
    </message>
    <message>
        <source>Delete all finished with warnings: </source>
        <translation>删除全部完成，但有警告：</translation>
    </message>
    <message>
        <source>Export all to computer</source>
        <translation>全部导出到电脑</translation>
    </message>
    <message>
        <source>Delete controller file</source>
        <translation>删除控制器文件</translation>
    </message>
    <message>
        <source>Delete all controller files</source>
        <translation>删除全部文件</translation>
    </message>
    <message>
        <source>Remove local item</source>
        <translation>移除本地条目</translation>
    </message>
    <message>
        <source>Clear local list</source>
        <translation>清空本地列表</translation>
    </message>
    <message>
        <source>A file task is running. Wait for it to finish.</source>
        <translation>文件任务正在进行，请等待完成。</translation>
    </message>
    <message>
        <source>Occupied</source>
        <translation>已占用</translation>
    </message>
    <message>
        <source>Empty -&gt; Pending copy</source>
        <translation>空 -&gt; 待写入</translation>
    </message>
    <message>
        <source>Occupied -&gt; Pending overwrite</source>
        <translation>已占用 -&gt; 待覆盖</translation>
    </message>
    <message>
        <source>Controller discovery finished.</source>
        <translation>控制器搜索完成。</translation>
    </message>
    <message>
        <source>Upload RGB to Controller SD</source>
        <translation>上传 RGB 到控制器SD</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>RGB Files</source>
        <translation>RGB 文件</translation>
    </message>
    <message>
        <source>Select Files</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Frame Bytes</source>
        <translation>每帧字节数</translation>
    </message>
    <message>
        <source>Start Universe</source>
        <translation>起始 Universe</translation>
    </message>
    <message>
        <source>Pixel Count</source>
        <translation>像素数</translation>
    </message>
    <message>
        <source>Send Speed</source>
        <translation>发送速度</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>开始上传</translation>
    </message>
    <message>
        <source>RGB (510 bytes/universe)</source>
        <translation>RGB (510 字节/Universe)</translation>
    </message>
    <message>
        <source>RGBW (512 bytes/universe)</source>
        <translation>RGBW (512 字节/Universe)</translation>
    </message>
    <message>
        <source>Fast</source>
        <translation>极速</translation>
    </message>
    <message>
        <source>Balanced</source>
        <translation>平衡</translation>
    </message>
    <message>
        <source>Conservative</source>
        <translation>保守</translation>
    </message>
    <message>
        <source>Searching devices...</source>
        <translation>正在搜索设备...</translation>
    </message>
    <message>
        <source>Device search completed.</source>
        <translation>设备搜索完成。</translation>
    </message>
    <message>
        <source>No devices found.</source>
        <translation>未发现设备。</translation>
    </message>
    <message>
        <source>Device Search</source>
        <translation>设备搜索</translation>
    </message>
    <message>
        <source>File names must be 001.rgb to 032.rgb.</source>
        <translation>文件名必须是 001.rgb 到 032.rgb。</translation>
    </message>
    <message>
        <source>The selected files contain duplicate target slots.</source>
        <translation>所选文件里存在重复目标槽位。</translation>
    </message>
    <message>
        <source>RGB files ready.</source>
        <translation>RGB 文件已就绪。</translation>
    </message>
    <message>
        <source>No RGB files selected. File names must be 001.rgb to 032.rgb.</source>
        <translation>尚未选择 RGB 文件。文件名必须是 001.rgb 到 032.rgb。</translation>
    </message>
    <message>
        <source>Selected %1 RGB files. File names map directly to controller slots.</source>
        <translation>已选择 %1 个 RGB 文件，文件名将直接映射到控制器槽位。</translation>
    </message>
    <message>
        <source>Upload Validation</source>
        <translation>上传校验</translation>
    </message>
    <message>
        <source>Select at least one RGB file.</source>
        <translation>请至少选择一个 RGB 文件。</translation>
    </message>
    <message>
        <source>Select a controller device first.</source>
        <translation>请先选择控制器设备。</translation>
    </message>
    <message>
        <source>The universe range exceeds 8192.</source>
        <translation>Universe 范围超过 8192。</translation>
    </message>
    <message>
        <source>Frame size exceeds the configured universe range capacity.</source>
        <translation>每帧字节数超过当前 Universe 范围容量。</translation>
    </message>
    <message>
        <source>Frame size is smaller than the required pixel payload.</source>
        <translation>每帧字节数小于当前像素数所需的最小负载。</translation>
    </message>
    <message>
        <source>One of the selected files does not exist anymore.</source>
        <translation>所选文件中有文件已不存在。</translation>
    </message>
    <message>
        <source>Selected RGB files must be non-empty and align with the configured frame size.</source>
        <translation>所选 RGB 文件必须非空，且文件大小要能被每帧字节数整除。</translation>
    </message>
    <message>
        <source>Preparing upload...</source>
        <translation>正在准备上传...</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>正在上传</translation>
    </message>
    <message>
        <source>Upload paused.</source>
        <translation>上传已暂停。</translation>
    </message>
    <message>
        <source>Upload resumed.</source>
        <translation>上传已继续。</translation>
    </message>
    <message>
        <source>Stopping upload...</source>
        <translation>正在停止上传...</translation>
    </message>
    <message>
        <source>Upload completed.</source>
        <translation>上传完成。</translation>
    </message>
    <message>
        <source>Upload stopped.</source>
        <translation>上传已停止。</translation>
    </message>
    <message>
        <source>Upload failed.</source>
        <translation>上传失败。</translation>
    </message>
    <message>
        <source>RGB Upload</source>
        <translation>RGB 上传</translation>
    </message>
    <message>
        <source>Upload is running. Wait for it to finish.</source>
        <translation>上传进行中，请等待完成。</translation>
    </message>
    <message>
        <source>Play File</source>
        <translation>播放文件</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>速度</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Select a slot (1-32) or release a slider to send a live SD command. The controller must already be in SD Card mode.</source>
        <translation>点选槽位（1-32）或松开滑杆即可实时下发 SD 指令。控制器需已处于 SD 卡模式。</translation>
    </message>
    <message>
        <source>Select a controller on the left.</source>
        <translation>请先在左侧选择一台控制器。</translation>
    </message>
    <message>
        <source>Ready. Click a slot or drag a slider to apply.</source>
        <translation>就绪。点选槽位或拖动滑杆即可下发。</translation>
    </message>
    <message>
        <source>Selected controller is not in SD Card mode. Live commands will be ignored.</source>
        <translation>当前控制器不在 SD 卡模式，实时指令会被忽略。</translation>
    </message>
    <message>
        <source>Controller is not in SD Card mode. Command sent but firmware will ignore it.</source>
        <translation>控制器不在 SD 卡模式。指令已发送，但固件会忽略。</translation>
    </message>
    <message>
        <source>Sent play file %1, speed %2, brightness %3.</source>
        <translation>已发送：播放文件 %1，速度 %2，亮度 %3。</translation>
    </message>
    <message>
        <source>Controller applied SD playback settings.</source>
        <translation>控制器已应用 SD 播放设置。</translation>
    </message>
    <message>
        <source>Controller rejected: %1.</source>
        <translation>控制器拒绝：%1。</translation>
    </message>
    <message>
        <source>file</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Universe Count</source>
        <translation>Universe 数量</translation>
    </message>
    <message>
        <source>Color Mode</source>
        <translation>颜色模式</translation>
    </message>
    <message>
        <source>Device Name：</source>
        <translation>设备名称：</translation>
    </message>
    <message>
        <source>Capacity：</source>
        <translation>带载容量：</translation>
    </message>
    <message>
        <source>Versions：</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>IP Address：</source>
        <translation>IP 地址：</translation>
    </message>
    <message>
        <source>Subnet Mask：</source>
        <translation>子网掩码：</translation>
    </message>
    <message>
        <source>Run Mode：</source>
        <translation>运行模式：</translation>
    </message>
    <message>
        <source>Port Count：</source>
        <translation>端口数量：</translation>
    </message>
    <message>
        <source>Port Univ：</source>
        <translation>端口域数：</translation>
    </message>
    <message>
        <source>Start Univ：</source>
        <translation>起始域：</translation>
    </message>
    <message>
        <source>Start DMX：</source>
        <translation>起始 DMX：</translation>
    </message>
    <message>
        <source>IC Type：</source>
        <translation>芯片类型：</translation>
    </message>
    <message>
        <source>RGB Order：</source>
        <translation>RGB 顺序：</translation>
    </message>
    <message>
        <source>LED/Pixel：</source>
        <translation>LED/像素：</translation>
    </message>
    <message>
        <source>Discard Pixels：</source>
        <translation>丢弃像素：</translation>
    </message>
    <message>
        <source>Play Mode：</source>
        <translation>播放模式：</translation>
    </message>
    <message>
        <source>Play Effect：</source>
        <translation>播放效果：</translation>
    </message>
    <message>
        <source>Play Speed：</source>
        <translation>播放速度：</translation>
    </message>
    <message>
        <source>Brightness：</source>
        <translation>亮度：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Factory Reset</source>
        <translation>恢复出厂</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Single Loop</source>
        <translation>单个循环</translation>
    </message>
    <message>
        <source>Sequence Loop</source>
        <translation>顺序循环</translation>
    </message>
    <message>
        <source>RDM Status</source>
        <translation>RDM 状态</translation>
    </message>
    <message>
        <source>Reboot Controller</source>
        <translation>重启控制器</translation>
    </message>
    <message>
        <source>Controller settings saved.</source>
        <translation>控制器设置已保存。</translation>
    </message>
    <message>
        <source>Reboot the current controller now? The device will go offline briefly.</source>
        <translation>现在重启当前控制器吗？设备会短暂离线。</translation>
    </message>
    <message>
        <source>Reset the current controller to factory defaults? This may erase its current settings.</source>
        <translation>将当前控制器恢复为出厂设置吗？这可能会清除它现有的设置。</translation>
    </message>
    <message>
        <source>The %1 command was sent, but the controller has not been rediscovered yet.</source>
        <translation>%1 命令已发送，但尚未重新发现该控制器。</translation>
    </message>
    <message>
        <source>This controller cannot take a start universe above 255 from this window.</source>
        <translation>此窗口无法为该控制器设置大于 255 的起始域。</translation>
    </message>
</context>
</TS>
