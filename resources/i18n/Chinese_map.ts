<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>Map Settings</source>
        <translation>地图设置</translation>
    </message>
    <message>
        <source>Full Size</source>
        <translation>恢复全尺寸</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>位置归中</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>像素</translation>
    </message>
    <message>
        <source>Defaults</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>Mapping</source>
        <translation>映射</translation>
    </message>
    <message>
        <source>Pos X:</source>
        <translation>位置 X:</translation>
    </message>
    <message>
        <source>Pos Y:</source>
        <translation>位置 Y:</translation>
    </message>
    <message>
        <source>Pos Z:</source>
        <translation>位置 Z:</translation>
    </message>
    <message>
        <source>Size X:</source>
        <translation>大小 X:</translation>
    </message>
    <message>
        <source>Size Y:</source>
        <translation>大小 Y:</translation>
    </message>
    <message>
        <source>Size Z:</source>
        <translation>大小 Z:</translation>
    </message>
    <message>
        <source>Mirror Mode: None</source>
        <translation>镜像模式：无</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>旋转(度)</translation>
    </message>
    <message>
        <source>X Axis:</source>
        <translation>X 轴:</translation>
    </message>
    <message>
        <source>Y Axis:</source>
        <translation>Y 轴:</translation>
    </message>
    <message>
        <source>Z Axis:</source>
        <translation>Z 轴:</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>固定</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>循环</translation>
    </message>
    <message>
        <source>Anti-Aliasing: None</source>
        <translation>抗锯齿：无</translation>
    </message>
    <message>
        <source>Flat</source>
        <translation>平铺</translation>
    </message>
    <message>
        <source>Tile Count:</source>
        <translation>平铺数量:</translation>
    </message>
    <message>
        <source>Offset X:</source>
        <translation>偏移 X:</translation>
    </message>
    <message>
        <source>Offset Y:</source>
        <translation>偏移 Y:</translation>
    </message>
    <message>
        <source>Offset Z:</source>
        <translation>偏移 Z:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>左侧</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>右侧</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>上方</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>下方</translation>
    </message>
    <message>
        <source>Position Overlap</source>
        <translation>灯具位置重叠！</translation>
    </message>
    <message>
        <source>Being Added...</source>
        <translation>正在添加...</translation>
    </message>
</context>
<context>
    <name>TamroLib</name>
    <message>
        <source>Picture (*.png *.jpg)</source>
        <translation>图片 (*.png *.jpg)</translation>
    </message>
    <message>
        <source>CTRL+S</source>
        <translation>Ctrl+S</translation>
    </message>
</context>
<context>
    <name>Revudazede</name>
    <message>
        <source>Select Picture File </source>
        <translation>选择图片文件</translation>
    </message>
    <message>
        <source>Group Preset</source>
        <translation>组预设</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Preset Name</source>
        <translation>预设名称</translation>
    </message>
    <message>
        <source>Group Control</source>
        <translation>组控制</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message>
        <source>Time (ms)</source>
        <translation>切换时间</translation>
    </message>
    <message>
        <source>No groups</source>
        <translation>当前没有可控制的灯具组</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation>空</translation>
    </message>
    <message>
        <source>Saved preset</source>
        <translation>已保存预设</translation>
    </message>
    <message>
        <source>Preset saved.</source>
        <translation>预设已保存。</translation>
    </message>
    <message>
        <source>No groups to save.</source>
        <translation>当前没有可保存的灯具组。</translation>
    </message>
    <message>
        <source>Preset cleared.</source>
        <translation>预设已清除。</translation>
    </message>
    <message>
        <source>Default levels restored.</source>
        <translation>已恢复默认亮度。</translation>
    </message>
    <message>
        <source>Selected empty preset.</source>
        <translation>已选中空预设。</translation>
    </message>
    <message>
        <source>Preset transitioning...</source>
        <translation>预设切换中...</translation>
    </message>
    <message>
        <source>Preset applied.</source>
        <translation>预设已应用。</translation>
    </message>
    <message>
        <source>Import Group Control</source>
        <translation>导入组控制</translation>
    </message>
    <message>
        <source>Export Group Control</source>
        <translation>导出组控制</translation>
    </message>
    <message>
        <source>Group Control (*.gctl.json *.json)</source>
        <translation>组控制文件 (*.gctl.json *.json)</translation>
    </message>
    <message>
        <source>Group Control (*.gctl.json)</source>
        <translation>组控制文件 (*.gctl.json)</translation>
    </message>
    <message>
        <source>Group control data imported.</source>
        <translation>组控制数据已导入。</translation>
    </message>
    <message>
        <source>Group control data exported.</source>
        <translation>组控制数据已导出。</translation>
    </message>
</context>
</TS>
