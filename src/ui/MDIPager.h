#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QWidget;
class TDBObjectFactory;
class TMongoObjectFactory;
class TMongoQueryForm;
class TSqlForm;

// The child windows of the main window as tabs (the tab bar `pgcChild`,
// hidden while there are none): closable and movable tabs, a middle click
// closes one, the tab's menu offers Close and Rename. After a close the tab
// to the left becomes current, the last one when the first was closed.
class TMDIPager : public QObject {
    Q_OBJECT
public:
    explicit TMDIPager(QMdiArea* area);

    // Adds the window as a new current tab; the pager owns it from here.
    QMdiSubWindow* AddForm(QWidget* form, const QString& caption);
    void ActivatePage(int index);
    int PageCount() const;
    // Closes every child from the last to the first; false when one refused.
    bool CloseAll();
    QTabBar* TabBar() const { return m_tabBar; }
    // Rename of the tab at index: the dialog (or the test's answer) gives
    // the new name; blanks only change nothing.
    void RenamePage(int index);
    void ClosePage(int index);

    // Asks for a new name (tests answer instead); empty optional: cancelled.
    std::function<bool(const QString& current, QString& typed)> AskNewName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMdiSubWindow* PageWindow(int index) const;
    void AfterClose(QMdiSubWindow* closed, int closedIndex);

    QMdiArea* m_area;
    QTabBar* m_tabBar = nullptr;
    QMenu* m_menu;
    int m_menuIndex = -1;
};

// Opens SQL windows as tabs on the target connection.
class TDBConvertFormManager {
public:
    TDBConvertFormManager(TMDIPager& pager, TDBObjectFactory& factory) : m_pager(pager), m_factory(factory) {}
    TSqlForm* NewSqlWindow(const QString& titlePrefix);
    TSqlForm* OpenSqlFile(const QString& fileName, const QString& titlePrefix);
    TSqlForm* RunSqlInWindow(const QString& statement, const QString& titlePrefix);

    // How SQL windows show a long value (the main window's text viewer).
    std::function<void(const QString& text)> ShowText;

private:
    TSqlForm* Create(const QString& caption);
    TMDIPager& m_pager;
    TDBObjectFactory& m_factory;
};

// Opens MongoDB query windows as tabs on the source connection.
class TMongoConvertFormManager {
public:
    TMongoConvertFormManager(TMDIPager& pager, TMongoObjectFactory& factory) : m_pager(pager), m_factory(factory) {}
    TMongoQueryForm* NewQueryWindow(const QString& titlePrefix);
    TMongoQueryForm* RunQueryInWindow(const QString& query, const QString& titlePrefix);

private:
    TMDIPager& m_pager;
    TMongoObjectFactory& m_factory;
};
