// The fragment programs of the GPU presets. Each body declares what the
// renderer provides (vUv and the six uniforms) and writes an opaque colour.
#include "ShaderStage.h"

#define VZ_GPU_HEAD                                                                  \
    "varying vec2 vUv;\n"                                                            \
    "uniform vec2 uRes;\n"                                                           \
    "uniform float uTime;\n"                                                         \
    "uniform vec3 uAccent;\n"                                                        \
    "uniform vec3 uBg0;\n"                                                           \
    "uniform vec3 uBg1;\n"                                                           \
    "uniform float uLight;\n"                                                        \
    "float hash21(vec2 q) { return fract(sin(q.x * 127.1 + q.y * 311.7) * 43758.5453); }\n" \
    "float vnoise(vec2 q) {\n"                                                       \
    "    vec2 i = floor(q); vec2 f = fract(q); vec2 w = f * f * (3.0 - 2.0 * f);\n"  \
    "    float a = hash21(i); float b = hash21(i + vec2(1.0, 0.0));\n"               \
    "    float c = hash21(i + vec2(0.0, 1.0)); float d = hash21(i + vec2(1.0, 1.0));\n" \
    "    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);\n"                          \
    "}\n"                                                                            \
    "float fall(float e0, float e1, float x) { return 1.0 - smoothstep(e0, e1, x); }\n" \
    "vec3 lightTint(vec3 col, vec3 c, float k) { return uLight > 0.5 ? mix(col, c, k) : col; }\n"

// fbm with N octaves and lacunarity L, amplitudes 0.5, 0.25, ... (not normalised).
#define VZ_GPU_FBM(N, L)                                                             \
    "float fbm(vec2 q) {\n"                                                          \
    "    float s = 0.0; float a = 0.5;\n"                                            \
    "    for (int k = 0; k < " #N "; ++k) { s += a * vnoise(q); q *= " #L "; a *= 0.5; }\n" \
    "    return s;\n"                                                                \
    "}\n"

// The centred point p = (vUv - 0.5) * (A, 1) * s.
#define VZ_GPU_P(S)                                                                  \
    "    float A = uRes.x / uRes.y;\n"                                               \
    "    vec2 p = (vUv - 0.5) * vec2(A, 1.0) * " #S ";\n"                            \
    "    float r = length(p);\n"                                                     \
    "    float th = atan(p.y, p.x);\n"                                               \
    "    float t = uTime;\n"

namespace vududozev_gpu {

const GpuProgram kPrograms[] = {
    {"gpu-plasma", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(6.4) R"(
    float v = sin(2.3 * p.x + 1.1 * t) + sin(2.0 * p.y - 0.8 * t) + sin(1.7 * (p.x + p.y) + 0.6 * t) + sin(2.9 * r - 1.4 * t);
    float k = 0.25 * v;
    vec3 col = mix(uBg0, uAccent, smoothstep(-0.20, 0.45, k));
    col = mix(col, vec3(1.0, 0.36, 0.66), 0.65 * smoothstep(0.45, 0.90, k));
    col = mix(col, vec3(1.0), 0.45 * smoothstep(0.90, 1.0, k));
    col = lightTint(col, vec3(0.12, 0.14, 0.2), 0.18);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-tunnel", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    float rr = r + 0.035;
    float v = 0.55 / (rr + 0.02) + 1.5 * t;
    float rings = 0.5 + 0.5 * sin(9.0 * v);
    float sides = 0.85 + 0.15 * sin(6.0 * th + 0.8 * v);
    float k = rings * sides;
    vec3 col = mix(uBg0, uAccent, smoothstep(0.06, 0.80, k));
    col = mix(col, vec3(1.0, 0.30, 0.62), 0.55 * smoothstep(0.78, 1.0, k));
    col *= smoothstep(0.02, 0.30, rr);
    col = lightTint(col, vec3(0.1, 0.13, 0.2), 0.2);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-julia", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.7) R"(
    vec2 c = vec2(-0.745 + 0.075 * sin(0.23 * t), 0.113 + 0.06 * cos(0.19 * t));
    vec2 z = p;
    float n = 0.0;
    for (int i = 0; i < 90; ++i) {
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        if (z.x * z.x + z.y * z.y > 4.0) break;
        n += 1.0;
    }
    vec3 col;
    if (n >= 90.0) {
        col = mix(uBg0, 0.25 * uAccent, 0.35);
        col = lightTint(col, vec3(0.1, 0.12, 0.18), 0.75);
    } else {
        float k = clamp(n / 55.0, 0.0, 1.0);
        col = mix(vec3(0.02, 0.03, 0.08), uAccent, smoothstep(0.0, 0.45, k));
        col = mix(col, vec3(1.0, 0.42, 0.75), 0.85 * smoothstep(0.55, 0.95, k));
        col = lightTint(col, vec3(0.1, 0.12, 0.18), 0.15);
    }
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-kaleido", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    float a = th + 0.15 * t;
    float s = 6.2831853 / 12.0;
    a = a - s * floor(a / s);
    a = abs(a - s / 2.0) / (s / 2.0);
    float v = sin(11.0 * r - 1.8 * t) * cos(a * 3.14159 * 2.0);
    float rings = sin(4.5 * r + 0.9 * t);
    float k = 0.5 + 0.5 * (0.6 * v + 0.4 * rings);
    vec3 col = mix(uBg0, uAccent, smoothstep(0.12, 0.75, k));
    col = mix(col, vec3(1.0, 0.45, 0.72), 0.7 * smoothstep(0.72, 0.98, k));
    col *= fall(0.15, 1.25, r);
    col = lightTint(col, vec3(0.15, 0.2, 0.3), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-nebula", VZ_GPU_HEAD VZ_GPU_FBM(5, 2.03) R"(
void main() {
    vec2 u = vUv;
    float s = 0.05 * uTime;
    vec2 q = vec2(fbm(3.0 * u + vec2(s, 0.0)), fbm(3.0 * u + vec2(5.2, 1.3) - s));
    float f = fbm(2.2 * u + 1.8 * q + vec2(0.6 * s, 0.0));
    vec3 col = mix(uBg0, uAccent, smoothstep(0.32, 0.82, f));
    col = mix(col, vec3(1.0, 0.36, 0.72), 0.55 * smoothstep(0.55, 0.95, f));
    col = mix(col, vec3(0.55, 0.35, 1.0), 0.28 * smoothstep(0.18, 0.55, f));
    col = lightTint(col, vec3(0.95, 0.96, 1.0), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-aurora", VZ_GPU_HEAD VZ_GPU_FBM(4, 2.01) R"(
void main() {
    vec2 u = vUv;
    float t = uTime;
    float n = fbm(vec2(3.0 * u.x, 0.12 * t));
    float c = 0.52 + 0.10 * sin(4.6 * u.x + 0.55 * t) + 0.05 * sin(12.0 * u.x - 0.85 * t + 4.0 * n);
    float d = u.y - c;
    float rays = 0.55 + 0.45 * sin(80.0 * u.x + 1.8 * t + 9.0 * n);
    float glow = exp(-9.0 * abs(d)) * rays;
    float body = smoothstep(0.0, 0.045, d) * exp(-3.2 * max(d, 0.0)) * (0.55 + 0.45 * n);
    vec3 col = uBg0 + 0.38 * body * uAccent + 0.30 * body * vec3(0.10, 0.85, 0.55) + 0.30 * glow * uAccent
             + 0.22 * body * vec3(0.55, 0.25, 0.85);
    col = lightTint(col, vec3(0.95), 0.35);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-liquid", VZ_GPU_HEAD VZ_GPU_FBM(4, 2.02) "void main() {\n" VZ_GPU_P(3.2) R"(
    float s = 0.18 * t;
    float q = fbm(p + vec2(s, -0.6 * s));
    float w = fbm(p + 2.2 * q + vec2(-0.7 * s, s));
    float k = smoothstep(0.24, 0.80, w);
    vec3 col = mix(uBg0, uAccent, k);
    col = mix(col, vec3(1.0, 0.92, 0.82), 0.45 * pow(k, 6.0));
    col = mix(col, vec3(0.75, 0.4, 1.0), 0.22 * smoothstep(0.1, 0.5, w));
    col = lightTint(col, vec3(0.95), 0.2);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-rings", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    float wave = 0.0;
    for (int i = 0; i < 4; ++i) {
        float phase = fract(0.13 * t + 0.25 * float(i));
        float radius = 1.5 * phase;
        float e = (r - radius) / 0.055;
        wave += exp(-e * e) * (1.0 - phase);
    }
    float k = clamp(wave, 0.0, 1.0);
    vec3 col = uBg0 + 1.35 * k * uAccent + 0.35 * k * k * k * vec3(1.0);
    col *= fall(0.2, 1.6, r);
    col = lightTint(col, vec3(0.95), 0.3);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-vortex", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    float rr = r + 0.02;
    float spiral = 3.0 * th + 7.0 * log(rr) - 2.2 * t;
    float k = 0.5 + 0.5 * sin(spiral);
    vec3 col = mix(uBg0, uAccent, smoothstep(0.18, 0.88, k));
    col = mix(col, vec3(1.0, 0.42, 0.72), 0.55 * smoothstep(0.72, 1.0, k));
    col *= smoothstep(0.02, 0.26, rr);
    col = lightTint(col, vec3(0.12, 0.14, 0.2), 0.2);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-caustics", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.6) R"(
    vec2 q = p;
    float c = 0.0;
    for (int i = 0; i < 4; ++i) {
        c += abs(sin(2.1 * q.x + 0.45 * t) + sin(2.3 * q.y - 0.35 * t));
        q = 1.63 * q + vec2(1.3, -0.7);
    }
    c *= 0.25;
    float k = pow(clamp(1.0 - abs(c - 1.0), 0.0, 1.0), 7.0);
    vec3 col = uBg0 + 1.5 * k * uAccent + 0.45 * k * k * k * k * vec3(1.0);
    col = lightTint(col, vec3(0.1, 0.13, 0.2), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-starfield", VZ_GPU_HEAD R"(
void main() {
    float A = uRes.x / uRes.y;
    float t = uTime;
    vec2 u = vUv * vec2(A, 1.0);
    vec3 col = uBg0;
    float e = (u.y - 0.45 - 0.08 * sin(3.0 * u.x)) * 3.0;
    float band = exp(-e * e);
    col += 0.10 * band * uAccent + 0.06 * band * vec3(0.35, 0.2, 0.6);
    float stars = 0.0;
    for (int i = 0; i < 2; ++i) {
        float fi = float(i);
        float scale = 26.0 + 34.0 * fi;
        vec2 cell = floor(scale * u);
        vec2 f = fract(scale * u);
        float h = hash21(cell + 31.7 * fi);
        vec2 pos = vec2(hash21(cell + 1.3), hash21(cell + 7.1));
        float d = length(f - pos);
        float twinkle = 0.55 + 0.45 * sin(t * (1.0 + 2.0 * h) + 40.0 * h);
        stars += fall(0.0, 0.06, d) * step(0.72, h) * twinkle * (1.0 - 0.35 * fi);
    }
    col += clamp(stars, 0.0, 1.0) * vec3(0.9, 0.95, 1.0);
    if (uLight > 0.5) col = 0.93 - 0.55 * col;
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-hex", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    vec2 g = vec2(1.0, 1.7320508);
    vec2 a = mod(3.6 * p, g) - g / 2.0;
    vec2 b = mod(3.6 * p - g / 2.0, g) - g / 2.0;
    vec2 q = dot(a, a) < dot(b, b) ? a : b;
    float d = max(0.866025 * abs(q.x) + 0.5 * abs(q.y), abs(q.y));
    float border = smoothstep(0.30, 0.48, d);
    float R = 2.4 * fract(0.16 * t);
    float e = (r - R) / 0.09;
    float glow = exp(-e * e);
    vec3 col = uBg0 + 0.22 * border * uAccent + 1.2 * border * glow * uAccent + 0.4 * border * glow * glow * glow * vec3(1.0);
    col = lightTint(col, vec3(0.12, 0.15, 0.22), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-fire", VZ_GPU_HEAD VZ_GPU_FBM(4, 2.05) R"(
void main() {
    vec2 u = vUv;
    float t = uTime;
    float m1 = fbm(vec2(6.0 * u.x, 3.2 * u.y - 1.6 * t));
    float m2 = fbm(vec2(13.0 * u.x + 2.0, 7.0 * u.y - 2.6 * t));
    float flame = smoothstep(0.05, 0.8, 1.45 * (1.0 - u.y) - 0.65 * m1 - 0.2 * m2 + 0.12);
    vec3 col = mix(uBg0, vec3(1.0, 0.32, 0.04), 1.25 * flame);
    col = mix(col, vec3(1.0, 0.78, 0.25), 0.85 * pow(flame, 2.2));
    col = mix(col, vec3(1.0, 0.97, 0.88), 0.7 * pow(flame, 5.0));
    col = lightTint(col, vec3(0.25, 0.15, 0.1), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-smoke", VZ_GPU_HEAD VZ_GPU_FBM(5, 2.02) R"(
void main() {
    vec2 u = vUv;
    vec2 flow = vec2(0.0, -0.10 * uTime);
    float m1 = fbm(3.2 * u + flow);
    float m2 = fbm(6.5 * u + 1.7 * flow + vec2(4.7, 1.3));
    float k = smoothstep(0.42, 0.88, 0.62 * m1 + 0.38 * m2);
    bool light = uLight > 0.5;
    vec3 smoke = light ? vec3(0.55, 0.58, 0.64) : vec3(0.80, 0.84, 0.92);
    vec3 col = mix(uBg0, smoke, k * (light ? 0.35 : 0.45));
    col = mix(col, uAccent, 0.22 * smoothstep(0.62, 1.0, k));
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-metal", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(4.0) R"(
    float warp = vnoise(1.7 * p + 0.04 * t) + 0.5 * vnoise(3.4 * p - 0.03 * t);
    float bands = sin(7.0 * (p.y + 2.2 * warp) + 0.25 * t);
    float k = 0.5 + 0.5 * bands;
    vec3 col = mix(vec3(0.05, 0.06, 0.09), vec3(0.80, 0.86, 1.0), k * k * k);
    col = mix(col, uAccent, 0.22);
    col *= 0.55 + 0.55 * exp(-0.30 * r);
    col = lightTint(col, vec3(0.90, 0.92, 0.96), 0.55);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-bloom", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(2.0) R"(
    float rays = pow(0.5 + 0.5 * cos(14.0 * th + 5.0 * r - 1.4 * t), 6.0);
    float glow = exp(-2.2 * r);
    vec3 col = uBg0 + uAccent * (1.5 * rays * glow + 0.55 * glow) + 0.55 * glow * glow * glow * glow * vec3(1.0);
    col = lightTint(col, vec3(0.12, 0.14, 0.2), 0.22);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-water", VZ_GPU_HEAD R"(
float wave(vec2 q, float t) {
    return sin(2.1 * q.x + 0.9 * t) + sin(1.7 * q.y - 0.7 * t) + sin(1.3 * (q.x + q.y) + 0.5 * t)
         + 0.5 * sin(3.1 * (q.x - q.y) - 1.3 * t);
}
void main() {
)" VZ_GPU_P(9.0) R"(
    float e = 0.02;
    float hx = wave(p + vec2(e, 0.0), t) - wave(p - vec2(e, 0.0), t);
    float hy = wave(p + vec2(0.0, e), t) - wave(p - vec2(0.0, e), t);
    vec3 n = normalize(vec3(-2.0 * hx, -2.0 * hy, 0.55));
    vec3 L = normalize(vec3(0.45, 0.6, 0.65));
    float nl = dot(n, L);
    float diff = clamp(nl, 0.0, 1.0);
    vec3 refl = -L + 2.0 * nl * n;
    float spec = pow(clamp(refl.z, 0.0, 1.0), 70.0);
    vec3 col = uBg0 + uAccent * (0.30 * diff + 0.85 * spec) + 0.35 * spec * vec3(1.0);
    col = lightTint(col, vec3(0.12, 0.16, 0.22), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-holo", VZ_GPU_HEAD R"(
void main() {
    float t = uTime;
    float scan = 0.5 + 0.5 * sin(700.0 * vUv.y + 12.0 * t);
    float flick = 0.88 + 0.12 * sin(37.0 * t) * sin(13.0 * t);
    float bars = step(0.55, fract(22.0 * vUv.y - 0.10 * t)) * smoothstep(0.42, 0.62, vUv.y);
    float e = (fract(vUv.y + 0.12 * t) - 0.5) * 22.0;
    float sweep = exp(-e * e);
    float s8 = scan * scan; s8 = s8 * s8; s8 = s8 * s8;
    vec3 col = uBg0 + uAccent * (0.05 + 0.14 * scan + 0.10 * bars) * flick + 0.25 * sweep * uAccent
             + 0.08 * s8 * vec3(0.2, 0.6, 1.0);
    col = lightTint(col, vec3(0.12, 0.2, 0.22), 0.25);
    gl_FragColor = vec4(col, 1.0);
}
)"},
    {"gpu-grid", VZ_GPU_HEAD "void main() {\n" VZ_GPU_P(1.0) R"(
    float y = p.y - 0.10;
    vec3 col = uBg0;
    if (y > 0.0) {
        float z = 0.55 / y;
        vec2 g = vec2(1.6 * z * p.x, z + 0.7 * t);
        vec2 f = abs(fract(g) - 0.5);
        float line = smoothstep(0.44, 0.5, max(f.x, f.y));
        float fade = exp(-0.28 * z);
        col += 1.1 * line * fade * uAccent + 0.55 * exp(-26.0 * y) * uAccent;
    } else {
        vec2 sp = 40.0 * vUv * vec2(A, 1.0);
        float h = hash21(floor(sp));
        float d = length(fract(sp) - vec2(0.5));
        float star = fall(0.0, 0.06, d) * step(0.93, h) * (0.6 + 0.4 * sin(2.0 * t + 30.0 * h));
        col += star * vec3(0.9, 0.95, 1.0) + 0.10 * exp(-6.0 * y) * uAccent;
    }
    col = lightTint(col, vec3(0.93), 0.35);
    gl_FragColor = vec4(col, 1.0);
}
)"},
};

} // namespace vududozev_gpu

const GpuProgram* gpuPrograms()
{
    return vududozev_gpu::kPrograms;
}

int gpuProgramCount()
{
    return int(sizeof(vududozev_gpu::kPrograms) / sizeof(vududozev_gpu::kPrograms[0]));
}
