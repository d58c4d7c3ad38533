/*
 * Helpers for the editor and grid windows. A QScintilla editor takes its colours from its own
 * palette and the system fixed-pitch font, and gets a lexer chosen by a short language name,
 * recoloured for light or dark paper. Grids get row heights sized from their font. Text files are
 * read and written as UTF-8, and a chooser function can take the place of the file dialogs.
 * Failures raise an Exception with the file name and the device's error text, while a cancelled
 * choice comes back as an empty name.
 */
#include "ui/Editors.h"

#include "base/Exception.h"
#include "ui/MessageService.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QString>
#include <QTableView>

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

namespace {

QsciLexer* lexerFor(const QString& language, QObject* parent)
{
    // Matching is exact and case-sensitive, so "SQL" or an empty name gives no lexer. The lexer is
    // parented to the given object and is deleted with it.
    if (language == QLatin1String("sql"))
        return new QsciLexerSQL(parent);
    if (language == QLatin1String("json"))
        return new QsciLexerJSON(parent);
    if (language == QLatin1String("xml"))
        return new QsciLexerXML(parent);
    if (language == QLatin1String("ini"))
        return new QsciLexerProperties(parent);
    if (language == QLatin1String("sh"))
        return new QsciLexerBash(parent);
    return nullptr;
}

} // namespace

void CompactRows(QTableView* grid)
{
    // One text line plus eight pixels of padding: with a line spacing of 16, each row is 24 high.
    // Setting the minimum as well keeps rows from being made shorter than this.
    const int height = QFontMetrics(grid->font()).lineSpacing() + 8;
    grid->verticalHeader()->setDefaultSectionSize(height);
    grid->verticalHeader()->setMinimumSectionSize(height);
}

void SetUpCodeEditor(QsciScintilla* editor, const QString& language)
{
    const QPalette palette = editor->palette();
    const QColor paper = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::Text);
    // QColor lightness runs from 0 to 255, so paper in the darker half selects the dark-theme
    // colours below.
    const bool dark = paper.lightness() < 128;
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    editor->setUtf8(true);
    editor->setFont(font);
    editor->setPaper(paper);
    editor->setColor(ink);
    editor->setCaretForegroundColor(ink);
    editor->setSelectionBackgroundColor(palette.color(QPalette::Highlight));
    editor->setSelectionForegroundColor(palette.color(QPalette::HighlightedText));
    editor->setMarginsBackgroundColor(palette.color(QPalette::Window));
    editor->setMarginsForegroundColor(palette.color(QPalette::PlaceholderText));
    editor->setMarginsFont(font);
    editor->setMarginLineNumbers(0, true);
    // The line-number margin is as wide as five digits in the editor's font.
    editor->setMarginWidth(0, QFontMetrics(font).horizontalAdvance(QStringLiteral("00000")));
    editor->setTabWidth(4);
    editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    QsciLexer* lexer = lexerFor(language, editor);
    // With no lexer, the editor keeps the plain-text settings above and no lexer is set.
    if (!lexer)
        return;
    // The lexer gets the same font, paper and ink, both as defaults and for its styles, so styled
    // text matches the plain editor.
    lexer->setDefaultFont(font);
    lexer->setFont(font);
    lexer->setDefaultPaper(paper);
    lexer->setPaper(paper);
    lexer->setDefaultColor(ink);
    lexer->setColor(ink);
    // Keywords, strings, numbers and comments in colours that read on the paper.
    const QColor keyword = dark ? QColor(0x7a, 0xb7, 0xff) : QColor(0x00, 0x3d, 0xa5);
    const QColor text = dark ? QColor(0xe6, 0xb4, 0x73) : QColor(0xa3, 0x15, 0x15);
    const QColor number = dark ? QColor(0xb5, 0xce, 0xa8) : QColor(0x09, 0x86, 0x58);
    const QColor comment = dark ? QColor(0x8a, 0x9a, 0x8a) : QColor(0x5a, 0x7a, 0x5a);
    if (auto* sql = qobject_cast<QsciLexerSQL*>(lexer)) {
        sql->setColor(keyword, QsciLexerSQL::Keyword);
        sql->setColor(text, QsciLexerSQL::SingleQuotedString);
        sql->setColor(text, QsciLexerSQL::DoubleQuotedString);
        sql->setColor(number, QsciLexerSQL::Number);
        for (int style : {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc})
            sql->setColor(comment, style);
        sql->setColor(ink, QsciLexerSQL::Operator);
        sql->setColor(ink, QsciLexerSQL::Identifier);
    } else {
        // The other lexers keep their own colours where they read, else ink.
        for (int style = 0; style < 128; ++style) {
            if (lexer->color(style).lightness() < 90 && dark)
                lexer->setColor(ink, style);
            lexer->setPaper(paper, style);
        }
    }
    editor->setLexer(lexer);
}

QString ReadTextFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QString AskFileToOpen(QWidget* parent, const TEditorFileKind& kind, const TEditorFileChooser& chooser)
{
    return chooser ? chooser(false) : QFileDialog::getOpenFileName(parent, kind.OpenTitle, QString(), kind.Filter);
}

QString SaveEditorText(QWidget* parent, const TEditorFileKind& kind, const TEditorFileChooser& chooser,
                       const QString& text)
{
    QString file =
        chooser ? chooser(true) : QFileDialog::getSaveFileName(parent, kind.SaveTitle, QString(), kind.Filter);
    // An empty name is a cancel: nothing is written and the empty name is returned.
    if (file.isEmpty())
        return file;
    // Only a name with no suffix gets the kind's extension. With Extension "sql", "report" becomes
    // "report.sql", while "report.txt" is kept as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + kind.Extension;
    QFile out(file);
    // Opening, writing and flushing are each checked, and any failure raises with the device's
    // error text. The user is told of the save only after all three succeed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0 || !out.flush())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(file, out.errorString()));
    out.close();
    TMessageService::Inform(kind.Caption + QStringLiteral(" \"") + file + QStringLiteral("\" Saved"), parent);
    return file;
}
