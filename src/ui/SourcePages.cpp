/*
 * Holds the MongoDB source pages. The collection page lists the database's collections in a combo
 * and previews the first sample documents of the chosen one. The query page runs a typed query
 * text on demand and counts as valid only while a result is shown. Each controller copies its
 * page's widgets to and from its options object. T1ItemSourceSetController wraps a single source
 * controller, made by the session factory, and hands it the source options held inside the set's
 * options. The type names given at registration let these classes be found by name.
 */
#include "ui/SourcePages.h"

#include "mongo/MongoDictionary.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "mongo/MongoUtil.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <Qsci/qsciscintilla.h>

namespace {

TMongoConnection& mongoConnection()
{
    return TWizardContext::Current().Mongo->GetConnection();
}

// Runs a query text for a page: the documents as indented JSON, one after
// the other, and the count in the label. A failure is shown; the memo keeps
// what came before it.
void runInto(const QString& text, int maximum, QPlainTextEdit* memo, QLabel* label)
{
    // Clearing first means a failed run never leaves an older result or count on show.
    memo->clear();
    label->clear();
    TMessageService::RunShowingErrors(
        [&] {
            // The wait cursor lasts only while the query runs and the memo is filled.
            TWaitCursor wait;
            QStringList lines;
            // The collection page passes 0 here and puts its limit into the query text instead.
            // The query page passes SampleRowCount.
            const int count = RunQueryText(mongoConnection(), text, lines, maximum);
            memo->setPlainText(lines.join(QLatin1Char('\n')));
            // Scrolls back to the first document after a long result.
            memo->verticalScrollBar()->setValue(0);
            label->setText(PreviewRowsText(count));
        },
        memo->window());
}

} // namespace

QString PreviewRowsText(int count)
{
    // A count equal to the sample size may have been cut short, so it reads "First N Records". Any
    // other count, such as 3, reads "3 Records".
    return count == TSourceOptions::SampleRowCount ? QStringLiteral("First %1 Records").arg(count)
                                                   : QStringLiteral("%1 Records").arg(count);
}

void TMongoCollectionSourceUIPackage::BindControls(QWidget* owner)
{
    lblSourceCollection = Required<QLabel>(owner, "lblSourceCollection");
    cbbSourceCollection = Required<QComboBox>(owner, "cbbSourceCollection");
    chkNestedColumns = Required<QCheckBox>(owner, "chkNestedColumns");
    chkArraysTables = Required<QCheckBox>(owner, "chkArraysTables");
    chkIncludeMongoID = Required<QCheckBox>(owner, "chkIncludeMongoID");
    lblRows = Required<QLabel>(owner, "lblRows");
    memJson = Required<QPlainTextEdit>(owner, "memJson");
}

void TMongoQuerySourceUIPackage::BindControls(QWidget* owner)
{
    edtQuery = Required<QsciScintilla>(owner, "edtQuery");
    chkNestedColumns = Required<QCheckBox>(owner, "chkNestedColumns");
    chkArraysTables = Required<QCheckBox>(owner, "chkArraysTables");
    chkIncludeMongoID = Required<QCheckBox>(owner, "chkIncludeMongoID");
    btnShowData = Required<QPushButton>(owner, "btnShowData");
    lblRows = Required<QLabel>(owner, "lblRows");
    memData = Required<QPlainTextEdit>(owner, "memData");
}

// --- collection -------------------------------------------------------------

TMongoCollectionSourceView::TMongoCollectionSourceView(TMongoCollectionSourceUIPackage& package) : m_package(package)
{
    QComboBox* combo = package.cbbSourceCollection;
    // Picking another collection refreshes the preview and reports the page as changed.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
        Preview();
        NotifyChange();
    });
    RegisterEvent(combo, QStringLiteral("OnChange"));
    // Another reading of embedded documents gives other fields to map.
    connect(package.chkNestedColumns, &QCheckBox::toggled, this, [this] { NotifyChange(); });
    connect(package.chkArraysTables, &QCheckBox::toggled, this, [this] { NotifyChange(); });
    // Filling and resetting the combo below runs under this guard rather than as ordinary user
    // changes.
    TDetachedEvents detached(this);
    combo->clear();
    TMessageService::RunShowingErrors(
        [&] { combo->addItems(TWizardContext::Current().Mongo->GetDictionary().GetCollectionNames()); });
    // With no collection chosen at first, Validate refuses until one is picked or loaded.
    combo->setCurrentIndex(-1);
}

void TMongoCollectionSourceView::Preview()
{
    const QString name = m_package.cbbSourceCollection->currentText();
    if (name.isEmpty()) {
        m_package.memJson->clear();
        m_package.lblRows->clear();
        return;
    }
    // For a collection named orders, this builds db.orders.find().limit(N), where N is
    // SampleRowCount.
    runInto(QStringLiteral("db.") + name + QStringLiteral(".find().limit(")
                + QString::number(TSourceOptions::SampleRowCount) + QLatin1Char(')'),
            0, m_package.memJson, m_package.lblRows);
}

bool TMongoCollectionSourceView::Validate()
{
    if (!m_package.cbbSourceCollection->currentText().isEmpty())
        return true;
    TMessageService::Inform(QStringLiteral("choice or input collection name"), m_package.cbbSourceCollection);
    m_package.cbbSourceCollection->setFocus();
    return false;
}

TMongoCollectionSourceOptions& TMongoCollectionSourceController::Options() const
{
    // A reference dynamic_cast throws std::bad_cast if the model is not collection source options.
    return dynamic_cast<TMongoCollectionSourceOptions&>(*Model());
}

TMongoCollectionSourceView& TMongoCollectionSourceController::PageView() const
{
    // This relies on CreateView having set a TMongoCollectionSourceView.
    return static_cast<TMongoCollectionSourceView&>(*View());
}

void TMongoCollectionSourceController::CreateView()
{
    SetView(std::make_unique<TMongoCollectionSourceView>(
        PackageAs<TMongoCollectionSourceUIPackage>(Package(), "TUIPackage", "TMongoCollectionSourceUIPackage")));
}

void TMongoCollectionSourceController::DoSaveSessionOptions()
{
    const TMongoCollectionSourceUIPackage& p = PageView().Package();
    // The collection is stored through its setter, but DoLoadSessionOptions reads it back from the
    // SourceCollection field.
    Options().SetCollection(p.cbbSourceCollection->currentText());
    Options().IncludeMongoID = p.chkIncludeMongoID->isChecked();
    Options().NestedColumns = p.chkNestedColumns->isChecked();
    Options().ArraysTables = p.chkArraysTables->isChecked();
}

void TMongoCollectionSourceController::DoLoadSessionOptions()
{
    const TMongoCollectionSourceUIPackage& p = PageView().Package();
    const QString name = Options().SourceCollection;
    // The match is exact and case-sensitive. A stored "Orders" against a database holding "orders"
    // gives -1, which clears the combo and brings up the message below.
    const int index = p.cbbSourceCollection->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    p.cbbSourceCollection->setCurrentIndex(index);
    if (index < 0 && !name.isEmpty())
        TMessageService::Inform(QStringLiteral("Source Collection: \"%1\" not exists.").arg(name),
                                p.cbbSourceCollection);
    p.chkIncludeMongoID->setChecked(Options().IncludeMongoID);
    p.chkNestedColumns->setChecked(Options().NestedColumns);
    p.chkArraysTables->setChecked(Options().ArraysTables);
}

// --- query ------------------------------------------------------------------

TMongoQuerySourceView::TMongoQuerySourceView(TMongoQuerySourceUIPackage& package) : m_package(package)
{
    // Queries run only on this button, never while typing.
    connect(package.btnShowData, &QPushButton::clicked, this, [this] { RunQuery(); });
    // A result belongs to the text that ran: editing the text clears it, so
    // the field map never comes from an older query.
    connect(package.edtQuery, &QsciScintilla::textChanged, this, [this] {
        m_package.memData->clear();
        m_package.lblRows->clear();
    });
    RegisterEvent(package.edtQuery, QStringLiteral("OnChange"));
    // Editing the query text does not notify a change by itself; only a run that shows a result
    // does.
    connect(package.chkNestedColumns, &QCheckBox::toggled, this, [this] { NotifyChange(); });
    connect(package.chkArraysTables, &QCheckBox::toggled, this, [this] { NotifyChange(); });
}

void TMongoQuerySourceView::RunQuery()
{
    const QString text = m_package.edtQuery->text();
    // Text made only of blanks counts as no query.
    if (text.trimmed().isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please input query."), m_package.edtQuery);
        m_package.edtQuery->setFocus();
        return;
    }
    runInto(text, TSourceOptions::SampleRowCount, m_package.memData, m_package.lblRows);
    // A failed or empty run sends no change, so the field map is built only from a shown result.
    if (!m_package.memData->toPlainText().trimmed().isEmpty())
        NotifyChange();
}

bool TMongoQuerySourceView::Validate()
{
    // The text-change handler clears this memo, so after any edit the query must be run again
    // before the page passes.
    if (!m_package.memData->toPlainText().trimmed().isEmpty())
        return true;
    TMessageService::Inform(QStringLiteral("Please Run Query."), m_package.btnShowData);
    m_package.btnShowData->setFocus();
    return false;
}

TMongoQuerySourceOptions& TMongoQuerySourceController::Options() const
{
    return dynamic_cast<TMongoQuerySourceOptions&>(*Model());
}

TMongoQuerySourceView& TMongoQuerySourceController::PageView() const
{
    return static_cast<TMongoQuerySourceView&>(*View());
}

void TMongoQuerySourceController::CreateView()
{
    SetView(std::make_unique<TMongoQuerySourceView>(
        PackageAs<TMongoQuerySourceUIPackage>(Package(), "TUIPackage", "TMongoQuerySourceUIPackage")));
}

void TMongoQuerySourceController::DoSaveSessionOptions()
{
    const TMongoQuerySourceUIPackage& p = PageView().Package();
    Options().SetQuery(p.edtQuery->text());
    Options().NestedColumns = p.chkNestedColumns->isChecked();
    Options().ArraysTables = p.chkArraysTables->isChecked();
}

void TMongoQuerySourceController::DoLoadSessionOptions()
{
    const TMongoQuerySourceUIPackage& p = PageView().Package();
    p.edtQuery->setText(Options().Query);
    p.chkNestedColumns->setChecked(Options().NestedColumns);
    p.chkArraysTables->setChecked(Options().ArraysTables);
}

// --- the source set ---------------------------------------------------------

T1ItemSourceSetController::T1ItemSourceSetController(const QString& sourceType) : TSourceSetController(sourceType)
{
    // The single item is a source controller made by the session factory for this source type, and
    // it is kept as a sub-controller.
    m_item = AddSubController(TWizardContext::Current().Sessions->CreateSourceObject<TDataConvertController>(
        sourceType, QStringLiteral("SourceController")));
}

void T1ItemSourceSetController::SetModel(TDataConvertModel* model)
{
    // The base model must be set before the item's, because SourceOptions() reads it through
    // Model().
    TDataConvertController::SetModel(model);
    m_item->SetModel(&SourceOptions());
}

TSourceOptions& T1ItemSourceSetController::SourceOptions() const
{
    // Throws std::bad_cast if the set's model is not T1ItemSourceSetOptions.
    return dynamic_cast<T1ItemSourceSetOptions&>(*Model()).SourceOptions();
}

void T1ItemSourceSetController::InitUIForSubControllers()
{
    // The item binds its controls from the set's own package rather than one of its own.
    m_item->InitUI(Package());
}

void RegisterSourcePageClasses()
{
    // Each class is registered under a unit-qualified name string, which is the name these classes
    // can be looked up by.
    TRttiUtil::RegisterType<TMongoCollectionSourceUIPackage>(
        QStringLiteral("UMongoCollectionSourceUIPackage.TMongoCollectionSourceUIPackage"));
    TRttiUtil::RegisterType<TMongoCollectionSourceController>(
        QStringLiteral("UMongoCollectionSourceController.TMongoCollectionSourceController"));
    TRttiUtil::RegisterType<TMongoQuerySourceUIPackage>(
        QStringLiteral("UMongoQuerySourceUIPackage.TMongoQuerySourceUIPackage"));
    TRttiUtil::RegisterType<TMongoQuerySourceController>(
        QStringLiteral("UMongoQuerySourceController.TMongoQuerySourceController"));
}
