#pragma once

#include "ui/WindowRules.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TDBObjectFactory;
class TMongoObjectFactory;

// The source tree: the MongoDB database, "Collections" and one node per
// collection, with Refresh, Drop Collection and View Collection at the top of
// its popup menu.
class TMongoObjectView : public QObject {
    Q_OBJECT
public:
    TMongoObjectView(QTreeWidget* tree, QMenu* popup, std::function<void()> open, QObject* parent);

    void SetFeatures(const TWindowFeatures& features);
    // Binds the factory, builds the tree and loads it.
    void SetFactory(TMongoObjectFactory* factory);
    void Clear();
    // Reloads the collections; the busy cursor shows meanwhile.
    void Refresh();
    // The selected collection; empty unless a collection node is selected.
    QString GetSelectedCollection() const;
    // Asks, drops the selected collection and reloads.
    void DropSelected();

    QAction* RefreshAction() const { return m_refresh; }
    QAction* DropAction() const { return m_drop; }
    QAction* ViewAction() const { return m_view; }

private:
    void UpdateEntries();

    QTreeWidget* m_tree;
    TMongoObjectFactory* m_factory = nullptr;
    TWindowFeatures m_features;
    QAction* m_refresh;
    QAction* m_drop;
    QAction* m_view;
};

// The target tree: the database (or the chosen schema), "Tables" and
// "Views" of the schema chosen in the schema list, with Refresh, Create
// Table, Drop Table, View Table Struct and View Table Data at the top of its
// popup menu.
class TDBObjectView : public QObject {
    Q_OBJECT
public:
    TDBObjectView(QTreeWidget* tree, QLabel* schemaLabel, QComboBox* schemas, QMenu* popup, std::function<void()> open,
                  QObject* parent);

    void SetFeatures(const TWindowFeatures& features);
    void SetFactory(TDBObjectFactory* factory);
    void Clear();
    void Refresh();
    // A table node; empty for a view, a folder or nothing.
    QString GetSelectedTable() const;
    // A table or view node.
    QString GetSelectedObject() const;
    QString GetSchema() const;
    // The schema whose tables and views the tree shows.
    QString LoadedSchema() const;
    void DropSelected();

    QAction* RefreshAction() const { return m_refresh; }
    QAction* CreateTableAction() const { return m_createTable; }
    QAction* DropTableAction() const { return m_dropTable; }
    QAction* ViewStructAction() const { return m_viewStruct; }
    QAction* ViewDataAction() const { return m_viewData; }

private:
    void FillSchemas();
    void SchemaChanged();
    void UpdateEntries();
    TTreeSelection Selection() const;

    QTreeWidget* m_tree;
    QLabel* m_schemaLabel;
    QComboBox* m_schemas;
    TDBObjectFactory* m_factory = nullptr;
    QString m_loadedSchema;
    TWindowFeatures m_features;
    QAction* m_refresh;
    QAction* m_createTable;
    QAction* m_dropTable;
    QAction* m_viewStruct;
    QAction* m_viewData;
};
