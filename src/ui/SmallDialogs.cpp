/*
 * Two read-only text dialogs built from designer forms: one shows information text handed in, with
 * Close and Copy buttons; the other shows the debug log text. Both set the system fixed-pitch
 * font, turn CRLF line ends into LF, and size themselves from that font through sizeForText.
 */
#include "ui/SmallDialogs.h"

#include "base/Log.h"
#include "ui_LogViewerForm.h"
#include "ui_MongoToDBInfoDlg.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>

namespace {

// Room for about columns × lines characters of the fixed-pitch font.
void sizeForText(QDialog* dialog, QWidget* text, int columns, int lines)
{
    const QFontMetrics metrics(text->font());
    // Whatever size is asked for, the text widget keeps a floor of 40 'M' widths by 8 lines.
    text->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 40, metrics.lineSpacing() * 8);
    // For example, with an 8-pixel 'M' and 16-pixel line spacing, 90 columns by 20 lines resizes
    // the dialog to 720 × 320.
    dialog->resize(metrics.horizontalAdvance(QLatin1Char('M')) * columns, metrics.lineSpacing() * lines);
}

} // namespace

TMongoToDBInfoDlg::TMongoToDBInfoDlg(const QString& information, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TMongoToDBInfoDlg>())
{
    m_ui->setupUi(this);
    m_ui->memInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ui->memInfo->clear();
    // The replace works on a new QString built from the const argument, so CRLF pairs become
    // single line breaks.
    m_ui->memInfo->setPlainText(QString(information).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    sizeForText(this, m_ui->memInfo, 90, 20);
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCopy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_ui->memInfo->toPlainText()); });
}

TMongoToDBInfoDlg::~TMongoToDBInfoDlg() = default;

QString TMongoToDBInfoDlg::Text() const
{
    return m_ui->memInfo->toPlainText();
}

TLogViewerForm::TLogViewerForm(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TLogViewerForm>())
{
    m_ui->setupUi(this);
    m_ui->memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ui->memLog->setPlainText(TDebugHelper::GetText().replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The caret is left at the end so the newest log lines are in view.
    m_ui->memLog->moveCursor(QTextCursor::End);
    sizeForText(this, m_ui->memLog, 110, 30);
    connect(m_ui->btnsLog, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TLogViewerForm::~TLogViewerForm() = default;

QString TLogViewerForm::Text() const
{
    return m_ui->memLog->toPlainText();
}
