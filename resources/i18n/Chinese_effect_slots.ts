<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>Effect Recording</source>
        <translation>效果录制</translation>
    </message>
    <message>
        <source>Regular</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Download All</source>
        <translation>下载全部</translation>
    </message>
    <message>
        <source>Stop Recording</source>
        <translation>停止录制</translation>
    </message>
    <message>
        <source>Stop Download</source>
        <translation>停止下载</translation>
    </message>
    <message>
        <source>Export Directory</source>
        <translation>导出目录</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Controller Device</source>
        <translation>控制器设备</translation>
    </message>
    <message>
        <source>Search Device</source>
        <translation>获取IP地址</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录制</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Effect %1</source>
        <translation>效果位 %1</translation>
    </message>
    <message>
        <source>Recorded %1 / 32</source>
        <translation>已录制 %1 / 32</translation>
    </message>
    <message>
        <source>Select an effect slot, then record UDP data for that slot.</source>
        <translation>请选择一个效果位，然后为该效果位录制 UDP 数据。</translation>
    </message>
    <message>
        <source>Restored %1 recorded effect slot(s) from last session.</source>
        <translation>已恢复上次录制的 %1 个效果位。</translation>
    </message>
    <message>
        <source>Recording resumed for slot %1.</source>
        <translation>已继续录制效果位 %1。</translation>
    </message>
    <message>
        <source>Recording paused for slot %1.</source>
        <translation>已暂停录制效果位 %1。</translation>
    </message>
    <message>
        <source>Capturing Art-Net on the local NIC for slot %1 (needs root or the CAP_NET_RAW capability).</source>
        <translation>正在通过本机网卡抓取 Art-Net 录制效果位 %1（需要 root 或 CAP_NET_RAW 权限）。</translation>
    </message>
    <message>
        <source>Failed to start UDP capture for slot %1: %2</source>
        <translation>效果位 %1 无法启动 UDP 抓包：%2</translation>
    </message>
    <message>
        <source>UDP capture failed.</source>
        <translation>UDP 抓包启动失败。</translation>
    </message>
    <message>
        <source>No UDP frame was captured for slot %1.</source>
        <translation>效果位 %1 没有录制到有效 UDP 帧。</translation>
    </message>
    <message>
        <source>Saved slot %1 from Art-Net: %2 start universe %3, %4 universe(s), %5.</source>
        <translation>已将 UDP 录制保存到效果位 %1（%2起始 Universe %3，共 %4 路，%5）。</translation>
    </message>
    <message>
        <source>Saved the UDP recording to slot %1.</source>
        <translation>已将 UDP 录制保存到效果位 %1。</translation>
    </message>
    <message>
        <source>Failed to save the recording of slot %1: %2</source>
        <translation>效果位 %1 的录制保存失败：%2</translation>
    </message>
    <message>
        <source>Delete Recorded Data</source>
        <translation>删除录制数据</translation>
    </message>
    <message>
        <source>Delete All Recorded Data</source>
        <translation>删除全部录制数据</translation>
    </message>
    <message>
        <source>Delete the recording in effect slot %1?</source>
        <translation>确定删除效果位 %1 的录制数据？</translation>
    </message>
    <message>
        <source>Deleted the recording in slot %1.</source>
        <translation>已删除效果位 %1 的录制数据。</translation>
    </message>
    <message>
        <source>Delete all recorded effect slots?</source>
        <translation>确定删除全部效果位的录制数据？</translation>
    </message>
    <message>
        <source>Deleted all recorded effect slots.</source>
        <translation>已删除全部效果位的录制数据。</translation>
    </message>
    <message>
        <source>Copy mode uses the manually selected controller IP for single-slot and all-slot downloads. Recording sniffs Art-Net on the local NIC (root or CAP_NET_RAW required; send from the same PC).</source>
        <translation>复制模式下，单槽位下载和全部下载都会使用手动选择的控制器 IP。录制通过本机网卡嗅探 Art-Net（需 root 或 CAP_NET_RAW 权限；其它软件请与本软件同机发送）。</translation>
    </message>
    <message>
        <source>Regular mode downloads each recorded controller separately. If one recording captured several destination IPs, each device gets its own RGB file. Recording sniffs Art-Net on the local NIC (root or CAP_NET_RAW required; send from the same PC).</source>
        <translation>常规模式下，会按录制到的每台控制器分别下载。一次录制若抓到多个目的 IP，每台设备会收到只属于它的 RGB 文件。录制通过本机网卡嗅探 Art-Net（需 root 或 CAP_NET_RAW 权限；其它软件请与本软件同机发送）。</translation>
    </message>
    <message>
        <source>Download is running. Wait for it to finish.</source>
        <translation>下载进行中，请等待完成。</translation>
    </message>
    <message>
        <source>Found %1, controller frame %2×%3.</source>
        <translation>已找到 %1，控制器帧宽 %2×%3。</translation>
    </message>
    <message>
        <source>Found %1, but RDM is not ready yet. Download will retry.</source>
        <translation>已找到 %1，尚未读到 RDM。下载时会再试一次。</translation>
    </message>
    <message>
        <source>Select Export Directory</source>
        <translation>选择导出目录</translation>
    </message>
    <message>
        <source>Frame %1×%2, captured %3 universe(s), padded to the controller.</source>
        <translation>帧宽 %1×%2，抓包 %3 路，已按控制器补齐</translation>
    </message>
    <message>
        <source>No controller RDM; exported %1×%2 from capture (playback may flicker).</source>
        <translation>未读到控制器 RDM，按抓包导出 %1×%2，播放可能闪烁</translation>
    </message>
    <message>
        <source>Invalid effect slot.</source>
        <translation>无效的效果位。</translation>
    </message>
    <message>
        <source>The selected effect slot has no UDP recording yet.</source>
        <translation>当前选中的效果位还没有录制数据。</translation>
    </message>
    <message>
        <source>Failed to create the export directory.</source>
        <translation>创建导出目录失败。</translation>
    </message>
    <message>
        <source>Recorded frames do not match the current universe range / frame size. Check Start Universe and Universe Count.</source>
        <translation>录制帧与当前 Universe 范围/每帧字节数不匹配，请检查起始 Universe 与 Universe 范围。</translation>
    </message>
    <message>
        <source>Exported RGB files must be non-empty.</source>
        <translation>导出的 RGB 文件必须非空。</translation>
    </message>
    <message>
        <source>No usable controller IP was captured (broadcast or local address). Search for a device first.</source>
        <translation>录制未捕获到可用的控制器 IP（广播或本机地址）。请先获取 IP 地址。</translation>
    </message>
    <message>
        <source>Stop the current recording first.</source>
        <translation>请先停止当前录制。</translation>
    </message>
    <message>
        <source>Select an effect slot first.</source>
        <translation>请先选择一个效果位。</translation>
    </message>
    <message>
        <source>Select an export directory first.</source>
        <translation>请先选择导出目录。</translation>
    </message>
    <message>
        <source>No recorded effect slots are available.</source>
        <translation>当前没有已录制的效果位。</translation>
    </message>
    <message>
        <source>Exported %1 successfully (%2 frames, %3 bytes). %4</source>
        <translation>已成功导出 %1（%2 帧，%3 字节）。%4</translation>
    </message>
    <message>
        <source>Exported the selected effect slot to %1 (%2 frames, %3 bytes).</source>
        <translation>已将当前效果位导出为 %1（%2 帧，%3 字节）。</translation>
    </message>
    <message>
        <source>Exported %1 recorded effect slot(s). %2</source>
        <translation>已导出 %1 个已录制效果位。%2</translation>
    </message>
    <message>
        <source>Exported %1 recorded effect slot(s) to the selected directory. Empty slots were skipped.</source>
        <translation>已将 %1 个已录制效果位导出到所选目录，未录制的效果位已跳过。</translation>
    </message>
    <message>
        <source>There are no RGB files ready for download.</source>
        <translation>当前没有可下载的 RGB 文件。</translation>
    </message>
    <message>
        <source>One of the exported files no longer exists.</source>
        <translation>导出的文件中有文件已不存在。</translation>
    </message>
    <message>
        <source>The exported file looks too small for a %1 ms recording (%2 frames, %3 bytes). Continue download?</source>
        <translation>导出文件相对 %1 ms 录制偏小（%2 帧，%3 字节）。仍要下载吗？</translation>
    </message>
    <message>
        <source>Preparing download to %1. %2</source>
        <translation>正在准备下载到 %1。%2</translation>
    </message>
    <message>
        <source>Preparing download to %1...</source>
        <translation>正在准备下载到 %1...</translation>
    </message>
    <message>
        <source>Download finished, waiting for the controller...</source>
        <translation>下载完成，正在等待控制器恢复…</translation>
    </message>
    <message>
        <source>Downloading %1 (%2/%3, %4/%5, %6 KB/s)</source>
        <translation>正在下载 %1（%2/%3，%4/%5，%6 KB/s）</translation>
    </message>
    <message>
        <source>Finalizing %1 on the controller...</source>
        <translation>正在收尾 %1，等待控制器退出下载页...</translation>
    </message>
    <message>
        <source>Stopping download...</source>
        <translation>正在停止下载...</translation>
    </message>
    <message>
        <source>Download stopped.</source>
        <translation>下载已停止。</translation>
    </message>
    <message>
        <source>Download failed.</source>
        <translation>下载失败。</translation>
    </message>
    <message>
        <source>Download completed: %1, %2 frames, %3 bytes, %4 s, target %5</source>
        <translation>下载完成：%1，%2 帧，%3 字节，耗时 %4 秒，目标 %5</translation>
    </message>
    <message>
        <source>The file is on the SD card, but the controller may still be on the FILE page. Temporarily stop other Art-Net software, or power-cycle the controller.</source>
        <translation>文件已在 SD 卡上，但控制器可能仍停在文件页。请暂时停掉其它 Art-Net 软件，或给控制器断电复位。</translation>
    </message>
    <message>
        <source>Playback Range</source>
        <translation>播放范围</translation>
    </message>
    <message>
        <source>Loop range</source>
        <translation>循环范围</translation>
    </message>
    <message>
        <source>Start (ms)</source>
        <translation>开始 (ms)</translation>
    </message>
    <message>
        <source>End (ms)</source>
        <translation>结束 (ms)</translation>
    </message>
    <message>
        <source>Video Mapping</source>
        <translation>视频映射</translation>
    </message>
    <message>
        <source>Fit Mode</source>
        <translation>适配模式</translation>
    </message>
    <message>
        <source>Source Tile</source>
        <translation>源平铺</translation>
    </message>
    <message>
        <source>X Offset</source>
        <translation>X 偏移</translation>
    </message>
    <message>
        <source>Y Offset</source>
        <translation>Y 偏移</translation>
    </message>
    <message>
        <source>Scale (%)</source>
        <translation>缩放 (%)</translation>
    </message>
    <message>
        <source>Video Color</source>
        <translation>视频颜色</translation>
    </message>
    <message>
        <source>Grayscale</source>
        <translation>灰阶</translation>
    </message>
    <message>
        <source>Brightness (%)</source>
        <translation>亮度 (%)</translation>
    </message>
    <message>
        <source>Contrast (%)</source>
        <translation>对比度 (%)</translation>
    </message>
    <message>
        <source>Saturation (%)</source>
        <translation>饱和度 (%)</translation>
    </message>
    <message>
        <source>Transform / Tile / Filter</source>
        <translation>变换 / 平铺 / 滤镜</translation>
    </message>
    <message>
        <source>Map Rot X</source>
        <translation>地图旋转 X</translation>
    </message>
    <message>
        <source>Map Rot Y</source>
        <translation>地图旋转 Y</translation>
    </message>
    <message>
        <source>Map Rot Z</source>
        <translation>地图旋转 Z</translation>
    </message>
    <message>
        <source>Tile Count</source>
        <translation>平铺数量</translation>
    </message>
    <message>
        <source>Tile Mode</source>
        <translation>平铺模式</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>镜像</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>模糊</translation>
    </message>
    <message>
        <source>Brightness Map</source>
        <translation>亮度映射</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>颜色</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>风格</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>拉伸</translation>
    </message>
    <message>
        <source>Contain</source>
        <translation>适应</translation>
    </message>
    <message>
        <source>Cover</source>
        <translation>填充</translation>
    </message>
    <message>
        <source>Brighten</source>
        <translation>变亮</translation>
    </message>
    <message>
        <source>Darken</source>
        <translation>变暗</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>灰度</translation>
    </message>
    <message>
        <source>Invert</source>
        <translation>反相</translation>
    </message>
    <message>
        <source>Failed to read the recording of slot %1: %2</source>
        <translation>无法读取效果位 %1 的录制：%2</translation>
    </message>
    <message>
        <source>The capture for slot %1 stopped at the %2 MiB a recording can hold.</source>
        <translation>效果位 %1 的抓包已在一段录制最多容纳的 %2 MiB 处停止。</translation>
    </message>
    <message>
        <source>The capture for slot %1 ended: another window began a new recording, which this slot does not take.</source>
        <translation>效果位 %1 的抓包已结束：另一个窗口开始了新的录制，该录制不会存入此效果位。</translation>
    </message>
    <message>
        <source>The capture for slot %1 was stopped outside this window.</source>
        <translation>效果位 %1 的抓包已在其它窗口中停止。</translation>
    </message>
    <message>
        <source>%1 of them stay in their files and are read when used, so that the slots held in memory stay within %2 MiB.</source>
        <translation>其中 %1 个保留在文件中，使用时再读取，使内存中的效果位不超过 %2 MiB。</translation>
    </message>
    <message>
        <source>The file of slot %1 could not be read (%2); it is kept as it is and is not written over unless you confirm.</source>
        <translation>效果位 %1 的文件无法读取（%2）；该文件保持原样，未经确认不会被覆盖。</translation>
    </message>
    <message>
        <source>It is kept as it is and is not written over unless you confirm.</source>
        <translation>该文件保持原样，未经确认不会被覆盖。</translation>
    </message>
    <message>
        <source>The file of slot %1 could not be read (%2). A take into this slot replaces that file. Record into slot %1 anyway?</source>
        <translation>效果位 %1 的文件无法读取（%2）。录制到此效果位会替换该文件。仍要录制到效果位 %1 吗？</translation>
    </message>
    <message>
        <source>The file of slot %1 is still being read. A take into this slot replaces that file. Record into slot %1 anyway?</source>
        <translation>效果位 %1 的文件仍在读取中。录制到此效果位会替换该文件。仍要录制到效果位 %1 吗？</translation>
    </message>
    <message>
        <source>Replace Slot File</source>
        <translation>替换效果位文件</translation>
    </message>
    <message>
        <source>Unreadable</source>
        <translation>无法读取</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>读取中...</translation>
    </message>
    <message>
        <source>The file of slot %1 could not be read: %2</source>
        <translation>效果位 %1 的文件无法读取：%2</translation>
    </message>
    <message>
        <source>The file of slot %1 is still being read.</source>
        <translation>效果位 %1 的文件仍在读取中。</translation>
    </message>
    <message>
        <source>The take was not stored in slot %1; its file stays as it is. The take stays in the recording panel, where Save Rec keeps it.</source>
        <translation>录制未存入效果位 %1，其文件保持原样。录制保留在录制面板中，可用“保存录制”保存。</translation>
    </message>
    <message>
        <source>%1 is recording a take; it is shown here, and Record is available once it ends.</source>
        <translation>%1正在录制，此处显示其进度；录制结束后即可在此录制。</translation>
    </message>
    <message>
        <source>The other window's take ended. Select an effect slot, then record UDP data for that slot.</source>
        <translation>另一个窗口的录制已结束。请选择一个效果位，然后为该效果位录制 UDP 数据。</translation>
    </message>
    <message>
        <source>The recordings of effect slots %1 could not be written to their files: %2</source>
        <translation>效果位 %1 的录制无法写入其文件：%2</translation>
    </message>
    <message>
        <source>Exporting %1 (%2/%3)...</source>
        <translation>正在导出 %1（%2/%3）……</translation>
    </message>
    <message>
        <source>Export cancelled.</source>
        <translation>导出已取消。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Failed to create the export directory %1.</source>
        <translation>创建导出目录 %1 失败。</translation>
    </message>
    <message>
        <source>Slot(s) %1 could not be read; skipped.</source>
        <translation>效果位 %1 无法读取，已跳过。</translation>
    </message>
    <message>
        <source>Export failed: %1</source>
        <translation>导出失败：%1</translation>
    </message>
    <message>
        <source>Could not export slot %1 to %2: %3</source>
        <translation>无法将效果位 %1 导出到 %2：%3</translation>
    </message>
    <message>
        <source>Cancel came too late for %1: it had already been written. Nothing after it was exported.</source>
        <translation>取消来得太晚：%1 已写入完成。其后的文件均未导出。</translation>
    </message>
    <message>
        <source>It now holds a recording of %1 frames.</source>
        <translation>它现在保存的是一段 %1 帧的录制。</translation>
    </message>
    <message>
        <source>It can no longer be read (%1).</source>
        <translation>它已无法读取（%1）。</translation>
    </message>
    <message>
        <source>Slot %1 holds a take that no file keeps (its file could not be written). A take into this slot replaces it. Record into slot %1 anyway?</source>
        <translation>效果位 %1 中的录制未保存在任何文件中（其文件未能写入）。录制到此效果位会替换它。仍要录制到效果位 %1 吗？</translation>
    </message>
    <message>
        <source>The file of slot %1 was changed on disk after this window read it. %2 A take into this slot replaces that file. Record into slot %1 anyway?</source>
        <translation>效果位 %1 的文件在本窗口读取后已在磁盘上被更改。%2 录制到此效果位会替换该文件。仍要录制到效果位 %1 吗？</translation>
    </message>
    <message>
        <source>The file of slot %1 was changed on disk after this window read it. %2 Delete it anyway?</source>
        <translation>效果位 %1 的文件在本窗口读取后已在磁盘上被更改。%2 仍要删除它吗？</translation>
    </message>
    <message>
        <source>The file of slot %1 was changed on disk after this window read it; it is shown as it is now.</source>
        <translation>效果位 %1 的文件在本窗口读取后已在磁盘上被更改；现按其当前内容显示。</translation>
    </message>
    <message>
        <source>The files of slots %1 were changed on disk after this window read them; they are shown as they are now.</source>
        <translation>效果位 %1 的文件在本窗口读取后已在磁盘上被更改；现按其当前内容显示。</translation>
    </message>
    <message>
        <source>The file of slot %1 was changed on disk after this window read it. %2 The take of the slot, which no file keeps, replaces that file. Write it anyway?</source>
        <translation>效果位 %1 的文件在本窗口读取后已在磁盘上被更改。%2 该效果位中未保存在任何文件中的录制会替换该文件。仍要写入吗？</translation>
    </message>
    <message>
        <source>the file was changed on disk and is kept as it is</source>
        <translation>该文件已在磁盘上被更改，保持原样</translation>
    </message>
    <message>
        <source>The recording of effect slot %1 could not be written to its file: %2</source>
        <translation>效果位 %1 的录制无法写入其文件：%2</translation>
    </message>
</context>
</TS>
