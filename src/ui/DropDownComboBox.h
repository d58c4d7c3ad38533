#pragma once

#include <QComboBox>

// A combo box that says when its list is about to drop down, so the list
// can be filled just in time (the logon panels' database lists).
class TDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        emit aboutToShowPopup();
        QComboBox::showPopup();
    }

signals:
    void aboutToShowPopup();
};
