#pragma once

#include "ShaderEffect.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class CListWidget;
class Effectsform;

// One saved shader of the user's library.
struct ShaderLibraryItem
{
    QString id;
    QString title;
    QString source;
    QList<ShaderParamDef> params;
};

// The library file below the data root; makes its folder when missing.
QString shaderLibraryFilePath();
// Every item of the library file; empty when the file is missing or does not
// parse. parsed (when given) tells a missing file (true) from a file that
// exists but cannot be read as a library (false); whyNot (when given) then
// says why, in the interface's language.
QList<ShaderLibraryItem> loadShaderLibrary(bool* parsed = nullptr, QString* whyNot = nullptr);
// Replaces the first item with the same id, or appends it, and rewrites the
// file as a whole. Refuses to write over a file that does not parse (a copy
// of it is kept beside it) and a library past what its reader takes, and
// reports a failed write (in the interface's language).
bool saveShaderLibraryItem(const ShaderLibraryItem& item, QString* error);
bool removeShaderLibraryItem(const QString& id, QString* error);
// Copies the built-in presets in once per installation; the marker is made
// only when every preset was saved.
void seedShaderLibrary();
// A new effect for an item; the caller owns it.
ShaderEffect* createShaderEffect(const ShaderLibraryItem& item);
QList<ShaderLibraryItem> builtinShaderPresets();

// Edits the title and source of one library item.
class ShaderEffectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShaderEffectDialog(const ShaderLibraryItem& item, QWidget* parent = nullptr);

    // id empty, title trimmed, source as typed, the definitions given.
    ShaderLibraryItem shaderItem() const;

    QLineEdit* titleEdit() const { return m_title; }
    QPlainTextEdit* sourceEdit() const { return m_source; }

private:
    QLineEdit* m_title;
    QPlainTextEdit* m_source;
    QList<ShaderParamDef> m_params;
};

// The effects panel's shader list: its filler, its menu (New, Edit, Delete,
// Refresh) and the hidden plug-in that re-creates saved shader layers.
// Dialogs and message boxes go through these hooks, so tests answer them.
namespace shaderlist {
using EditHook = std::function<bool(ShaderLibraryItem& item, QWidget* parent)>; // true: accepted
using NoticeHook = std::function<void(const QString& text, QWidget* parent)>;
void setEditHook(EditHook hook);
void setNoticeHook(NoticeHook hook);
// Installs the list filler and registers the hidden shader plug-in.
void install();
void fillList(Effectsform* panel, CListWidget* list);
// Renders the cover of one row on the next event-loop turn, then the next row.
void renderCoverOfRow(CListWidget* list, int row);
bool newShader(Effectsform* panel, QWidget* parent);
bool editShader(Effectsform* panel, const QString& id, QWidget* parent);
bool deleteShader(Effectsform* panel, const QString& id, QWidget* parent);
} // namespace shaderlist
