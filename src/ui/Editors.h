#pragma once

class QsciScintilla;
class QString;

// Editors of SQL, JSON and other text: the system's fixed-pitch font, line
// numbers, and colours from the palette (so a dark theme stays readable).
// language: "sql", "json", "xml", "ini", "sh" or empty for plain text.
void SetUpCodeEditor(QsciScintilla* editor, const QString& language);

class QTableView;
// Rows one text line high (plus padding) in the font the grid uses.
void CompactRows(QTableView* grid);
