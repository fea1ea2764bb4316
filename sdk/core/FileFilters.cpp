#include "FileFilters.h"

#include "FileFilterText.h"
#include "LanguageNotifier.h"

#include <QCoreApplication>

namespace lumensdk {

QString fileFilter(const FileFilterDef& filter, bool chinese)
{
    const QString source = QString::fromUtf8(filter.source);
    if (filter.context) {
        const QString translated = QCoreApplication::translate(filter.context, filter.source);
        if (translated != source)
            return translated;
    }
    if (!chinese)
        return source;
    if (filter.chinese)
        return QString::fromUtf8(filter.chinese);
    return fileFilterText(source, true);
}

QString fileFilter(const FileFilterDef& filter)
{
    return fileFilter(filter, isChineseLanguage());
}

namespace file_filters {

// Samples in upper and lower case: the dialog lists names without regard to
// case, and projects come from other installations in both.
const FileFilterDef projectOpen{nullptr, "Project (*.LW *.lw)", nullptr, "show.LW show.lw"};
const FileFilterDef projectSave{nullptr, "Project (*.LW)", nullptr, "show.LW"};
const FileFilterDef patch{nullptr, "Revudazede Patch (Uncompressed) (*.mpx);;Revudazede Patch (*.mpz)",
                          "Revudazede 配接（未压缩） (*.mpx);;Revudazede 配接 (*.mpz)", "stage.mpx;;stage.mpz STAGE.MPZ"};
const FileFilterDef groupControl{"Revudazede", "Group Control (*.gctl.json *.json)", "组控制文件 (*.gctl.json *.json)",
                                 "state.gctl.json state.json"};
const FileFilterDef schedule{nullptr, "Schedule List (*.json);;All Files (*.*)", nullptr,
                             "evening.json;;evening.json notes.txt"};
const FileFilterDef colourTable{nullptr, "MADRIX Color Table (*.xml);;XML (*.xml);;All Files (*)", nullptr,
                                "table.xml;;table.xml;;table.xml table"};
const FileFilterDef music{"Music", "Music File (*.mp3 *.wav)", nullptr, "song.wav song.mp3 SONG.WAV"};
const FileFilterDef musicTimeline{"Music", "madsm (*.madsm)", nullptr, "timeline.madsm"};
const FileFilterDef rhythmAudio{nullptr, "Audio (*.mp3 *.wav *.flac *.ogg);;All files (*.*)",
                                "音频文件 (*.mp3 *.wav *.flac *.ogg);;所有文件 (*.*)",
                                "song.mp3 song.wav song.flac song.ogg;;song.wav song.aac"};
const FileFilterDef videos{nullptr,
                           "Videos (*.mp4 *.m4v *.mkv *.avi *.mov *.webm *.mpg *.mpeg *.ts *.m2ts *.h264 *.264 *.gif "
                           "*.flv *.wmv);;All files (*)",
                           nullptr,
                           "clip.mp4 clip.m4v clip.mkv clip.avi clip.mov clip.webm clip.mpg clip.mpeg clip.ts "
                           "clip.m2ts clip.h264 clip.264 clip.gif clip.flv clip.wmv CLIP.MP4;;clip.mp4 clip"};
const FileFilterDef background{nullptr, "Images (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)", nullptr,
                               "plan.png plan.jpg plan.jpeg plan.bmp plan.gif plan.tif plan.tiff PLAN.PNG"};
const FileFilterDef fixturePicture{"TamroLib", "Picture (*.png *.jpg)", nullptr, "lamp.png lamp.jpg"};
const FileFilterDef dxf{nullptr, "DXF (*.dxf)", nullptr, "hall.dxf HALL.DXF"};
const FileFilterDef rgbImport{"Revudazede", "RGB Files (*.rgb);;All Files (*.*)", nullptr, "show.rgb;;show.rgb show.dat"};
const FileFilterDef rgbExport{"Revudazede", "RGB Files (*.rgb)", nullptr, "show.rgb"};
const FileFilterDef controllerRgb{"Revudazede", "RGB Files (*.rgb);;All Files (*.*)", nullptr,
                                  "show.rgb;;show.rgb show.dat"};
const FileFilterDef recordingSave{"Revudazede", "Revudazede Recording (*.lwrec)", nullptr, "take.lwrec"};
const FileFilterDef recordingLoad{"Revudazede", "Revudazede Recording (*.lwrec);;All Files (*.*)", nullptr,
                                  "take.lwrec;;take.lwrec take.bin"};
const FileFilterDef firmware{"RdmUpgrade", "控制器固件 (*.fwx)", "控制器固件 (*.fwx)", "controller.fwx"};

const QVector<const FileFilterDef*>& all()
{
    static const QVector<const FileFilterDef*> filters{
        &projectOpen, &projectSave, &patch, &groupControl, &schedule, &colourTable, &music,
        &musicTimeline, &rhythmAudio, &videos, &background, &fixturePicture, &dxf, &rgbImport,
        &rgbExport, &controllerRgb, &recordingSave, &recordingLoad, &firmware,
    };
    return filters;
}

} // namespace file_filters

} // namespace lumensdk
