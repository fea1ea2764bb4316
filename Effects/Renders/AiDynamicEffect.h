#pragma once

// The layer that plays an AI effect description (RType 35). Every frame
// turns the description into the colours of its layer buffer: a procedural pattern
// chosen by the description's mode, or the description's image projected onto the layer.
// The settings panel shows one slider per description parameter; the project keeps
// the description as JSON inside the layer's RItem.
//
// Threads: RenderFrame runs on the layer engine's pool while the GUI thread
// changes the description (sliders, setSpeed, setSpec, language). The description and the
// image cache are guarded by m_mutex; a frame works on a copy taken once.

#include "AiEffectSpec.h"
#include "IEffect.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>
#include <condition_variable>
#include <mutex>

class AiSilhouetteBounds;
class QLabel;
class QSpacerItem;

using AiBoundsCache = std::vector<std::unique_ptr<AiSilhouetteBounds>>;

// The title shown for a description title: the default titles become "AI 波纹" or
// "AI Ripple" by language; any other is returned trimmed.
QString aiDisplayTitle(const QString& specTitle);

// The absolute path of an image asset file: an absolute path as it is; a
// relative one below the data root when a file is there, else below the
// current folder.
QString aiResolveAssetPath(const QString& path);

// The slider label of a parameter in the given language.
QString aiParamLabelText(const QString& id, const QString& label, bool chinese);

class AiDynamicEffect : public QObject, public IRender
{
public:
    static constexpr int kRType = 35;
    // Largest picture an image asset may make us decode.
    static constexpr qint64 kMaxImagePixels = 8192LL * 8192LL;

    AiDynamicEffect(const AiEffectSpec& spec, const QString& prompt, const QString& model);
    ~AiDynamicEffect() override;

    bool RenderFrame() override;
    void StopPause(int) override {}
    void StartContinue(int) override {}
    bool isActive() override { return false; }
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    void setTmpShape(int*** buffer, int x, int y, int z) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    void freeMyObject() override;
    void AnimateReset() override;
    void designerUi() override;
    void setSpeed(double value) override;

    void setSpec(const AiEffectSpec& spec);
    AiEffectSpec spec() const;
    QString prompt() const;
    QString model() const;
    double phase() const { return m_phase.load(); }
    void setPhase(double p);

    // One sample of the description's pattern at normalised (x, y, z) and phase t,
    // in [0, 1]. Grid instances that cannot reach the point within 1/255 are
    // left out.
    static double templateIntensity(const AiEffectSpec& spec, double x, double y, double z, double t);
    // The projected image at (x, y, z); false when no image is cached.
    bool sampleImageAsset(const AiEffectSpec& spec, double x, double y, double z, double t, QColor* color,
                          double* intensity);
    static QColor mixColors(const QColor& a, const QColor& b, double f);
    // Loads the description's image (and mask) into the cache when needed.
    bool ensureImageLoaded(const AiEffectSpec& spec);

    // Panel parts, for tests and the inspector.
    QLabel* infoLabel() const { return m_infoLabel; }
    const QVector<QWidget*>& paramControls() const { return m_paramControls; }

private:
    void snapshot(AiEffectSpec* spec, QString* prompt, QString* model) const;
    void drawCover();
    void rebuildParamControls();
    void onSliderChanged(const QString& id, double v);
    void applyLanguage();
    void endFrame();

    // The description, prompt, model and the image cache. A standard mutex, so that
    // ThreadSanitizer sees what it orders.
    mutable std::mutex m_mutex;
    AiEffectSpec m_spec;
    QString m_prompt;
    QString m_model;
    std::atomic<double> m_phase{0.0};

    QImage m_cachedImage;
    QImage m_cachedMask;
    QString m_cachedImagePath;
    QString m_cachedMaskPath;
    quint64 m_cacheGeneration = 0;
    // The last image that failed to load and its file's size and time then:
    // it is decoded again only when these change.
    QString m_failedImagePath;
    QString m_failedStamp;

    // Where the silhouettes of recent frames stay dark; the frame alone uses it.
    AiBoundsCache m_boundsCache;

    QLabel* m_infoLabel = nullptr;
    QVector<QWidget*> m_paramControls;
    QSpacerItem* m_spacer = nullptr;

    // Freeing: a frame in progress stops at its next cell; the object is
    // deleted only after every frame has returned.
    std::atomic<bool> m_deleting{false};
    std::mutex m_frameMutex;
    std::condition_variable m_frameIdle;
    int m_framesRunning = 0;
    bool m_deleteWhenIdle = false;
};
