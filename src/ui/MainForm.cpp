#include "ui/MainForm.h"

#include <QMdiArea>

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), m_childArea(new QMdiArea(this))
{
    setWindowTitle(QStringLiteral("Tarnwell"));
    m_childArea->setViewMode(QMdiArea::TabbedView);
    m_childArea->setTabsClosable(true);
    m_childArea->setTabsMovable(true);
    setCentralWidget(m_childArea);
    resize(1024, 720);
}
