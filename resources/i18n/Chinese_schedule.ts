<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>Note</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Fade</source>
        <translation>渐变</translation>
    </message>
    <message>
        <source>Fade Time</source>
        <translation>渐变时间</translation>
    </message>
    <message>
        <source>Once</source>
        <translation>单次</translation>
    </message>
    <message>
        <source>Record One</source>
        <translation>录制单个</translation>
    </message>
    <message>
        <source>Record List</source>
        <translation>录制整个列表</translation>
    </message>
    <message>
        <source>Import List</source>
        <translation>导入列表</translation>
    </message>
    <message>
        <source>Export List</source>
        <translation>导出列表</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>全部删除列表</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>The schedule's take was stopped in another window; its frames are kept</source>
        <translation>排程列表的录制已在另一个窗口中停止；已录制的帧保留</translation>
    </message>
    <message>
        <source>The schedule's take ended: another window began a new recording</source>
        <translation>排程列表的录制已结束：另一个窗口开始了新的录制</translation>
    </message>
</context>
</TS>
