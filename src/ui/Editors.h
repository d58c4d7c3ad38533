#pragma once

#include <QString>

#include <functional>

class QsciScintilla;
class QWidget;

// Editors of SQL, JSON and other text: the system's fixed-pitch font, line
// numbers, and colours from the palette (so a dark theme stays readable).
// language: "sql", "json", "xml", "ini", "sh" or empty for plain text.
void SetUpCodeEditor(QsciScintilla* editor, const QString& language);

class QTableView;
// Rows one text line high (plus padding) in the font the grid uses.
void CompactRows(QTableView* grid);

// The kind of file an editor window opens and saves: the dialogs' titles and
// filter, the extension a saved name without one gets, and the caption of the
// saved message (Caption "<file>" Saved).
struct TEditorFileKind {
    QString OpenTitle;
    QString SaveTitle;
    QString Filter;
    QString Extension; // without the dot
    QString Caption;
};
// Stands in for the file dialogs (tests): the file to open or save to,
// empty for a cancel.
using TEditorFileChooser = std::function<QString(bool save)>;

// A text file's content, read as UTF-8; raises "Cannot read "<file>": …".
QString ReadTextFile(const QString& fileName);
// Asks for a file to open; empty when the user cancels.
QString AskFileToOpen(QWidget* parent, const TEditorFileKind& kind, const TEditorFileChooser& chooser);
// Asks for a file, writes the text to it as UTF-8 and tells the user; the
// file saved to, empty when the user cancels. Raises "Cannot write "<file>": …".
QString SaveEditorText(QWidget* parent, const TEditorFileKind& kind, const TEditorFileChooser& chooser,
                       const QString& text);
