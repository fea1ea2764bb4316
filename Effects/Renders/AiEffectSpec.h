#pragma once

// The AI effect description: a plain value record naming one of thirteen
// motion templates, two colours, an optional silhouette word and image
// asset, and the tunable parameters the layer's sliders show. Its JSON form
// (what the chat service answers, what a project and the AI effect library
// keep) is read forgivingly: a wrong value falls back, is clamped or is cut;
// only text that holds no JSON object is refused.

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

enum AiEffectMode {
    AiModeRipple = 0,
    AiModeScan = 1,
    AiModeNoise = 2,
    AiModePulse = 3,
    AiModeVortex = 4,
    AiModeBeam = 5,
    AiModeHeart = 6,
    AiModeFlower = 7,
    AiModeFirework = 8,
    AiModeStar = 9,
    AiModeCreature = 10,
    AiModePlant = 11,
    AiModePortrait = 12
};

// v clamped between the two ends of a range whose ends may come in either
// order; the ends themselves are never swapped. A NaN gives the lower end.
double aiClampToRange(double v, double min, double max);

// A JSON number that is whole and fits an int (no fraction, in range).
bool aiJsonWholeNumber(const QJsonValue& v, int* out);

// A double parameter rounded to an int (halves upward) for use as a count or
// an index; values beyond ±1e6 (and non-finite ones) are limited first.
int aiRoundParam(double v);

struct AiEffectParam
{
    AiEffectParam() = default;
    AiEffectParam(const QString& id, const QString& label, double min, double max, double defaultValue);

    QString id;
    QString label;
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.5;
    double value = 0.5;

    bool operator==(const AiEffectParam& o) const;
};

struct AiImageAsset
{
    QString assetType;
    QString imagePath;
    QString maskPath;
    QString sourcePrompt;
    QString imageModel;
    QString imageProvider;
    QString projectionMode = QStringLiteral("hybrid");
    int seed = -1;
    double depthStrength = 0.35;
    double alphaThreshold = 0.08;
    double edgeGlow = 0.35;
    double scanStrength = 0.25;

    bool hasImage() const { return !imagePath.trimmed().isEmpty(); }
    bool operator==(const AiImageAsset& o) const;

    // The asset read from a description document ("imageAsset", else "asset", else
    // the document's own top level).
    static AiImageAsset fromJson(const QJsonObject& document);
};

struct AiEffectSpec
{
    AiEffectSpec();

    QString title;
    QString description;
    QString templateId;
    QString blendMode;
    QString commonFxPreset;
    QString referenceImageUrl;
    QString referencePageUrl;
    QString referenceSource;
    int mode = AiModeRipple;
    QColor colorA;
    QColor colorB;
    QString maskId;
    AiImageAsset imageAsset;
    int durationMs = 6000;
    QVector<AiEffectParam> parameters;

    bool operator==(const AiEffectSpec& o) const;
    bool operator!=(const AiEffectSpec& o) const { return !(*this == o); }

    // A copy that shares no string or list data with this one, for handing a
    // description from one thread to another.
    AiEffectSpec detachedCopy() const;

    static AiEffectSpec defaultSpec();
    static QColor defaultColorA() { return QColor(60, 180, 255); }
    static QColor defaultColorB() { return QColor(180, 60, 255); }

    const AiEffectParam* findParam(const QString& id) const;
    AiEffectParam* findParam(const QString& id);
    double paramValue(const QString& id, double fallback) const;
    AiEffectParam* setParamValue(const QString& id, double v);

    static int modeFromText(const QString& word);
    static QString modeName(int mode);

    // --- JSON form -----------------------------------------------------------
    QJsonObject toJson() const;
    QString toJsonText(QJsonDocument::JsonFormat format) const;
    QString paramValuesJson() const;
    static bool fromJson(const QJsonObject& document, AiEffectSpec* spec, QString* error);
    static bool fromJsonText(const QString& text, AiEffectSpec* spec, QString* error);
    void applyParamValuesJson(const QString& text);
};

// The text of a chat reply that should hold the JSON object: the inside of a
// code fence, then from the first "{" to the last "}".
QString extractJsonObjectText(const QString& reply);
QColor aiColorFromJson(const QJsonValue& value, const QColor& fallback);
QString aiColorToHex(const QColor& color);
