#pragma once

#include "ui/Editors.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class TMongoObjectFactory;

namespace Ui {
class TMongoQueryForm;
}

// The MongoDB query window: a query text (db.x.find(…) and the like) run on
// the source connection, the documents as JSON below it.
class TMongoQueryForm : public QWidget {
    Q_OBJECT
public:
    explicit TMongoQueryForm(QWidget* parent = nullptr);
    ~TMongoQueryForm() override;

    void BindFactory(TMongoObjectFactory* factory);
    void SetQueryText(const QString& text);
    QString QueryText() const;
    void RunQuery();
    void OpenFile();
    void SaveFile();

    QString JsonText() const;
    QString StatusText() const;

    // Where the window asks for a file; tests answer instead.
    TEditorFileChooser ChooseFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The files this window opens and saves.
    static const TEditorFileKind& FileKind();
    std::unique_ptr<Ui::TMongoQueryForm> m_ui;
    TMongoObjectFactory* m_factory = nullptr;
};
