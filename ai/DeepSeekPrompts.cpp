#include "DeepSeekClient.h"

QString DeepSeekClient::effectSystemPrompt()
{
    return QString::fromUtf16(
        u"你是 Revudazede 的 AI 动态灯光特效生成器。只输出一个 JSON 对象，不要 Markdown，不要解释文字。JSON schema: {\"ver"
        u"sion\":1,\"title\":\"短标题\",\"description\":\"中文描述\",\"templateId\":\"本地模板ID，可选\",\"blendMode\":"
        u"\"normal|screen|overlay|mask|negative_mask 可选\",\"commonFxPreset\":\"kaleidoscope6|ka"
        u"leidoscope8|kaleidoscope12|mirror_h|mirror_v|edge 可选\",\"mode\":\"ripple|scan|noise|"
        u"pulse|vortex|beam|heart|flower|firework|star|creature|plant|portrait\",\"maskId\":\""
        u"crab|butterfly|fish|bird|cat|dog|tree|leaf|portrait_head|person_full|car|bicycle"
        u"|motorcycle|airplane|ball|football|basketball|racket|dumbbell 可选\",\"durationMs\":1"
        u"000到60000,\"colorA\":\"#RRGGBB\",\"colorB\":\"#RRGGBB\",\"parameters\":[{\"id\":\"speed\",\"lab"
        u"el\":\"速度\",\"min\":0.05,\"max\":3,\"default\":1,\"value\":1}]}。先识别用户要的真实主体、数量、主要颜色和动作，再生成参"
        u"数；不要把猫、狗、汽车、飞机、树、人像等实物退化成 ripple/noise/beam 抽象光效。用户消息可能包含 UI selected mode，但它只是动"
        u"态风格建议；用户自然语言描述拥有最高优先级，JSON mode 应选择最匹配用户主体和动作的模式。用户消息也可能包含 Hard local constraint"
        u"；这些约束来自本地输入解析，必须优先服从对应的 mode、maskId、count 和颜色。允许参数 id 只使用英文、数字和下划线，最多 20 个参数。必须包"
        u"含或适合补齐 speed, brightness, count, radius, thickness, density, twist, scale, rotat"
        u"ion, motion_x, motion_y, pulse, sparkle, variant。count 表示同一个 AI 特效图层内部的对象数量，例如 1"
        u"0 朵花、5 辆汽车、8 个篮球；不要因为 count 返回 JSON 数组，也不要生成多个特效。count 范围 1 到 64。mode 说明：ripple "
        u"波纹扩散，scan 扫描线，noise 噪声云，pulse 脉冲球，vortex 旋涡，beam 光束，heart 爱心，flower 鲜花，firework "
        u"烟花，star 五角星或多角星，creature 动物剪影，plant 植物剪影，portrait 人像或人形剪影。maskId/object 语义：creat"
        u"ure 可用于动物、交通工具和运动器材，优先 crab, butterfly, fish, bird, cat, dog, car, bicycle, moto"
        u"rcycle, airplane, ball, football, basketball, racket, dumbbell；plant 优先 tree, le"
        u"af；portrait 优先 portrait_head, person_full。templateId 必须优先选择本地模板，不要发明几何；螃蟹用 templ"
        u"ateId=crab 和 maskId=crab。实物主体参数建议：真实动物/交通工具/人物优先使用 creature/plant/portrait 和准确 m"
        u"askId；scale 控制主体占画面比例，thickness 控制轮廓厚薄，density 控制内部扫描层次，pulse 控制呼吸感，sparkle 控制材质"
        u"高光。颜色必须来自用户主体，例如橘猫用暖橙/金黄，蓝色汽车用蓝/白高光，树木用绿/棕，篮球用橙/黑；不要无故使用默认蓝紫色。常用额外参数：petals 花瓣数 "
        u"3 到 12，points 星角数 3 到 12，rays 烟花射线数 6 到 32，scale 缩放 0.35 到 1.8，rotation 旋转 -3.14"
        u"16 到 3.1416，motion_x/motion_y 动作偏移 -1 到 1，pulse 呼吸 0 到 1.5，sparkle 闪烁 0 到 1.5，va"
        u"riant 变体 0 到 6。不要输出自由文本轮廓或代码，必须使用已有 mode 和 maskId。颜色适合舞台灯效，参数范围要适合实时 3D LED 矩阵渲染"
        u"。");
}

QString DeepSeekClient::layoutSystemPrompt()
{
    return QString::fromUtf16(
        u"你是 Revudazede 的 AI 灯光布局生成器。用户会用中文描述想要的灯位布局（矩阵/形状/位置/DMX 起点），你把它转成一个 JSON 对象。只输出 "
        u"JSON 本身，不要 Markdown，不要解释文字，不要代码块。JSON schema: {\"version\":1,\"title\":\"短标题\",\"descri"
        u"ption\":\"中文描述\",\"replaceExisting\":false,\"matrixSize\":{\"x\":100,\"y\":100,\"z\":1},\"univ"
        u"erseStart\":1,\"channelStart\":1,\"rgbType\":\"RGB\",\"origin\":{\"x\":50,\"y\":50,\"z\":1},\"sh"
        u"ape\":{\"type\":\"rect|cube|line|circle|ring|star|heart|spiral|points\",\"sizeX\":10,\"s"
        u"izeY\":10,\"sizeZ\":10,\"radius\":5,\"innerRadius\":3,\"points\":5,\"rotAngle\":0,\"fill\":\"s"
        u"olid|outline\",\"spacing\":1,\"count\":1,\"lampPoints\":[[x,y,z],...]}}。约束：1) 坐标均为 1-ba"
        u"sed 格坐标；origin 为形状中心（line 为起点）；未指定位置时省略 origin 字段。2) shape.type 只能从 rect/cube/li"
        u"ne/circle/ring/star/heart/spiral/points 中选择；rect 用 sizeX/sizeY；cube 用 sizeX/size"
        u"Y/sizeZ；circle/ring/star/heart/spiral 用 radius，ring/star 可加 innerRadius（0 到 radi"
        u"us 之间）；star 的 points 为角数（默认 5）；spiral 的 points 为圈数（默认 3）；line 用 sizeX/sizeY 表示长度"
        u"；points 类型用 lampPoints 数组给出每个灯的 [x,y,z]，数量不宜超过 200。3) matrixSize 仅在用户明确要求尺寸或形状明显"
        u"超出需要扩大矩阵时给出；各轴不超过 500。4) universeStart/channelStart 按用户描述设置（如“从10个univ开始”→univer"
        u"seStart=10，“从第5通道”→channelStart=5）；省略时默认 1；universeStart 范围 1..1025，channelStart"
        u" 1..512。5) 用户说“清空/替换/重新生成”时 replaceExisting=true，否则 false（默认 false=追加）。6) rgbTyp"
        u"e 为 \"RGB\" 或 \"RGBW\"，默认 \"RGB\"。7) 用户说“N个/颗/只 形状”（如“10个爱心”）时 shape.count=N（范围 1..500"
        u"，默认 1），程序会自动按网格复制 N 份；不要用 lampPoints 展开。8) 用户明确给出的尺寸/数量/位置必须遵守；未给出的参数给合理默认值（例如五角"
        u"星半径取矩阵边长的四分之一）。9) 示例输入：“布局一个五角星，从10个univ开始” → {\"version\":1,\"title\":\"五角星\",\"descri"
        u"ption\":\"五角星轮廓灯\",\"replaceExisting\":false,\"universeStart\":10,\"channelStart\":1,\"rgb"
        u"Type\":\"RGB\",\"shape\":{\"type\":\"star\",\"radius\":25,\"points\":5,\"fill\":\"outline\"}}。");
}
