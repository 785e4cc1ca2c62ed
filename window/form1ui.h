#pragma once

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTableView;
class ToneField;
class QWidget;

// The controls of the window, placed as the window was drawn: positions and sizes in
// twips, 15 to a device-independent pixel. Each control's objectName is its member name.
class Form1Ui
{
public:
    void setupUi(QWidget *form);

    QPushButton *Rispuonne = nullptr; // "Answer"
    QPushButton *Appicc = nullptr; // "Hangup"
    std::array<QPushButton *, 10> Digit {}; // "1".."9", "0"
    QPushButton *Clear = nullptr;
    QLabel *NumLabel = nullptr;
    QLineEdit *ToDial = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *ToName = nullptr;
    QPushButton *Call = nullptr;
    QPushButton *Save = nullptr;
    QListView *Book = nullptr;
    QPushButton *DelName = nullptr; // "Delete"
    QLabel *InDTFM = nullptr;
    ToneField *Special = nullptr;
    QPushButton *MsgCopy = nullptr; // "Copy"
    QCheckBox *Alpha = nullptr;
    QLabel *InCallLbl = nullptr;
    QTableView *InCalls = nullptr; // one column, shown as a list

private:
    void nameForScreenReaders();
    void addToolTips();
};
