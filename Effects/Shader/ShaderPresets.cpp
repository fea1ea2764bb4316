#include "ShaderLibrary.h"

// The shaders a new library is seeded with. Each source defines mainImage
// and its own helpers only; the wrapper supplies the uniforms.
QList<ShaderLibraryItem> builtinShaderPresets()
{
    QList<ShaderLibraryItem> items;
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-001");
        item.title = QStringLiteral("等离子 Plasma");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = f / iResolution.xy;\n"
            "    float t = iTime * (0.3 + uA);\n"
            "    float v = sin(6.0 * uv.x + t) + sin(7.0 * uv.y + 1.3 * t) + sin(5.0 * (uv.x + uv.y) + 0.7 * t)\n"
            "            + sin(12.0 * length(uv - 0.5) - 2.0 * t);\n"
            "    v = v * 0.25 + 0.5;\n"
            "    o = vec4(0.5 + 0.5 * sin(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("流速"), QStringLiteral("Flow"), 0.0, 2.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-002");
        item.title = QStringLiteral("彩虹波纹 Rainbow Waves");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float w = pow(sin(r * (4.0 + 20.0 * uA) - 2.0 * iTime) * 0.5 + 0.5, 1.0 + 4.0 * uB);\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * w + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("环密度"), QStringLiteral("Rings"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("对比"), QStringLiteral("Contrast"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-003");
        item.title = QStringLiteral("星云 Nebula");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "float noise(vec2 p) {\n"
            "    vec2 i = floor(p), f = fract(p);\n"
            "    vec2 w = f * f * (3.0 - 2.0 * f);\n"
            "    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), w.x),\n"
            "               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), w.x), w.y);\n"
            "}\n"
            "float fbm(vec2 p) {\n"
            "    float v = 0.0, a = 0.5;\n"
            "    for (int i = 0; i < 5; i++) { v += a * noise(p); p *= 2.0; a *= 0.5; }\n"
            "    return v;\n"
            "}\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y + vec2(0.2 * uA * iTime, 0.03 * iTime);\n"
            "    float v = fbm(uv * (2.0 + 4.0 * uB) + 0.5 * fbm(2.0 * uv));\n"
            "    o = vec4(mix(vec3(0.1, 0.1, 0.35), vec3(0.9, 0.4, 0.9), v), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("流速"), QStringLiteral("Flow"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-004");
        item.title = QStringLiteral("曼德博罗特 Mandelbrot");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    vec2 c = uv * (1.5 - 1.4 * uA) + 0.3 * vec2(2.0 * uB - 1.0, 2.0 * uC - 1.0);\n"
            "    vec2 z = vec2(0.0);\n"
            "    float n = 0.0;\n"
            "    for (int i = 0; i < 80; i++) {\n"
            "        if (dot(z, z) > 4.0) break;\n"
            "        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;\n"
            "        n += 1.0;\n"
            "    }\n"
            "    float v = n / 80.0;\n"
            "    o = vec4(0.5 + 0.5 * cos(30.0 * v + vec3(0.0, 2.0, 4.0)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("缩放"), QStringLiteral("Zoom"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("中心X"), QStringLiteral("Center X"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uC"), QStringLiteral("中心Y"), QStringLiteral("Center Y"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-005");
        item.title = QStringLiteral("朱利亚 Julia");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 z = 1.5 * (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    vec2 c = 0.8 * vec2(2.0 * uA - 1.0, 2.0 * uB - 1.0);\n"
            "    float n = 0.0;\n"
            "    for (int i = 0; i < 60; i++) {\n"
            "        if (dot(z, z) > 4.0) break;\n"
            "        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;\n"
            "        n += 1.0;\n"
            "    }\n"
            "    o = vec4(mix(vec3(0.05, 0.05, 0.2), vec3(1.0, 0.6, 0.2), n / 60.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("实部"), QStringLiteral("Real"), 0.0, 1.0, 0.4};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("虚部"), QStringLiteral("Imag"), 0.0, 1.0, 0.6};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-006");
        item.title = QStringLiteral("万花筒 Kaleidoscope");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float n = 3.0 + floor(8.0 * uA);\n"
            "    float s = 6.28318 / n;\n"
            "    float r = length(uv);\n"
            "    float a = atan(uv.y, uv.x) + 0.5 * iTime;\n"
            "    a = mod(a + 0.5 * s, s) - 0.5 * s;\n"
            "    uv = r * vec2(cos(a), sin(a));\n"
            "    float v = 0.5 + 0.5 * sin(5.0 * uv.x + iTime) * sin(5.0 * uv.y + iTime);\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("花瓣数"), QStringLiteral("Petals"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-007");
        item.title = QStringLiteral("隧道 Tunnel");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float a = atan(uv.y, uv.x);\n"
            "    float depth = 1.0 / (r + 0.1);\n"
            "    float v = (sin(4.0 * a + iTime + depth * (2.0 + 6.0 * uA)) * 0.5 + 0.5) * smoothstep(1.2, 0.0, r);\n"
            "    o = vec4(v * vec3(0.2, 0.8, 1.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-008");
        item.title = QStringLiteral("螺旋 Spiral");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float a = atan(uv.y, uv.x);\n"
            "    float s = sin(a + r * (10.0 + 30.0 * uA) - 3.0 * iTime);\n"
            "    float v = 0.5 + 0.5 * s * smoothstep(1.0, 0.0, r);\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-009");
        item.title = QStringLiteral("同心环 Rings");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float v = pow(abs(sin(r * (6.0 + 20.0 * uA) - 2.0 * iTime)), 0.5 + 3.0 * uB);\n"
            "    o = vec4(v * vec3(0.9, 0.2, 0.5), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("环密度"), QStringLiteral("Rings"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("清晰"), QStringLiteral("Sharp"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-010");
        item.title = QStringLiteral("星空 Starfield");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y * (20.0 + 40.0 * uA);\n"
            "    vec2 cell = floor(uv);\n"
            "    float h = hash(cell);\n"
            "    float star = 0.0;\n"
            "    if (h >= 0.9) {\n"
            "        float twinkle = sin(3.0 * iTime + 6.28 * h) * 0.5 + 0.5;\n"
            "        star = smoothstep(0.5, 0.0, length(fract(uv) - 0.5)) * (0.3 + 0.7 * twinkle);\n"
            "    }\n"
            "    o = vec4(vec3(star), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-011");
        item.title = QStringLiteral("沃罗诺伊 Voronoi");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y * (4.0 + 12.0 * uA);\n"
            "    vec2 cell = floor(uv);\n"
            "    float md = 8.0;\n"
            "    for (int j = -1; j <= 1; j++) {\n"
            "        for (int i = -1; i <= 1; i++) {\n"
            "            vec2 c = cell + vec2(float(i), float(j));\n"
            "            vec2 p = c + fract(sin(c) * 43758.5453) * 0.7 + 0.15;\n"
            "            md = min(md, length(uv - p));\n"
            "        }\n"
            "    }\n"
            "    float v = md * (0.6 + uB);\n"
            "    o = vec4(0.5 + 0.5 * cos(10.0 * v + vec3(0.0, 2.0, 4.0)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("对比"), QStringLiteral("Contrast"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-012");
        item.title = QStringLiteral("元球 Metaballs");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 4; i++) {\n"
            "        float fi = float(i);\n"
            "        vec2 p = vec2(sin(0.8 * iTime + 1.7 * fi), cos(0.6 * iTime + 2.3 * fi)) * (0.6 + uA);\n"
            "        v += (0.1 + 0.2 * uB) / (length(uv - p) + 0.05);\n"
            "    }\n"
            "    o = vec4(0.5 + 0.5 * cos(2.0 * v + vec3(0.0, 2.0, 4.0)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("范围"), QStringLiteral("Range"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("大小"), QStringLiteral("Size"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-013");
        item.title = QStringLiteral("火焰 Fire");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "float noise(vec2 p) {\n"
            "    vec2 i = floor(p), f = fract(p);\n"
            "    vec2 w = f * f * (3.0 - 2.0 * f);\n"
            "    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), w.x),\n"
            "               mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), w.x), w.y);\n"
            "}\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = noise(vec2(2.0 * uv.x, 4.0 * uv.y + 2.0 * iTime)) * (1.0 - 0.6 * uv.y);\n"
            "    v = pow(max(v, 0.0), 1.0 + 2.0 * uA);\n"
            "    vec3 col = mix(vec3(0.9, 0.3, 0.05), vec3(0.2, 0.05, 0.02), clamp(1.5 * uv.y + 0.5, 0.0, 1.0));\n"
            "    o = vec4(col * v, 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("亮度"), QStringLiteral("Bright"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-014");
        item.title = QStringLiteral("极光 Aurora");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 5; i++) {\n"
            "        float fi = float(i);\n"
            "        v += 0.2 * sin(3.0 * uv.x + iTime + 1.3 * fi + sin(2.0 * uv.y + fi));\n"
            "    }\n"
            "    v = abs(v) * smoothstep(1.2, 0.0, abs(uv.y)) * (0.5 + uA);\n"
            "    o = vec4(v * vec3(0.2, 0.8, 0.4), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("强度"), QStringLiteral("Intensity"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-015");
        item.title = QStringLiteral("熔岩灯 Lava Lamp");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 3; i++) {\n"
            "        float fi = float(i);\n"
            "        vec2 p = vec2(sin(0.5 * iTime + 2.1 * fi), -0.5 + 0.3 * sin(0.7 * iTime + fi));\n"
            "        v += (0.04 + 0.08 * uA) / (length(uv - p) + 0.02);\n"
            "    }\n"
            "    o = vec4(mix(vec3(0.8, 0.15, 0.05), vec3(1.0, 0.6, 0.1), v), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("大小"), QStringLiteral("Size"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-016");
        item.title = QStringLiteral("网格 Grid");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = f / iResolution.y;\n"
            "    float n = 3.0 + 20.0 * uA;\n"
            "    vec2 g = abs(fract(uv * n) - 0.5);\n"
            "    float line = max(g.x, g.y) >= 0.48 ? 1.0 : 0.0;\n"
            "    float v = line * (0.5 + 0.5 * sin(iTime + (uv.x + uv.y) * n));\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("密度"), QStringLiteral("Density"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-017");
        item.title = QStringLiteral("棋盘格 Checkerboard");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float n = 3.0 + 12.0 * uA;\n"
            "    float k = floor(uv.x * n) + floor(uv.y * n) + floor(iTime);\n"
            "    o = vec4(mod(k, 2.0) < 0.5 ? vec3(0.9, 0.2, 0.6) : vec3(0.1, 0.8, 0.9), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("格子数"), QStringLiteral("Cells"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-018");
        item.title = QStringLiteral("矩阵雨 Matrix Rain");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = f / iResolution.y;\n"
            "    float column = floor(uv.x * (3.0 + 20.0 * uA));\n"
            "    float speed = 1.0 + 2.0 * hash(vec2(column, 0.0));\n"
            "    float y = fract(15.0 * uv.y - iTime * speed);\n"
            "    float on = hash(vec2(column, floor(15.0 * uv.y + iTime * speed))) >= 0.5 ? 1.0 : 0.0;\n"
            "    float v = smoothstep(0.0, 0.3, y) * smoothstep(1.0, 0.0, y) * on;\n"
            "    o = vec4(0.1, v, 0.15, 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("列数"), QStringLiteral("Columns"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-019");
        item.title = QStringLiteral("气泡 Bubbles");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 6; i++) {\n"
            "        float fi = float(i);\n"
            "        vec2 p = vec2(0.8 * sin(0.7 * iTime + 2.4 * fi), 2.0 * fract(0.37 * fi + 0.15 * iTime) - 1.0);\n"
            "        float radius = 0.05 + 0.08 * uA + 0.05 * sin(iTime + fi);\n"
            "        v += 0.4 * smoothstep(radius, 0.8 * radius, length(uv - p));\n"
            "    }\n"
            "    o = vec4(v * vec3(0.6, 0.8, 1.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("大小"), QStringLiteral("Size"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-020");
        item.title = QStringLiteral("闪电 Lightning");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    float x = 0.0;\n"
            "    for (int i = 0; i < 12; i++) {\n"
            "        float fi = float(i);\n"
            "        x += (2.0 * hash(vec2(fi, floor(3.0 * iTime))) - 1.0) * 0.2 * (0.4 + uA);\n"
            "        if (uv.y >= -1.0 + 0.18 * fi)\n"
            "            v += smoothstep(0.03, 0.0, abs(uv.x - x));\n"
            "    }\n"
            "    o = vec4(v * vec3(0.8, 0.9, 1.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("分叉"), QStringLiteral("Branch"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-021");
        item.title = QStringLiteral("波浪 Flag Wave");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = f / iResolution.xy;\n"
            "    float wave = sin(10.0 * uv.x + 2.0 * iTime) * 0.03 * (0.5 + uA);\n"
            "    float v = sin((uv.y + wave) * 20.0) * 0.5 + 0.5;\n"
            "    o = vec4(mix(vec3(0.9, 0.1, 0.1), vec3(0.1, 0.1, 0.9), uv.x) * v, 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("波幅"), QStringLiteral("Amplitude"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-022");
        item.title = QStringLiteral("旋转方块 Rotating Squares");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float a = iTime * (0.2 + uA);\n"
            "    uv = mat2(cos(a), sin(a), -sin(a), cos(a)) * uv;\n"
            "    vec2 g = abs(fract(4.0 * uv) - 0.5);\n"
            "    float v = max(g.x, g.y) >= 0.4 ? 1.0 : 0.0;\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("转速"), QStringLiteral("Rotation"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-023");
        item.title = QStringLiteral("彩色轮盘 Color Wheel");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float hue = (atan(uv.y, uv.x) + iTime * (0.2 + 2.0 * uA)) / 6.28318 + 0.5;\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * hue + vec3(0.0, 2.1, 4.2)), 1.0) * smoothstep(1.0, 0.0, r);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("转速"), QStringLiteral("Rotation"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-024");
        item.title = QStringLiteral("迷幻漩涡 Hypnotic Vortex");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    float a = atan(uv.y, uv.x) + iTime * (0.5 + 2.0 * uA) + r * (3.0 + 8.0 * uB);\n"
            "    float v = (sin(2.0 * a) * 0.5 + 0.5) * smoothstep(1.0, 0.0, r);\n"
            "    o = vec4(0.5 + 0.5 * cos(6.28 * v + vec3(0.0, 2.1, 4.2)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("转速"), QStringLiteral("Rotation"), 0.0, 1.0, 0.5};
        item.params << ShaderParamDef{QStringLiteral("uB"), QStringLiteral("螺旋"), QStringLiteral("Spiral"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-025");
        item.title = QStringLiteral("粒子场 Particle Field");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 8; i++) {\n"
            "        float fi = float(i);\n"
            "        vec2 p = 2.0 * vec2(fract(hash(vec2(fi, 0.0)) + 0.1 * iTime * (0.4 + 3.0 * uA)),\n"
            "                            fract(hash(vec2(fi, 1.0)) + 0.07 * iTime)) - 1.0;\n"
            "        v += smoothstep(0.05, 0.0, length(uv - p));\n"
            "    }\n"
            "    o = vec4(v * vec3(0.4, 0.9, 1.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("速度"), QStringLiteral("Speed"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-026");
        item.title = QStringLiteral("烟花 Fireworks");
        item.source = QStringLiteral(
            "float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }\n"
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 3; i++) {\n"
            "        float fi = float(i);\n"
            "        float age = fract(0.3 * iTime + 0.37 * fi);\n"
            "        vec2 c = vec2(2.0 * hash(vec2(fi, 0.0)) - 1.0, 1.6 * hash(vec2(fi, 1.0)) - 0.8);\n"
            "        float radius = age * (0.8 + uA);\n"
            "        v += smoothstep(0.1, 0.0, abs(length(uv - c) - radius)) * (1.0 - age);\n"
            "    }\n"
            "    o = vec4(v * vec3(1.0, 0.6, 0.2), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("大小"), QStringLiteral("Size"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-027");
        item.title = QStringLiteral("雨后涟漪 Raindrops");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 5; i++) {\n"
            "        float fi = float(i);\n"
            "        vec2 c = 2.0 * vec2(fract(sin(7.3 * fi) * 437.5), fract(sin(3.1 * fi) * 437.5)) - 1.0;\n"
            "        float age = fract(iTime * (0.3 + uA) + 0.2 * fi);\n"
            "        v += smoothstep(0.06, 0.0, abs(length(uv - c) - 1.2 * age)) * (1.0 - age);\n"
            "    }\n"
            "    o = vec4(v * vec3(0.3, 0.5, 0.9), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("速度"), QStringLiteral("Speed"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-028");
        item.title = QStringLiteral("脉冲 Pulse");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float d = 8.0 * length(uv) - iTime * (2.0 + 4.0 * uA);\n"
            "    float v = exp(-0.5 * d * d);\n"
            "    o = vec4(v * vec3(0.9, 0.2, 0.8), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("速度"), QStringLiteral("Speed"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-029");
        item.title = QStringLiteral("3D球 Sphere");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float r = length(uv);\n"
            "    if (r > 1.0) {\n"
            "        o = vec4(0.0);\n"
            "        return;\n"
            "    }\n"
            "    vec3 n = normalize(vec3(uv, sqrt(1.0 - r * r)));\n"
            "    vec3 l = normalize(vec3(sin(6.28 * uA), 0.8, cos(6.28 * uA)));\n"
            "    o = vec4(vec3(0.2, 0.4, 0.9) * (0.2 + max(dot(n, l), 0.0)), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("光源"), QStringLiteral("Light"), 0.0, 1.0, 0.5};
        items << item;
    }
    {
        ShaderLibraryItem item;
        item.id = QStringLiteral("builtin-030");
        item.title = QStringLiteral("流光 Streamers");
        item.source = QStringLiteral(
            "void mainImage(out vec4 o, in vec2 f) {\n"
            "    vec2 uv = (2.0 * f - iResolution.xy) / iResolution.y;\n"
            "    float v = 0.0;\n"
            "    for (int i = 0; i < 4; i++) {\n"
            "        float fi = float(i);\n"
            "        float speed = 0.5 + 0.3 * fi + uA;\n"
            "        float yi = 2.0 * fract(2.0 * uv.y + iTime * speed + 0.25 * fi) - 1.0;\n"
            "        float xi = 0.4 * sin(4.0 * uv.y + iTime + fi);\n"
            "        v += smoothstep(0.1, 0.0, abs(uv.x - xi - 0.3 * yi));\n"
            "    }\n"
            "    o = vec4(v * vec3(0.2, 0.8, 1.0), 1.0);\n"
            "}\n");
        item.params << ShaderParamDef{QStringLiteral("uA"), QStringLiteral("流速"), QStringLiteral("Flow"), 0.0, 1.0, 0.5};
        items << item;
    }
    return items;
}
