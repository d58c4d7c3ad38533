/*
 * Small Qt dialogs for looking at values: plain text, a file with code highlighting, the rows of a
 * query read page by page, an SQL message, and a prompt to rename a tab. Each dialog owns its
 * generated form through m_ui and connects its close or OK buttons in the constructor. Each sizes
 * itself in character units through sizeFor, so the window grows with the font. The data viewer is
 * the only one that keeps outside state: Open remembers the factory, so closing the window can
 * stop a stream of rows not yet read.
 */
#include "ui/Viewers.h"

#include "base/Exception.h"
#include "platform/PgConnection.h"
#include "postgres/DBObjectFactory.h"
#include "ui/Editors.h"
#include "ui/ResultModel.h"
#include "ui_FileViewerForm.h"
#include "ui_SqlMessageForm.h"
#include "ui_TabRenameDlg.h"
#include "ui_TextViewerForm.h"
#include "ui_ViewDataForm.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>

#include <Qsci/qsciscintilla.h>

namespace {

// Room for about columns × lines characters of the widget's font.
void sizeFor(QDialog* dialog, QWidget* text, int columns, int lines)
{
    // Width is counted in 'M' advances and height in line spacings. With an 8-pixel 'M' and
    // 16-pixel lines, 90 × 28 gives 720 × 448 pixels.
    const QFontMetrics m(text->font());
    dialog->resize(m.horizontalAdvance(QLatin1Char('M')) * columns, m.lineSpacing() * lines);
}

} // namespace

TTextViewerForm::TTextViewerForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TTextViewerForm>())
{
    m_ui->setupUi(this);
    // A fixed-width font keeps columns inside a long value lined up.
    m_ui->memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sizeFor(this, m_ui->memLog, 90, 28);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TTextViewerForm::~TTextViewerForm() = default;

void TTextViewerForm::SetText(const QString& text)
{
    m_ui->memLog->setPlainText(text);
}

QString TTextViewerForm::Text() const
{
    return m_ui->memLog->toPlainText();
}

TFileViewerForm::TFileViewerForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TFileViewerForm>())
{
    m_ui->setupUi(this);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TFileViewerForm::~TFileViewerForm() = default;

QString TFileViewerForm::LanguageOf(const QString& fileName)
{
    // Only the text after the last dot counts, lowercased. "Run.SQL" gives "sql", while
    // "dump.sql.bak" gives an empty language.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("sql"))
        return QStringLiteral("sql");
    if (ext == QLatin1String("json"))
        return QStringLiteral("json");
    if (ext == QLatin1String("xml"))
        return QStringLiteral("xml");
    if (ext == QLatin1String("ini") || ext == QLatin1String("uld") || ext == QLatin1String("ulq")
        || ext == QLatin1String("ula") || ext == QLatin1String("uls"))
        return QStringLiteral("ini");
    if (ext == QLatin1String("sh") || ext == QLatin1String("bat"))
        return QStringLiteral("sh");
    return QString();
}

void TFileViewerForm::LoadFile(const QString& fileName)
{
    // The file is read before anything else changes, so a read that throws leaves the window's
    // title and content as they were.
    const QString text = ReadTextFile(fileName);
    setWindowTitle(fileName);
    SetUpCodeEditor(m_ui->edtFileContent, LanguageOf(fileName));
    m_ui->edtFileContent->setText(text);
    m_ui->edtFileContent->setReadOnly(true);
    sizeFor(this, m_ui->edtFileContent, 100, 30);
}

QString TFileViewerForm::Text() const
{
    return m_ui->edtFileContent->text();
}

TViewDataForm::TViewDataForm(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TViewDataForm>()), m_model(new TResultModel(this))
{
    m_ui->setupUi(this);
    m_ui->grdData->setModel(m_model);
    m_ui->grdData->setWordWrap(false);
    CompactRows(m_ui->grdData);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Each page the model fetches while the grid scrolls inserts rows, and that insertion
    // refreshes the count.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCount(); });
    sizeFor(this, m_ui->grdData, 100, 30);
}

TViewDataForm::~TViewDataForm() = default;

void TViewDataForm::Open(TDBObjectFactory& factory, const QString& statement)
{
    m_factory = &factory;
    TDBConnection& connection = factory.GetConnection();
    m_model->Open(&connection, connection.StartStatement(statement));
    m_ui->grdData->resizeColumnsToContents();
    // Columns are first fitted to their content, then capped at 20 'M' widths. With an 8-pixel
    // 'M', a 400-pixel column shrinks to 160, while a 90-pixel column keeps its width.
    const int cap = QFontMetrics(m_ui->grdData->font()).horizontalAdvance(QLatin1Char('M')) * 20;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_ui->grdData->columnWidth(c) > cap)
            m_ui->grdData->setColumnWidth(c, cap);
    }
    UpdateCount();
}

void TViewDataForm::UpdateCount()
{
    // The "+" marks rows still left on the server. Fifty rows read from a larger result gives "50+
    // Records"; a finished result of fifty gives "50 Records".
    m_ui->txtCount->setText(QString::number(m_model->rowCount())
                            + (m_model->Complete() ? QString() : QStringLiteral("+")) + QStringLiteral(" Records"));
}

QString TViewDataForm::CountText() const
{
    return m_ui->txtCount->text();
}

// QDialog routes accept, reject and the Escape key through done, so every way of closing the
// window passes here.
void TViewDataForm::done(int result)
{
    // The rest of the rows are not needed any more.
    if (m_factory && m_model->canFetchMore(QModelIndex()))
        m_factory->GetConnection().EndStream();
    QDialog::done(result);
}

TSqlMessageForm::TSqlMessageForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TSqlMessageForm>())
{
    m_ui->setupUi(this);
    SetUpCodeEditor(m_ui->edtSql, QStringLiteral("sql"));
    m_ui->edtSql->setReadOnly(true);
    sizeFor(this, m_ui->edtSql, 90, 24);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TSqlMessageForm::~TSqlMessageForm() = default;

void TSqlMessageForm::Show(const QString& message, const QString& sql)
{
    m_ui->txtMessage->setText(message);
    m_ui->edtSql->setText(sql);
}

QString TSqlMessageForm::Message() const
{
    return m_ui->txtMessage->text();
}

QString TSqlMessageForm::Sql() const
{
    return m_ui->edtSql->text();
}

TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TTabRenameDlg>())
{
    m_ui->setupUi(this);
    connect(m_ui->btnsRename, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->btnsRename, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The edit is at least 24 'M' widths wide, whatever the current name's length.
    m_ui->edtNewName->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QLatin1Char('M')) * 24);
}

TTabRenameDlg::~TTabRenameDlg() = default;

void TTabRenameDlg::SetCurrentName(const QString& name)
{
    m_ui->lblCurrentName->setText(name);
    m_ui->edtNewName->setText(name);
    // The whole name is selected, so the first keystroke replaces the old name.
    m_ui->edtNewName->selectAll();
}

QString TTabRenameDlg::NewName() const
{
    return m_ui->edtNewName->text();
}
