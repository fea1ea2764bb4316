<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Music</name>
    <message>
        <source>Select Music File</source>
        <translation>选择音乐文件</translation>
    </message>
    <message>
        <source>Music File (*.mp3 *.wav)</source>
        <translation>音乐文件 (*.mp3 *.wav)</translation>
    </message>
    <message>
        <source>Select Music Effects File</source>
        <translation>选择音乐特效文件</translation>
    </message>
    <message>
        <source>madsm (*.madsm)</source>
        <translation>MADSM 文件 (*.madsm)</translation>
    </message>
</context>
</TS>
