/*
 * Builds the start page: each of the four slots gets a wizard link, a session link and a
 * recent-files menu button, all wired to the matching TEntry's actions and callback. Every choice
 * goes through Run, which does the work and then closes the page with accept. The check box shows
 * the inverse of TAppSettings::ShowLaunch and saves the settings at once on each toggle.
 */
#include "ui/StartTaskDlg.h"

#include "app/AppSettings.h"

#include "ui_StartTaskDlg.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QMenu>
#include <QToolButton>

TStartTaskDlg::TStartTaskDlg(const QList<TEntry>& entries, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TStartTaskDlg>())
{
    m_ui->setupUi(this);
    const QCommandLinkButton* wizards[] = {m_ui->lnkCollectionToTable, m_ui->lnkQueryToTable,
                                           m_ui->lnkCollectionsToTables, m_ui->lnkCollectionsToTable};
    const QCommandLinkButton* sessions[] = {m_ui->lnkCollectionToTableSession, m_ui->lnkQueryToTableSession,
                                            m_ui->lnkCollectionsToTablesSession, m_ui->lnkCollectionsToTableSession};
    QToolButton* recents[] = {m_ui->btnCollectionToTableRecent, m_ui->btnQueryToTableRecent,
                              m_ui->btnCollectionsToTablesRecent, m_ui->btnCollectionsToTableRecent};
    for (int i = 0; i < 4; ++i) {
        // value(i) gives a default TEntry when fewer than four entries are passed: its actions are
        // null, so the links only close the page, and its list of recent files is empty, so the
        // menu button is disabled.
        const TEntry entry = entries.value(i);
        connect(wizards[i], &QCommandLinkButton::clicked, this, [this, entry] {
            Run([entry] {
                if (entry.Wizard)
                    entry.Wizard->trigger();
            });
        });
        connect(sessions[i], &QCommandLinkButton::clicked, this, [this, entry] {
            Run([entry] {
                if (entry.Session)
                    entry.Session->trigger();
            });
        });
        // The recent files of the kind, newest first, each opening at once.
        auto* menu = new QMenu(recents[i]);
        menu->setObjectName(QStringLiteral("pmRecent%1").arg(i));
        for (const QString& file : entry.Recent) {
            QString caption = file;
            // caption is a copy, so doubling & (which a menu would otherwise read as a shortcut
            // marker) leaves file itself intact for setData and the callback.
            QAction* open = menu->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
            open->setData(file);
            connect(open, &QAction::triggered, this, [this, entry, file] {
                Run([entry, file] {
                    if (entry.OpenRecent)
                        entry.OpenRecent(file);
                });
            });
        }
        recents[i]->setMenu(menu);
        recents[i]->setPopupMode(QToolButton::InstantPopup);
        recents[i]->setEnabled(!entry.Recent.isEmpty());
    }
    m_ui->chkNotShow->setChecked(!TAppSettings::ShowLaunch);
    connect(m_ui->chkNotShow, &QCheckBox::toggled, this, [](bool notShow) {
        TAppSettings::ShowLaunch = !notShow;
        TAppSettings::Save();
    });
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TStartTaskDlg::~TStartTaskDlg() = default;

void TStartTaskDlg::Run(const std::function<void()>& work)
{
    // The page is accepted only after work returns.
    work();
    accept();
}
