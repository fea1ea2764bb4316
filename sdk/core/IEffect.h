#pragma once

// The effect object model shared by the main program and every effect
// plug-in: IEffectBase (bare interface), IEffect (state every layer shares),
// IRender (pixel effects) and IVRender (video effects).
//
// Plug-ins are compiled against these declarations and call them across the
// library boundary, so the order of the virtual functions and the order and
// types of the data members are part of Lumenkit's binary interface: never
// insert or reorder virtual functions, and add new data only at the end of a
// class.
//
// ---------------------------------------------------------------------------
// Settings and threads (read this before writing an effect)
//
// A layer stack calls RenderFrame() and then applyCommonPostProcess() on a
// worker thread of the global pool, once per frame, while the GUI thread
// (inspector, map dialog, settings panel, project reader, effect queue) may
// change the effect's settings. The rules:
//
// 1. Common settings (the Common* and Map* members, the two map-position
//    copies, opacity, output brightness, LayerBlendMode, the clear-pending
//    flag, the bound layer buffer and its size) are written only while the
//    settings lock is held:
//
//        { auto lock = effect->lockSettings(); effect->CommonBlur = 4; }
//
//    or through a member function that takes the lock itself (setPosition,
//    setOpacity, setOutputBrightness, setTmpShape, setCommonFxSettings,
//    resetCommonFx, requestBufferClear, ReadSettingIn, copyCommonSettingsTo).
//    The lock is recursive, so a writer that holds it may call those too.
//    Never hold it while waiting for a render task, and never take another
//    effect's lock while holding one (copyCommonSettingsTo copies out first).
//
// 2. Render code reads common settings only through a snapshot taken once
//    per frame: commonFxSettings() copies them under the lock; the base
//    RenderFrame() and applyCommonPostProcess() already do so.
//
// 3. Settings of your own effect that RenderFrame() reads:
//    - scalars (speed, counts, flags, colours as ints) as std::atomic copies
//      that your change handlers store and RenderFrame() loads;
//    - strings, colour lists and other containers: copy them into locals at
//      the start of RenderFrame() while holding lockSettings(), and write
//      them from the GUI thread only while holding it too. Make the copy
//      unshared (unsharedCopy(), or QVector(v.cbegin(), v.cend())): a plain
//      Qt copy shares its data with the member, and the GUI thread's next
//      assignment then frees it inside Qt, where ThreadSanitizer cannot see
//      the reference count that makes this safe.
//    IRender's speed goes through setSpeed()/cSpeed(), which take the lock.
//
// 4. Render code never touches a widget (panel, sliders, map dialog).
//
// 5. A connection whose handler touches the effect uses lifetimeGuard() as
//    its context (or is disconnected in the destructor), so it ends when the
//    effect is freed even when the sending widget lives on. The map dialog's
//    builder hands its dialog to adoptMapDialog() and connects the dialog's
//    controls with lifetimeGuard() as context; a dialog still held when the
//    effect is freed is deleted on the next event-loop pass.
// ---------------------------------------------------------------------------

#include "lumenkit_global.h"
#include "CommonFxSettings.h"
#include "IEffectBase.h"

#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QVector3D>

#include <atomic>
#include <mutex>

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;
class QXmlStreamReader;
class QXmlStreamWriter;

class CSliderSpinbox;
class IMapPreviewHost;
class IEffect;

// While true, IRender's destructor leaves the settings panel and the map
// dialog alone (the application is tearing everything down at exit).
LUMENKIT_EXPORT std::atomic<bool>& effectsAppClosing();

class LUMENKIT_EXPORT IEffect : public IEffectBase
{
public:
    IEffect();
    ~IEffect() override;
    IEffect(const IEffect&) = delete;
    IEffect& operator=(const IEffect&) = delete;

    // --- virtual operations, in slot order --------------------------------
    QString effectId() override;
    QString title() override;
    bool RenderFrame() override;
    void StopPause(int) override = 0;
    void StartContinue(int) override = 0;
    bool isActive() override = 0;
    IEffect* cloneNewObj() override = 0;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;

    virtual void setTmpShape(int*** buffer, int x, int y, int z);
    virtual QPixmap coverPixmap() = 0;
    virtual QString effectTitle() = 0;
    virtual void SetRPlayTime(int) = 0;
    virtual int RPlayTime() = 0;
    virtual int getRType();
    virtual void setRType(int type);
    virtual void setPosition(int x, int y, int z);
    virtual QVector3D mapPosition();
    virtual void freeMyObject() = 0;
    virtual QWidget* TabWidgetUI();
    virtual int Opacity();
    virtual void setOpacity(int value);
    virtual int outputBrightness() const;
    virtual void setOutputBrightness(int value);
    virtual QVector3D layoutMatrix();
    virtual void AnimateReset();
    virtual QPushButton* MapButton();
    virtual void applyCommonPostProcess();
    virtual void designerUi();

    // --- common effects ----------------------------------------------------
    bool hasCommonFx() const;
    void resetCommonFx();
    void copyCommonSettingsTo(IEffect* target) const;
    QString commonFxSummary(bool chinese) const;

    // --- map dialog and preview host ---------------------------------------
    void setMapPreviewRender(QObject* host);
    void detachMapPreviewUi();
    void ApplyMapFormThemeStyles();

    // --- settings protocol (see the top of this file) -----------------------
    using SettingsLock = std::unique_lock<std::recursive_mutex>;
    SettingsLock lockSettings() const;
    // The common settings as a render task sees them, copied under the lock.
    lumensdk::CommonFxSettings commonFxSettings() const;
    // Writes every field of s (both map-position copies) under the lock.
    void setCommonFxSettings(const lumensdk::CommonFxSettings& s);
    // Marks the map as changed: the next RenderFrame() clears the lamp cells.
    void requestBufferClear();
    // A copy of text that shares no data with it (see the top of this file).
    static QString unsharedCopy(const QString& text);

    // Milliseconds since the epoch as the post-processing reads it (Loop
    // rotations). Tests install a fixed clock; null restores the system clock.
    using EpochClock = qint64 (*)();
    static void setEpochClock(EpochClock clock);
    static qint64 epochMs();

    // A QObject that lives exactly as long as this effect: the context of
    // every connection whose handler touches the effect.
    QObject* lifetimeGuard() const;

    // --- hooks filled by the map-settings dialog ---------------------------
    // Opens (building it first when needed) the map dialog of an effect; run
    // by the map button's clicked signal.
    using MapDialogOpener = void (*)(IEffect* effect);
    static void setMapDialogOpener(MapDialogOpener opener);
    static MapDialogOpener mapDialogOpener();
    // The map dialog's style sheet for the current theme.
    using MapFormStyleSheet = QString (*)();
    static void setMapFormStyleSheetProvider(MapFormStyleSheet provider);
    // Stores a newly built map dialog and ties its clean-up to this effect:
    // when the dialog is destroyed, the dialog, position-slider, preview-host
    // and refresh-connection members are cleared; the clean-up never runs
    // after the effect is freed or for a dialog the effect no longer holds.
    void adoptMapDialog(QDialog* dialog);

    // --- members, in interface order ----------------------------------------
    int RType;
    QString titleText;
    QPixmap coverPix;
    int sizeX;
    int sizeY;
    int sizeZ;
    QVector3D mapPosTransform;  // the copy the map transform reads
    QVector3D mapPos;           // the copy mapPosition() returns; always equal
    double MapSize[3];
    double MapRotation[3];
    int MapTileCount;
    double MapTilePos[3];
    double MapTileSize[3];
    double MapTileOffset[3];
    int MapTileMode;
    int MapMirrorMode;
    int MapUnitMode;
    int MapRotationMode[3];
    int MapRotationAA;
    int*** layerBuffer;         // [z][y][2·x]: colours, then lamp marks; not owned
    bool spareFlag;
    bool clearPending;
    int spareInt;
    int opacity;
    int outBrightness;
    QFont panelFont;
    QWidget* settingsPanel;
    QPushButton* mapButton;
    QVBoxLayout* panelLayout;
    CSliderSpinbox* opacityControl;
    QDialog* mapDialog;
    CSliderSpinbox* mapPosSlider[3];
    int CommonBlur;
    int CommonBrightnessMap;
    int CommonColorCorrection;
    QString CommonColorSwap;
    QString CommonColorMask;
    int CommonKaleidoscope;
    int CommonQuantize;
    int CommonStyle;
    int CommonMirror;
    int CommonExchange;
    int LayerBlendMode;
    QPointer<QObject> previewHost;
    IMapPreviewHost* previewHostInterface;
    QMetaObject::Connection stackChangeConnection;
    QMetaObject::Connection tabChangeConnection;
    QMetaObject::Connection languageConnection;

private:
    // Added after the interface's members.
    mutable std::recursive_mutex m_settingsMutex;
    QMetaObject::Connection m_mapDialogDestroyed;
    QObject* m_lifetime;

    lumensdk::CommonFxSettings commonFxSettingsLocked() const;
    void storeSharedElement(const QString& name, const QString& text);
    void onMapDialogDestroyed(QObject* dialog);
    void onPanelDestroyed(QObject* panel);
};

class LUMENKIT_EXPORT IRender : public IEffect
{
public:
    static constexpr double kEffectDefaultBpm = 600.0;
    static constexpr double kEffectMaxBpm = 9999.0;
    static constexpr double kEffectBpmCapMul = 6.0;

    IRender();
    ~IRender() override;

    bool RenderFrame() override;
    void StopPause(int) override;
    void StartContinue(int) override;
    bool isActive() override;
    IEffect* cloneNewObj() override;
    IEffect* ReadSettingIn(QXmlStreamReader* reader) override;
    QString* WriteSettingOut(QXmlStreamWriter* writer) override;
    QPixmap coverPixmap() override;
    QString effectTitle() override;
    void SetRPlayTime(int time) override;
    int RPlayTime() override;
    void setPosition(int x, int y, int z) override;
    void freeMyObject() override;
    void designerUi() override;

    virtual void setSpeed(double value);
    virtual void setDirection(int value);
    virtual double cSpeed();
    virtual void setVectorColor(QVector<unsigned int>* colors);

    int frameCounter;
    int direction;
    int renderSpare;
    int playTime;
    double speed;
    double baseSpeed;
    double bpm;

protected:
    // The BPM scale of effect speeds, for setSpeed overrides: a value of 2 or
    // less is a speed in old units (turned into a BPM through baseSpeed),
    // anything else a BPM. Stores bpm and speed under the settings lock.
    void setSpeedOnBpmScale(double value);
};

class LUMENKIT_EXPORT IVRender : public IEffect
{
public:
    IVRender();
    ~IVRender() override;

    void StopPause(int) override = 0;
    void StartContinue(int) override = 0;
    bool isActive() override = 0;
    IEffect* cloneNewObj() override = 0;
    QPixmap coverPixmap() override = 0;
    QString effectTitle() override = 0;
    void SetRPlayTime(int) override = 0;
    int RPlayTime() override = 0;
    void freeMyObject() override;
    QWidget* TabWidgetUI() override = 0;

    virtual void setVideoPath(const QString& path) = 0;
    virtual void ActiveLoadFile(const QString& path) = 0;
};
