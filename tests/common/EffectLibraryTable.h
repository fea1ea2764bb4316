#pragma once

// Every effect plug-in library the program ships, written once: the tests of
// the libraries take their rows from here. A row whose library is built by a
// later piece of work carries that work's name in `comingWith`; the work that
// builds the library clears it, and the list test fails both when a marked
// library is built and when an unmarked one is missing.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace effectlibraries {

enum class LibraryKind {
    Single,  // one effect kind, an IEffect of its RType
    Presets, // also offers numbered presets
    Example, // the SDK example: its effect is no IEffect
};

struct LibraryRow
{
    const char* word;         // revudazede_effect_<word>.so
    const char* pluginClass;
    const char* displayName;  // in English
    const char* category;
    int rtype;
    const char* effectClass;
    LibraryKind kind;
    const char* comingWith;   // null: built now

    QString fileName() const { return QStringLiteral("revudazede_effect_%1.so").arg(QLatin1String(word)); }
    QString id() const
    {
        return kind == LibraryKind::Example ? QStringLiteral("com.revudazede.effects.%1").arg(QLatin1String(word))
                                            : QStringLiteral("com.revudazede.effects.%1.dll").arg(QLatin1String(word));
    }
};

inline constexpr LibraryRow kLibraries[] = {
    {"aidynamic", "AiDynamicPlugin", "AI Dynamic (DLL)", "ai", 35, "AiDynamicEffect", LibraryKind::Single, nullptr},
    {"musicrhythm", "MusicRhythmPlugin", "Music Rhythm (DLL)", "music", 37, "MusicRhythmEffect", LibraryKind::Single, nullptr},
    {"generalvideo", "GeneralVideoCpPlugin", "General Video (DLL)", "video", 99, "GeneralVideoCP", LibraryKind::Single, nullptr},
    {"gradualchange", "GradualChangePlugin", "Gradual Change (DLL)", "dynamics", 1, "GradualChange", LibraryKind::Single, nullptr},
    {"shockshatter", "ShockShatterPlugin", "Shock Shatter (DLL)", "particle", 28, "ShockShatterEffect", LibraryKind::Single, nullptr},
    {"explosiondebris", "ExplosionDebrisPlugin", "Explosion Debris (DLL)", "particle", 24, "ExplosionDebrisEffect", LibraryKind::Single, nullptr},
    {"fluidflame", "FluidFlamePlugin", "Fluid Flame (DLL)", "particle", 26, "FluidFlameEffect", LibraryKind::Single, nullptr},
    {"plasmafield", "PlasmaFieldPlugin", "Plasma Field (DLL)", "dynamics", 25, "PlasmaFieldEffect", LibraryKind::Single, nullptr},
    {"fractallightning", "FractalLightningPlugin", "Fractal Lightning (DLL)", "particle", 27, "FractalLightningEffect", LibraryKind::Single, nullptr},
    {"magicellipsoid", "MagicEllipsoidPlugin", "Magic Ellipsoid (DLL)", "dynamics", 5, "MagicEllipsoid", LibraryKind::Single, nullptr},
    {"rainbow", "RainBowPlugin", "Rainbow (DLL)", "common", 6, "RainBow", LibraryKind::Single, nullptr},
    {"screencapture", "ScreenCapturePlugin", "Screen Capture (DLL)", "capture", 36, "ScreenCaptureEffect", LibraryKind::Single, nullptr},
    {"snowdrop", "SnowDropPlugin", "Snow Drop (DLL)", "particle", 3, "SnowDropEffect", LibraryKind::Single, nullptr},
    {"singlecolor", "SingleColorPlugin", "Single Color (DLL)", "common", 2, "CSingleColor", LibraryKind::Single, nullptr},
    {"textfileds", "TextFiledsPlugin", "Text Fields (DLL)", "common", 4, "TextFiledsEffect", LibraryKind::Single, nullptr},
    {"raindrop", "RainDropPlugin", "Rain Drop (DLL)", "particle", 23, "RainDropEffect", LibraryKind::Single, nullptr},
    {"firework", "FireworkPlugin", "Firework (DLL)", "particle", 10, "FireworkEffect", LibraryKind::Single, nullptr},
    {"particlefountain", "ParticleFountainPlugin", "Particle Fountain (DLL)", "particle", 11, "ParticleFountainEffect", LibraryKind::Single, nullptr},
    {"starfield", "StarFieldPlugin", "Star Field (DLL)", "particle", 19, "StarFieldEffect", LibraryKind::Single, nullptr},
    {"comettrail", "CometTrailPlugin", "Comet Trail (DLL)", "particle", 20, "CometTrailEffect", LibraryKind::Single, nullptr},
    {"movingheadsweep", "MovingHeadSweepPlugin", "Moving Head Sweep (DLL)", "stage", 32, "MovingHeadSweepEffect", LibraryKind::Single, nullptr},
    {"tunnelscanner", "TunnelScannerPlugin", "Tunnel Scanner (DLL)", "stage", 34, "TunnelScannerEffect", LibraryKind::Single, nullptr},
    {"strobeburst", "StrobeBurstPlugin", "Strobe Burst (DLL)", "stage", 31, "StrobeBurstEffect", LibraryKind::Single, nullptr},
    {"laserfan", "LaserFanPlugin", "Laser Fan (DLL)", "stage", 30, "LaserFanEffect", LibraryKind::Single, nullptr},
    {"matrixblinder", "MatrixBlinderPlugin", "Matrix Blinder (DLL)", "stage", 33, "MatrixBlinderEffect", LibraryKind::Single, nullptr},
    {"volumetricbeam", "VolumetricBeamPlugin", "Volumetric Beam (DLL)", "stage", 29, "VolumetricBeamEffect", LibraryKind::Single, nullptr},
    {"collisionwave", "CollisionWavePlugin", "Collision Wave (DLL)", "dynamics", 12, "CollisionWaveEffect", LibraryKind::Single, nullptr},
    {"scanline", "ScanLinePlugin", "Scan Line (DLL)", "dynamics", 22, "ScanLineEffect", LibraryKind::Single, nullptr},
    {"ripple", "RipplePlugin", "Ripple (DLL)", "dynamics", 17, "RippleEffect", LibraryKind::Single, nullptr},
    {"vortex", "VortexPlugin", "Vortex (DLL)", "dynamics", 18, "VortexEffect", LibraryKind::Single, nullptr},
    {"diffusionring", "DiffusionRingPlugin", "Diffusion Ring (DLL)", "dynamics", 13, "DiffusionRingEffect", LibraryKind::Single, nullptr},
    {"noiseflicker", "NoiseFlickerPlugin", "Noise Flicker (DLL)", "dynamics", 21, "NoiseFlickerEffect", LibraryKind::Single, nullptr},
    {"flame", "FlamePlugin", "Flame (DLL)", "particle", 8, "FlameEffect", LibraryKind::Single, nullptr},
    {"lightning", "LightningPlugin", "Lightning (DLL)", "particle", 16, "LightningEffect", LibraryKind::Single, nullptr},
    {"dualflame", "DualFlamePlugin", "Dual Flame (DLL)", "particle", 9, "DualFlameEffect", LibraryKind::Single, nullptr},
    {"pulse", "PulsePlugin", "Pulse (DLL)", "dynamics", 14, "PulseEffect", LibraryKind::Single, nullptr},
    {"breath", "BreathPlugin", "Breath (DLL)", "dynamics", 15, "BreathEffect", LibraryKind::Single, nullptr},
    {"vududozev", "VududoZevPlugin", "Vududo Zev", "aurora", 76, "VodovaVoziro", LibraryKind::Presets, nullptr},
    {"example", "ExampleEffectPlugin", "Example Effect", "common", 0, "ExampleEffect", LibraryKind::Example, nullptr},
};

inline constexpr std::size_t kLibraryCount = sizeof(kLibraries) / sizeof(kLibraries[0]);

// The row of the library revudazede_effect_<word>.so; null when the table
// has none.
inline const LibraryRow* findLibrary(const char* word)
{
    for (const LibraryRow& row : kLibraries) {
        if (qstrcmp(row.word, word) == 0)
            return &row;
    }
    return nullptr;
}

// The row of a library the caller knows is in the table (the first row
// otherwise, so a misspelt word shows as a wrong name, never a crash).
inline const LibraryRow& library(const char* word)
{
    const LibraryRow* row = findLibrary(word);
    return row ? *row : kLibraries[0];
}

} // namespace effectlibraries
