<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Revudazede</name>
    <message>
        <source>没有可播放的列表项</source>
        <translation>No list row can be played</translation>
    </message>
    <message>
        <source>位置 %1 没有可播放特效</source>
        <translation>Position %1 has no effect to play</translation>
    </message>
    <message>
        <source>播放 #%1 位置 %2</source>
        <translation>Playing #%1, position %2</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>AddBulb</name>
    <message>
        <source>设置数量X：</source>
        <translation>Count X:</translation>
    </message>
    <message>
        <source>设置数量Y：</source>
        <translation>Count Y:</translation>
    </message>
    <message>
        <source>设置数量Z：</source>
        <translation>Count Z:</translation>
    </message>
    <message>
        <source>起始位置X：</source>
        <translation>Start Position X:</translation>
    </message>
    <message>
        <source>起始位置Y：</source>
        <translation>Start Position Y:</translation>
    </message>
    <message>
        <source>起始位置Z：</source>
        <translation>Start Position Z:</translation>
    </message>
    <message>
        <source>间隔X：</source>
        <translation>IntervalX:</translation>
    </message>
    <message>
        <source>间隔Y：</source>
        <translation>IntervalY:</translation>
    </message>
    <message>
        <source>间隔Z：</source>
        <translation>IntervalZ:</translation>
    </message>
    <message>
        <source>   起始位置：</source>
        <translation>Start Corner:</translation>
    </message>
    <message>
        <source>     主方向：</source>
        <translation>Main Orientation:</translation>
    </message>
    <message>
        <source>   蛇形模式：</source>
        <translation>Snake Mode:</translation>
    </message>
    <message>
        <source>DMX起始通道：</source>
        <translation>DMX Start Channel:</translation>
    </message>
    <message>
        <source>DMX起始空间：</source>
        <translation>DMX Start Universe:</translation>
    </message>
    <message>
        <source>每个空间灯具数量：</source>
        <translation>Fixture Count Limit Universe:</translation>
    </message>
    <message>
        <source>灯库：</source>
        <translation>lamp Library:</translation>
    </message>
    <message>
        <source>旋转角度：</source>
        <translation>Rotation Angle:</translation>
    </message>
    <message>
        <source>方向预览</source>
        <translation>Direction Preview</translation>
    </message>
    <message>
        <source>左上</source>
        <translation>Top Left</translation>
    </message>
    <message>
        <source>右上</source>
        <translation>Top Right</translation>
    </message>
    <message>
        <source>左下</source>
        <translation>Bottom Left</translation>
    </message>
    <message>
        <source>右下</source>
        <translation>Bottom Right</translation>
    </message>
    <message>
        <source>水平</source>
        <translation>Horizontal</translation>
    </message>
    <message>
        <source>垂直</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>灯库布局</source>
        <translation>Light Library Layout</translation>
    </message>
    <message>
        <source>放置灯库</source>
        <translation>Place Lights Library</translation>
    </message>
    <message>
        <source>灯具</source>
        <translation>Fixture</translation>
    </message>
    <message>
        <source>寻址</source>
        <translation>Addressing</translation>
    </message>
    <message>
        <source>常规布局</source>
        <translation>Convention</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>原始</source>
        <translation>Original</translation>
    </message>
</context>
<context>
    <name>TamroLib</name>
    <message>
        <source>灯库编辑</source>
        <translation>lamp Library Editor</translation>
    </message>
    <message>
        <source>灯库列表</source>
        <translation>lamp Library List</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Picture (*.png *.jpg)</source>
        <translation>Pictures (*.png *.jpg)</translation>
    </message>
    <message>
        <source>CTRL+S</source>
        <translation>Ctrl+S</translation>
    </message>
</context>
<context>
    <name>CL_ShowWindow</name>
    <message>
        <source>3D 模式</source>
        <translation>3D Mode</translation>
    </message>
    <message>
        <source>2D 模式</source>
        <translation>2D Mode</translation>
    </message>
    <message>
        <source>恢复默认查看</source>
        <translation>Reset View</translation>
    </message>
</context>
<context>
    <name>Music</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>裁剪：</source>
        <translation>Clipping: </translation>
    </message>
    <message>
        <source>FPS：</source>
        <translation>FPS:</translation>
    </message>
    <message>
        <source>音量值</source>
        <translation>Volume Value</translation>
    </message>
    <message>
        <source>波形样式：</source>
        <translation>Wave Style:</translation>
    </message>
    <message>
        <source>重新取样</source>
        <translation>Resample</translation>
    </message>
    <message>
        <source>选择音乐文件</source>
        <translation>Select Music File</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>实时预览：</source>
        <translation>Preview:</translation>
    </message>
    <message>
        <source>效果总时长：</source>
        <translation>Total Effect Time:</translation>
    </message>
    <message>
        <source>音乐特效</source>
        <translation>Music Effects</translation>
    </message>
    <message>
        <source>Music File (*.mp3 *.wav)</source>
        <translation>Music Files (*.mp3 *.wav)</translation>
    </message>
    <message>
        <source>madsm (*.madsm)</source>
        <translation>MADSM Files (*.madsm)</translation>
    </message>
</context>
<context>
    <name>RdmUpgrade</name>
    <message>
        <source>控制器升级</source>
        <translation>Controller Update</translation>
    </message>
    <message>
        <source>控制器IP：</source>
        <translation>Controller IP:</translation>
    </message>
    <message>
        <source>获取固件</source>
        <translation>Get Firmware</translation>
    </message>
    <message>
        <source>%p%</source>
        <translation>%p%</translation>
    </message>
    <message>
        <source>搜索IP</source>
        <translation>Search IP</translation>
    </message>
    <message>
        <source>服务器固件版本：</source>
        <translation>Server Firmware:</translation>
    </message>
    <message>
        <source>在线升级</source>
        <translation>Online Upgrade</translation>
    </message>
    <message>
        <source>本地固件：</source>
        <translation>Local Firmware:</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>本地升级</source>
        <translation>Local Upgrade</translation>
    </message>
    <message>
        <source>本地包信息：</source>
        <translation>Package Info:</translation>
    </message>
    <message>
        <source>点击搜索IP或手动输入</source>
        <translation>Search, or type an IP</translation>
    </message>
    <message>
        <source>未选择本地固件</source>
        <translation>No local firmware selected</translation>
    </message>
    <message>
        <source>%1（%2）
固件 %3
硬件 %4</source>
        <translation>%1 (%2)
Firmware %3
Hardware %4</translation>
    </message>
    <message>
        <source>选择控制器固件</source>
        <translation>Select Controller Firmware</translation>
    </message>
    <message>
        <source>控制器固件 (*.fwx)</source>
        <translation>Controller firmware (*.fwx)</translation>
    </message>
    <message>
        <source>服务器固件</source>
        <translation>Server firmware</translation>
    </message>
    <message>
        <source>本地固件</source>
        <translation>Local firmware</translation>
    </message>
</context>
<context>
    <name>RDM</name>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device Name</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP Address</translation>
    </message>
    <message>
        <source>刷新列表</source>
        <translation>Refresh List</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>产品型号不匹配。</source>
        <translation>The product model does not match.</translation>
    </message>
    <message>
        <source>硬件版本不匹配。</source>
        <translation>The hardware version does not match.</translation>
    </message>
    <message>
        <source>产品型号和硬件版本都不匹配。</source>
        <translation>Neither the product model nor the hardware version matches.</translation>
    </message>
    <message>
        <source>设备拒绝升级请求。</source>
        <translation>The device refused the upgrade request.</translation>
    </message>
    <message>
        <source>固件文件无效。</source>
        <translation>The firmware file is not valid.</translation>
    </message>
    <message>
        <source>控制器返回错误码 %1。</source>
        <translation>The controller returned error code %1.</translation>
    </message>
</context>
</TS>
