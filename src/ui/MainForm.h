#pragma once

#include <QMainWindow>

class QMdiArea;

// The main window: a tabbed area for the child windows.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    QMdiArea* ChildArea() const { return m_childArea; }

private:
    QMdiArea* m_childArea;
};
