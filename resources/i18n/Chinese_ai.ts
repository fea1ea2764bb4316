<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Revudazede</name>
    <message>
        <source>AI Parameter JSON Dynamic Effect</source>
        <translation>AI 参数 JSON 动态特效</translation>
    </message>
    <message>
        <source>Describe the dynamic light effect you want:</source>
        <translation>描述你想要的动态灯光特效：</translation>
    </message>
    <message>
        <source>Example: an orange cat, 5 blue cars, or a glowing logo-style pattern. The subject follows your description; motion style only affects light motion.</source>
        <translation>例如：生成一只橘猫、5辆蓝色汽车、客户 Logo 风格的发光图案。主体以描述为准，动态风格只影响灯光运动。</translation>
    </message>
    <message>
        <source>Use deepseek-chat to generate dynamic effect parameter JSON; real image assets enhance results when available.</source>
        <translation>使用 deepseek-chat 生成动态特效参数 JSON；内部可用真实图资产时自动增强。</translation>
    </message>
    <message>
        <source>Generate Parameter JSON</source>
        <translation>生成参数 JSON</translation>
    </message>
</context>
</TS>
