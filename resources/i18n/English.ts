<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Revudazede</name>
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
</TS>
