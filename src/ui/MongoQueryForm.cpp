/*
 * Builds the MongoDB query window: a query editor above a read-only JSON pane, with a vertical
 * toolbar of open, save, clear, run and word-wrap actions. RunQuery passes the editor text to
 * RunQueryText on the bound factory's connection. It writes the collected lines, or the failure,
 * into the JSON pane, and the record count and timing into the status bar. Until BindFactory
 * supplies a factory, Run does nothing. Open and Save go through the shared editor file helpers
 * with this window's file kind and the ChooseFile hook.
 */
#include "ui/MongoQueryForm.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoUtil.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/SqlWindowLogic.h"
#include "ui/WaitCursor.h"
#include "ui_MongoQueryForm.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <Qsci/qsciscintilla.h>

TMongoQueryForm::TMongoQueryForm(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::TMongoQueryForm>())
{
    m_ui->setupUi(this);
    SetUpCodeEditor(m_ui->edtQuery, QString());
    SetUpCodeEditor(m_ui->memJson, QStringLiteral("json"));
    m_ui->memJson->setReadOnly(true);
    m_ui->memJson->setMarginLineNumbers(0, false);
    m_ui->memJson->setMarginWidth(0, 0);
    // The splitter starts with the query area eight text lines high and the result 24. With a line
    // spacing of 16 px, that gives 128 and 384.
    const int line = QFontMetrics(m_ui->edtQuery->font()).lineSpacing();
    m_ui->splQuery->setSizes({line * 8, line * 24});

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tlbQuery"));
    bar->setOrientation(Qt::Vertical);
    m_ui->layQuery->insertWidget(0, bar);
    QStyle* s = style();
    // Each action gets a standard style icon, an object name to find it by, and a tooltip.
    // WidgetWithChildrenShortcut makes its keys fire only while the focus is inside this form, not
    // in another window's form.
    const auto add = [&](const char* name, const QString& text, const QString& hint, QStyle::StandardPixmap icon) {
        QAction* a = bar->addAction(s->standardIcon(icon), text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        return a;
    };
    // Open and Save run inside RunShowingErrors, so a failing read or write is logged and shown
    // instead of leaving the slot as an exception.
    connect(add("tbLoad", QStringLiteral("Open"), QStringLiteral("Open Sql File"), QStyle::SP_DialogOpenButton),
            &QAction::triggered, this, [this] { TMessageService::RunShowingErrors([this] { OpenFile(); }, this); });
    connect(add("tbSave", QStringLiteral("Save"), QStringLiteral("Save Sql"), QStyle::SP_DialogSaveButton),
            &QAction::triggered, this, [this] { TMessageService::RunShowingErrors([this] { SaveFile(); }, this); });
    connect(add("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text"), QStyle::SP_DialogResetButton),
            &QAction::triggered, this, [this] { m_ui->edtQuery->clear(); });
    QAction* run = add("actRunQuery", QStringLiteral("Run"), QStringLiteral("Execute"), QStyle::SP_MediaPlay);
    // Four keys run the query; Ctrl+Return and Ctrl+Enter cover both the main and the keypad Enter
    // key.
    run->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                       QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Run is not wrapped in RunShowingErrors, because RunQuery catches failures itself and shows
    // them in the JSON pane.
    connect(run, &QAction::triggered, this, [this] { RunQuery(); });
    QAction* wrap = add("btnWrap", QStringLiteral("Wrap"), QStringLiteral("Word Wrap"), QStyle::SP_ArrowDown);
    wrap->setCheckable(true);
    connect(wrap, &QAction::toggled, this,
            [this](bool on) { m_ui->edtQuery->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); });
    // The keys work wherever the focus is in the window.
    addActions(bar->actions());
}

TMongoQueryForm::~TMongoQueryForm() = default;

void TMongoQueryForm::BindFactory(TMongoObjectFactory* factory)
{
    m_factory = factory;
}

void TMongoQueryForm::SetQueryText(const QString& text)
{
    m_ui->edtQuery->setText(text);
}

QString TMongoQueryForm::QueryText() const
{
    return m_ui->edtQuery->text();
}

QString TMongoQueryForm::JsonText() const
{
    return m_ui->memJson->text();
}

QString TMongoQueryForm::StatusText() const
{
    return m_ui->QueryStatusBar->currentMessage();
}

void TMongoQueryForm::RunQuery()
{
    // Without a factory there is no connection, so nothing is run or shown.
    if (!m_factory)
        return;
    // Cleared first, so a failed run does not leave the previous run's count on show.
    m_ui->QueryStatusBar->clearMessage();
    const QString text = QueryText();
    TLog::Global().Info(QStringLiteral("Run query: ") + text);
    QElapsedTimer clock;
    clock.start();
    QStringList lines;
    int count = 0;
    QString failure;
    {
        // The wait cursor lives only for this block, so it is restored before the result or error
        // is displayed.
        const TWaitCursor wait;
        try {
            // Lines added before an exception stay in the list and are shown with the error below.
            count = RunQueryText(m_factory->GetConnection(), text, lines, 0);
        } catch (const std::exception& e) {
            // Only std::exception is caught here; its text becomes the failure shown in the pane.
            failure = ExceptionMessage(e);
        }
    }
    const qint64 elapsed = clock.elapsed();
    if (!failure.isEmpty()) {
        // A server-side evaluation whose answer cannot be shown still ran;
        // a failed find() shows its error after the documents read before it.
        const bool find = text.contains(QLatin1String(".find")) && !text.contains(QLatin1String(".count("));
        // A non-find that fails with "Unknown BSON element" shows "Executed" instead of the error.
        if (!find && failure.contains(QLatin1String("Unknown BSON element")))
            m_ui->memJson->setText(QStringLiteral("Executed"));
        else
            m_ui->memJson->setText((lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'))
                                   + failure);
        // After a failure the status bar stays empty, since it was cleared above.
        return;
    }
    // A run that succeeds without output shows "Empty".
    m_ui->memJson->setText(lines.isEmpty() ? QStringLiteral("Empty") : lines.join(QLatin1Char('\n')));
    // Moves the cursor and view back to the first line, so a long result is seen from its start.
    m_ui->memJson->setCursorPosition(0, 0);
    m_ui->memJson->ensureLineVisible(0);
    // Counts of 20 or fewer get a "First " prefix. For example, 7 gives "First 7 records in …",
    // while 150 gives "150 records in …".
    m_ui->QueryStatusBar->showMessage((count <= 20 ? QStringLiteral("First ") : QString()) + QString::number(count)
                                      + QStringLiteral(" records in ") + SecondsText(elapsed)
                                      + QStringLiteral(" seconds. "));
}

const TEditorFileKind& TMongoQueryForm::FileKind()
{
    // Built once and shared by OpenFile and SaveFile: the dialog titles, the filter, the default
    // suffix "mq" and a description.
    static const TEditorFileKind kind{QStringLiteral("Open Query File"), QStringLiteral("Save Query"),
                                      QStringLiteral("Mongo Query File (*.mq);;All files (*)"), QStringLiteral("mq"),
                                      QStringLiteral("Mongo Query File")};
    return kind;
}

void TMongoQueryForm::OpenFile()
{
    // An empty name means the choice was cancelled; the editor is then left untouched.
    const QString file = AskFileToOpen(this, FileKind(), ChooseFile);
    if (!file.isEmpty())
        m_ui->edtQuery->setText(ReadTextFile(file));
}

void TMongoQueryForm::SaveFile()
{
    // An empty editor is never saved, and no dialog appears.
    if (!QueryText().isEmpty())
        SaveEditorText(this, FileKind(), ChooseFile, QueryText());
}

void TMongoQueryForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Every time the window is shown, typing goes to the query editor.
    m_ui->edtQuery->setFocus();
}
