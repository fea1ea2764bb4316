#include "SaveFileDialog.h"

#include "ChooserFolder.h"
#include "FileFilterText.h"
#include "LanguageNotifier.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace lumensdk {

namespace {

QString uiText(const char* zh, const char* en)
{
    return isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// The suffix a bare name gets when entry of filter is chosen.
QString dialogSuffix(const QString& filter, const QString& entry)
{
    const QString probe = withFilterSuffix(QStringLiteral("x"), filter, entry);
    return probe.size() > 2 ? probe.mid(2) : QString();
}

} // namespace

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter, bool askReplace)
{
    // A bare name (or nothing) would put the dialog in the working folder.
    QString start = QDir::isAbsolutePath(dir) ? dir : QDir(chooserStartFolder(QString())).filePath(dir);
    QString chosenEntry = selectedFilter ? *selectedFilter : QString();
    for (;;) {
        QFileDialog dialog(parent, caption, start, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !askReplace);
        if (!chosenEntry.isEmpty())
            dialog.selectNameFilter(chosenEntry);
        dialog.setDefaultSuffix(dialogSuffix(filter, dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filter](const QString& entry) {
            dialog.setDefaultSuffix(dialogSuffix(filter, entry));
        });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        const QString answered = dialog.selectedFiles().first();
        chosenEntry = dialog.selectedNameFilter();
        const QString path = withFilterSuffix(answered, filter, chosenEntry);
        if (askReplace && path != answered && QFileInfo::exists(path)) {
            const QMessageBox::StandardButton answer = QMessageBox::question(
                parent, caption,
                uiText("%1 已存在。要替换它吗？", "%1 already exists. Do you want to replace it?")
                    .arg(QDir::toNativeSeparators(path)),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                start = path;
                continue;
            }
        }
        if (selectedFilter)
            *selectedFilter = chosenEntry;
        return path;
    }
}

} // namespace lumensdk
