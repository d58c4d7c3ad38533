/*
 * Declares the wizard's source step for a Mongo collection or a Mongo query. Each kind has three
 * parts: a UI package of control pointers bound to an owning widget, a view that keeps a reference
 * to that package and validates it, and a controller that creates the view and saves or loads
 * session options. A one-item source set controller is built from a source-type string, takes the
 * model, initialises its sub-controllers and exposes the source options. Packages and controllers
 * both carry the set type "SetType1To1".
 */
#pragma once

// The source step: one collection or one query (packages, views and
// controllers), and the one-item source set that holds either.

#include "ui/WizardFramework.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QsciScintilla;
class TMongoCollectionSourceOptions;
class TMongoQuerySourceOptions;
class TSourceOptions;

// Packages of a one-item source carry the set type "SetType1To1".
class TSourceUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TSourceUIPackage)
    QString SetType = QStringLiteral("SetType1To1");
};

class TMongoCollectionSourceUIPackage : public TSourceUIPackage {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionSourceUIPackage)
    void BindControls(QWidget* owner) override;
    // Every control pointer starts as nullptr, so any use before binding sees null.
    QLabel* lblSourceCollection = nullptr;
    QComboBox* cbbSourceCollection = nullptr;
    QCheckBox* chkNestedColumns = nullptr;
    QCheckBox* chkArraysTables = nullptr;
    QCheckBox* chkIncludeMongoID = nullptr;
    QLabel* lblRows = nullptr;
    QPlainTextEdit* memJson = nullptr;
};

class TMongoQuerySourceUIPackage : public TSourceUIPackage {
public:
    TARNWELL_CLASS_NAME(TMongoQuerySourceUIPackage)
    void BindControls(QWidget* owner) override;
    // Has the same three option check boxes as the collection package, but the query is typed into
    // a QsciScintilla editor instead of being picked from a combo box.
    QsciScintilla* edtQuery = nullptr;
    QCheckBox* chkNestedColumns = nullptr;
    QCheckBox* chkArraysTables = nullptr;
    QCheckBox* chkIncludeMongoID = nullptr;
    QPushButton* btnShowData = nullptr;
    QLabel* lblRows = nullptr;
    QPlainTextEdit* memData = nullptr;
};

// "First 10 Records" when exactly ten came back, else "<n> Records".
QString PreviewRowsText(int count);

class TMongoCollectionSourceView : public TDataConvertView {
    Q_OBJECT
public:
    // Stores a reference, not a copy, so the package must outlive the view. Package() hands out
    // that same package as non-const, even from a const view.
    explicit TMongoCollectionSourceView(TMongoCollectionSourceUIPackage& package);
    void Preview();
    bool Validate() override;
    TMongoCollectionSourceUIPackage& Package() const { return m_package; }

private:
    TMongoCollectionSourceUIPackage& m_package;
};

class TMongoQuerySourceView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TMongoQuerySourceView(TMongoQuerySourceUIPackage& package);
    void RunQuery();
    bool Validate() override;
    TMongoQuerySourceUIPackage& Package() const { return m_package; }

private:
    TMongoQuerySourceUIPackage& m_package;
};

class TSourceController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TSourceController)
    QString SetType = QStringLiteral("SetType1To1");
};

class TMongoCollectionSourceController : public TSourceController {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionSourceController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;

private:
    // These return references, not pointers, so callers get nothing to test for null.
    TMongoCollectionSourceOptions& Options() const;
    TMongoCollectionSourceView& PageView() const;
};

class TMongoQuerySourceController : public TSourceController {
public:
    TARNWELL_CLASS_NAME(TMongoQuerySourceController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;

private:
    TMongoQuerySourceOptions& Options() const;
    TMongoQuerySourceView& PageView() const;
};

class TSourceSetController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TSourceSetController)
    explicit TSourceSetController(const QString& sourceType) : m_sourceType(sourceType) {}
    const QString& SourceType() const { return m_sourceType; }

private:
    QString m_sourceType;
};

// The source of a one-to-one session: its single item's page.
class T1ItemSourceSetController : public TSourceSetController {
public:
    TARNWELL_CLASS_NAME(T1ItemSourceSetController)
    explicit T1ItemSourceSetController(const QString& sourceType);
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // Returns the options as a non-const reference from a const method.
    TSourceOptions& SourceOptions() const;

private:
    TDataConvertController* m_item;
};

void RegisterSourcePageClasses();
