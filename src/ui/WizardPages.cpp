/*
 * Builds the wizard steps and the window that holds them. Each page constructor puts its generated
 * form into the TWizardDlg work area, hides the controls these wizards leave unused, and sets grid
 * stretches and fonts. TSessionSaveDlg passes the typed session file name through TSessionManager
 * before it accepts, and remembers whether a batch file was asked for. TConvertWizardForm keeps
 * the pages in a stack beside a step list. Pages must be added in the same order as the step
 * names, because ShowPage uses a page's position to pick both its highlighted step and its
 * caption.
 */
#include "ui/WizardPages.h"

#include "session/SessionManager.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"

#include "ui_ItemMapDlg.h"
#include "ui_MapFieldsDlg.h"
#include "ui_OpenMongoCollectionDlg.h"
#include "ui_OpenMongoQueryDlg.h"
#include "ui_OutputAllDlg.h"
#include "ui_OutputDlg.h"
#include "ui_PreviewSummaryDlg.h"
#include "ui_SelectDestDBSchemaDlg.h"
#include "ui_SessionSaveDlg.h"
#include "ui_SetTableDlg.h"
#include "ui_SimpleSummaryDlg.h"
#include "ui_SourceMongoCollectionListDlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QStackedWidget>

#include <algorithm>
#include <utility>

namespace {

// Uses the platform's fixed-width system font instead of a named family.
void fixedPitch(QPlainTextEdit* memo)
{
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// A message line is blue, also in a dark theme (a light blue there).
void blueMessage(QLabel* label)
{
    QPalette p = label->palette();
    // Lightness runs 0 to 255, so a window colour below 128 counts as a dark theme and gets the
    // lighter blue.
    const bool dark = p.color(QPalette::Window).lightness() < 128;
    p.setColor(QPalette::WindowText, dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(0x00, 0x33, 0xcc));
    label->setPalette(p);
}

} // namespace

TOpenMongoCollectionDlg::TOpenMongoCollectionDlg(QWidget* parent)
    : TWizardDlg(parent), m_ui(std::make_unique<Ui::TOpenMongoCollectionDlg>())
{
    setObjectName(QStringLiteral("TOpenMongoCollectionDlg"));
    // The form fills only the work area, so the Back, Next and Cancel row built by TWizardDlg
    // stays below it.
    m_ui->setupUi(WorkArea());
    // Hidden but still created, so lookups of the control by name still find it.
    m_ui->chkIncludeMongoID->setVisible(false);
    // Row and column indices refer to the form's grid; if the form's layout changes, these numbers
    // must change with it.
    m_ui->grdWork->setRowStretch(4, 1);
    m_ui->grdWork->setColumnStretch(1, 1);
    fixedPitch(m_ui->memJson);
}

TOpenMongoCollectionDlg::~TOpenMongoCollectionDlg() = default;

TSourceMongoCollectionListDlg::TSourceMongoCollectionListDlg(QWidget* parent)
    : TWizardDlg(parent), m_ui(std::make_unique<Ui::TSourceMongoCollectionListDlg>())
{
    setObjectName(QStringLiteral("TSourceMongoCollectionListDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->chkIncludeMongoID->setVisible(false);
    m_ui->grdWork->setRowStretch(1, 1);
    m_ui->grdWork->setColumnStretch(2, 1);
}

TSourceMongoCollectionListDlg::~TSourceMongoCollectionListDlg() = default;

// The base is TConvertDlg, so this page's bottom row holds the convert buttons instead of Back,
// Next and Cancel.
TOutputAllDlg::TOutputAllDlg(QWidget* parent) : TConvertDlg(parent), m_ui(std::make_unique<Ui::TOutputAllDlg>())
{
    setObjectName(QStringLiteral("TOutputAllDlg"));
    m_ui->setupUi(WorkArea());
    blueMessage(m_ui->lblNotify);
    blueMessage(m_ui->lblBatchNotify);
    fixedPitch(m_ui->memOutput);
    // Gives the output memo all the spare height of lyWork.
    m_ui->lyWork->setStretchFactor(m_ui->memOutput, 1);
}

TOutputAllDlg::~TOutputAllDlg() = default;

TSelectDestDBSchemaDlg::TSelectDestDBSchemaDlg(QWidget* parent)
    : TWizardDlg(parent), m_ui(std::make_unique<Ui::TSelectDestDBSchemaDlg>())
{
    setObjectName(QStringLiteral("TSelectDestDBSchemaDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->grdWork->setRowStretch(2, 1);
    m_ui->grdWork->setColumnStretch(2, 1);
}

TSelectDestDBSchemaDlg::~TSelectDestDBSchemaDlg() = default;

TItemMapDlg::TItemMapDlg(QWidget* parent) : TWizardDlg(parent), m_ui(std::make_unique<Ui::TItemMapDlg>())
{
    setObjectName(QStringLiteral("TItemMapDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->grdWork->setRowStretch(1, 1);
    m_ui->grdWork->setColumnStretch(2, 1);
}

TItemMapDlg::~TItemMapDlg() = default;

TSimpleSummaryDlg::TSimpleSummaryDlg(QWidget* parent)
    : TSummaryDlg(parent), m_ui(std::make_unique<Ui::TSimpleSummaryDlg>())
{
    setObjectName(QStringLiteral("TSimpleSummaryDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->grdWork->setRowStretch(1, 1);
    m_ui->grdWork->setColumnStretch(4, 1);
    // The row-count and skip-rows fields exist in the form but are not offered on this summary.
    m_ui->edtConvertRows->setVisible(false);
    m_ui->lblSkipRows->setVisible(false);
    m_ui->edtSkipRows->setVisible(false);
}

TSimpleSummaryDlg::~TSimpleSummaryDlg() = default;

// A separate modal dialog rather than a wizard page, so the form is set up on the dialog itself
// and its button box closes it.
TMapFieldsDlg::TMapFieldsDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TMapFieldsDlg>())
{
    m_ui->setupUi(this);
    m_ui->grdWork->setRowStretch(1, 1);
    m_ui->grdWork->setColumnStretch(2, 1);
    m_ui->grdFields->verticalHeader()->setVisible(false);
    connect(m_ui->btnBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->btnBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const int em = fontMetrics().averageCharWidth();
    // Sized in font units (100 average characters by 28 lines), so the window scales with the
    // font.
    resize(em * 100, fontMetrics().height() * 28);
}

TMapFieldsDlg::~TMapFieldsDlg() = default;

void TMapFieldsDlg::SetCaption(const QString& text)
{
    m_ui->lblFields->setText(text);
}

TOpenMongoQueryDlg::TOpenMongoQueryDlg(QWidget* parent)
    : TWizardDlg(parent), m_ui(std::make_unique<Ui::TOpenMongoQueryDlg>())
{
    setObjectName(QStringLiteral("TOpenMongoQueryDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->chkIncludeMongoID->setVisible(false);
    // Makes the label's mnemonic move focus to the query editor.
    m_ui->lblQuery->setBuddy(m_ui->edtQuery);
    SetUpCodeEditor(m_ui->edtQuery, QStringLiteral("sql"));
    m_ui->grdWork->setRowStretch(1, 1);
    // Row 3 gets twice the spare height that row 1 gets.
    m_ui->grdWork->setRowStretch(3, 2);
    m_ui->grdWork->setColumnStretch(2, 1);
    fixedPitch(m_ui->memData);
}

TOpenMongoQueryDlg::~TOpenMongoQueryDlg() = default;

TSetTableDlg::TSetTableDlg(QWidget* parent) : TWizardDlg(parent), m_ui(std::make_unique<Ui::TSetTableDlg>())
{
    setObjectName(QStringLiteral("TSetTableDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->lblUpdateKey->setVisible(false);
    m_ui->cbbUpdateKey->setVisible(false);
    m_ui->grdWork->setRowStretch(7, 1);
    m_ui->grdWork->setColumnStretch(1, 1);
    m_ui->grdWork->setColumnStretch(3, 1);
    m_ui->grdFields->verticalHeader()->setVisible(false);
}

TSetTableDlg::~TSetTableDlg() = default;

TPreviewSummaryDlg::TPreviewSummaryDlg(QWidget* parent)
    : TSummaryDlg(parent), m_ui(std::make_unique<Ui::TPreviewSummaryDlg>())
{
    setObjectName(QStringLiteral("TPreviewSummaryDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->grdWork->setRowStretch(1, 1);
    m_ui->grdWork->setRowStretch(3, 2);
    m_ui->grdWork->setColumnStretch(4, 1);
    m_ui->edtConvertRows->setVisible(false);
    m_ui->lblSkipRows->setVisible(false);
    m_ui->edtSkipRows->setVisible(false);
    m_ui->grdPreview->verticalHeader()->setVisible(false);
    CompactRows(m_ui->grdPreview);
}

TPreviewSummaryDlg::~TPreviewSummaryDlg() = default;

TOutputDlg::TOutputDlg(QWidget* parent) : TConvertDlg(parent), m_ui(std::make_unique<Ui::TOutputDlg>())
{
    setObjectName(QStringLiteral("TOutputDlg"));
    m_ui->setupUi(WorkArea());
    m_ui->lyWork->setStretchFactor(m_ui->memOutput, 1);
    blueMessage(m_ui->lblNotify);
    fixedPitch(m_ui->memOutput);
}

TOutputDlg::~TOutputDlg() = default;

// --- TSessionSaveDlg --------------------------------------------------------

TSessionSaveDlg::TSessionSaveDlg(const QString& description, const QString& fileName, const QString& filter,
                                 const QString& defaultExt, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TSessionSaveDlg>()), m_filter(filter), m_defaultExt(defaultExt)
{
    m_ui->setupUi(this);
    m_ui->lblDescription->setText(description);
    m_ui->edtSessionFile->setText(fileName);
    // OK and "Save and Make Batch File" share one check; only the flag passed to Accept differs.
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { Accept(false); });
    connect(m_ui->btnSaveAndBatch, &QPushButton::clicked, this, [this] { Accept(true); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnBrowse, &QToolButton::clicked, this, [this] {
        QString chosen;
        // When ChooseFile is set it answers instead of the file dialog.
        if (ChooseFile) {
            chosen = ChooseFile(m_ui->edtSessionFile->text());
        } else {
            // "Collection To Table Session(*.uld)|*.uld" → Qt's filter syntax.
            const QString qtFilter = m_filter.section(QLatin1Char('|'), 0, 0) + QStringLiteral(";;All files (*)");
            // The dialog does not ask about overwriting; the chosen name only fills the edit
            // field.
            chosen = QFileDialog::getSaveFileName(this, tr("Save Session"), m_ui->edtSessionFile->text(), qtFilter,
                                                  nullptr, QFileDialog::DontConfirmOverwrite);
        }
        // A cancelled choice comes back empty and leaves the field as it was.
        if (!chosen.isEmpty())
            m_ui->edtSessionFile->setText(chosen);
    });
    // 80 average characters wide, with the height the layout asks for.
    resize(fontMetrics().averageCharWidth() * 80, sizeHint().height());
}

TSessionSaveDlg::~TSessionSaveDlg() = default;

QString TSessionSaveDlg::FileName() const
{
    return m_ui->edtSessionFile->text();
}

void TSessionSaveDlg::Accept(bool batch)
{
    // Stored before the field is rewritten, so EnteredName returns the raw text even when the
    // check later fails.
    m_entered = m_ui->edtSessionFile->text();
    try {
        // The field takes whatever CheckSessionFileName returns, so FileName reports the checked
        // name rather than the typed one.
        m_ui->edtSessionFile->setText(
            TSessionManager::CheckSessionFileName(m_ui->edtSessionFile->text(), m_defaultExt));
    } catch (const std::exception& e) {
        // A rejected name keeps the dialog open with focus on the field, and m_batch keeps its
        // previous value.
        TMessageService::Warn(QString::fromUtf8(e.what()), this);
        m_ui->edtSessionFile->setFocus();
        return;
    }
    // Only a name that passes the check records the batch choice and closes the dialog.
    m_batch = batch;
    accept();
}

// --- TConvertWizardForm -----------------------------------------------------

TConvertWizardForm::TConvertWizardForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TConvertWizardForm"));
    auto* layout = new QHBoxLayout(this);
    m_steps = new QListWidget(this);
    m_steps->setObjectName(QStringLiteral("wimg1"));
    m_steps->setAccessibleName(tr("Steps"));
    // A guide, not a control: no focus, no selection; the current step is
    // drawn in the palette's highlight colours (readable in a dark theme).
    m_steps->setFocusPolicy(Qt::NoFocus);
    m_steps->setSelectionMode(QAbstractItemView::NoSelection);
    m_steps->setFrameShape(QFrame::NoFrame);
    m_steps->setSpacing(2);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_steps);
    layout->addWidget(m_pages, 1);
    const int em = fontMetrics().averageCharWidth();
    // A starting width of 22 average characters; SetSteps may widen it but never narrows it.
    m_steps->setFixedWidth(em * 22);
    resize(em * 112, fontMetrics().height() * 34);
}

void TConvertWizardForm::AddPage(TWizardDlg* page)
{
    // A page's index here is its step number in ShowPage, so pages must be added in the order of
    // SetSteps' names.
    m_order.append(page);
    m_pages->addWidget(page);
}

void TConvertWizardForm::SetSteps(const QStringList& names, const QStringList& captions)
{
    m_names = names;
    m_steps->clear();
    for (int i = 0; i < names.size(); ++i) {
        // Steps are numbered from 1; a missing caption becomes empty, so index 0 with caption
        // "Source" reads "1. Source", and a name with no caption reads "1. ".
        auto* item = new QListWidgetItem(QStringLiteral("%1. %2").arg(i + 1).arg(captions.value(i)), m_steps);
        item->setToolTip(names.at(i));
        // Enabled only: the items cannot be selected or take focus.
        item->setFlags(Qt::ItemIsEnabled);
    }
    // Wide enough for the longest step in bold (the current step's font).
    QFont bold = m_steps->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < m_steps->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_steps->item(i)->text()));
    m_steps->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width only grows: with a widest bold text of 180 px and an average character width of 7
    // px, it becomes at least 208 px.
    m_steps->setFixedWidth(std::max(m_steps->width(), widest + metrics.averageCharWidth() * 4));
}

void TConvertWizardForm::ShowPage(TWizardDlg* page)
{
    m_pages->setCurrentWidget(page);
    // A page that was never added gives -1, so no step is highlighted and the title becomes empty.
    const int position = int(m_order.indexOf(page));
    for (int i = 0; i < m_steps->count(); ++i) {
        QListWidgetItem* item = m_steps->item(i);
        QFont f = m_steps->font();
        f.setBold(i == position);
        item->setFont(f);
        // Default brushes clear the highlight that the previous step had.
        item->setBackground(i == position ? palette().brush(QPalette::Highlight) : QBrush());
        item->setForeground(i == position ? palette().brush(QPalette::HighlightedText) : QBrush());
    }
    setWindowTitle(m_names.value(position));
    // Runs on every show, so Enter presses the button of the page now shown.
    if (QPushButton* button = page->DefaultButton())
        button->setDefault(true);
}

TWizardDlg* TConvertWizardForm::CurrentPage() const
{
    // Null when the stack is empty or its current widget is not a TWizardDlg.
    return qobject_cast<TWizardDlg*>(m_pages->currentWidget());
}

void TConvertWizardForm::CloseNow()
{
    // While the flag is set, closeEvent and reject skip OnCloseRequest, so the close goes through
    // without asking.
    m_closing = true;
    done(QDialog::Rejected);
    m_closing = false;
}

void TConvertWizardForm::closeEvent(QCloseEvent* event)
{
    // The callback is asked only when no close is already under way; a false answer ignores the
    // event and the window stays open.
    if (!m_closing && OnCloseRequest && !OnCloseRequest()) {
        event->ignore();
        return;
    }
    // Asked once: the close that follows (reject) goes through.
    const bool was = std::exchange(m_closing, true);
    QDialog::closeEvent(event);
    m_closing = was;
}

void TConvertWizardForm::reject()
{
    // Escape and reject calls pass the same question, unless a close or CloseNow is already under
    // way.
    if (!m_closing && OnCloseRequest && !OnCloseRequest())
        return;
    const bool was = std::exchange(m_closing, true);
    QDialog::reject();
    m_closing = was;
}
