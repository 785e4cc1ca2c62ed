#include "form1ui.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>

#include <type_traits>

namespace {
constexpr int TwipsPerPixel = 15;

template<typename Control>
Control *place(QWidget *form, const char *name, int left, int top, int width, int height)
{
    auto *control = new Control(form);
    control->setObjectName(QLatin1StringView(name));
    control->setGeometry(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                         height / TwipsPerPixel);
    return control;
}

// The window was drawn for a narrower system font than most desktops use today: a caption
// that would be clipped is set a little smaller until it shows whole.
void fitCaption(QWidget *control)
{
    QFont font = control->font();
    while (control->sizeHint().width() > control->width() && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        control->setFont(font);
    }
}

template<typename Control>
Control *place(QWidget *form, const char *name, const QString &caption, int left, int top,
               int width, int height)
{
    auto *control = place<Control>(form, name, left, top, width, height);
    control->setText(caption);
    // A push button's size hint has a minimum width of its own, whatever its caption.
    if constexpr (!std::is_same_v<Control, QPushButton>)
        fitCaption(control);
    return control;
}
// A table of one column with rows of one fixed height looks like a list and, unlike QListView,
// does not lay out every row again when one is inserted: a call put at the top of a hundred
// thousand costs what it costs at the top of ten.
void showAsList(QTableView *view)
{
    view->horizontalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setMinimumSectionSize(1);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);
    view->setCornerButtonEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The height of a row of one line of text, as a list view makes it.
int textRowHeight(const QAbstractItemView *view)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("0");
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, {}, view).height();
}
} // namespace

void Form1Ui::setupUi(QWidget *form)
{
    // Created top to bottom, so Tab moves down the window as it is read.
    Rispuonne =
            place<QPushButton>(form, "Rispuonne", QStringLiteral("Answer"), 120, 120, 2055, 375);
    Appicc = place<QPushButton>(form, "Appicc", QStringLiteral("Hangup"), 120, 600, 2055, 375);

    for (int k = 0; k < 10; ++k) {
        const int row = k < 9 ? k / 3 : 3;
        const int column = k < 9 ? k % 3 : 0;
        const QString digit = QString::number((k + 1) % 10);
        Digit[k] = place<QPushButton>(form, "Digit", digit, 480 + column * 480, 1080 + row * 480,
                                      375, 375);
        Digit[k]->setObjectName(QStringLiteral("Digit%1").arg(k));
        Digit[k]->setAccessibleName(QStringLiteral("Digit %1").arg(digit));
    }
    Clear = place<QPushButton>(form, "Clear", QStringLiteral("Clear"), 960, 2520, 855, 375);

    NumLabel = place<QLabel>(form, "NumLabel", QStringLiteral("Number to call:"), 120, 3000, 1935,
                             255);
    ToDial = place<QLineEdit>(form, "ToDial", 120, 3240, 2055, 285);
    Label1 = place<QLabel>(form, "Label1", QStringLiteral("Name in phonebook:"), 120, 3600, 1935,
                           255);
    ToName = place<QLineEdit>(form, "ToName", 120, 3840, 2055, 285);
    Call = place<QPushButton>(form, "Call", QStringLiteral("Call"), 120, 4200, 975, 375);
    Save = place<QPushButton>(form, "Save", QStringLiteral("Save"), 1200, 4200, 855, 375);

    Book = place<QListView>(form, "Book", 120, 4680, 2055, 1035);
    Book->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Book->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height are placed without measuring each of 10,000 names.
    Book->setUniformItemSizes(true);
    DelName = place<QPushButton>(form, "DelName", QStringLiteral("Delete"), 120, 5760, 1935, 375);

    InDTFM = place<QLabel>(form, "InDTFM", QStringLiteral("Incoming DTFM:"), 120, 6240, 1935, 255);
    Special = place<QPlainTextEdit>(form, "Special", 120, 6480, 2055, 285);
    Special->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Special->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Special->setTabChangesFocus(true);
    Special->document()->setDocumentMargin(1);
    MsgCopy = place<QPushButton>(form, "MsgCopy", QStringLiteral("Copy"), 120, 6840, 1095, 255);
    Alpha = place<QCheckBox>(form, "Alpha", QStringLiteral("Alpha"), 1320, 6840, 735, 255);

    InCallLbl = place<QLabel>(form, "InCallLbl", QStringLiteral("List of inbound calls:"), 120,
                              7200, 1935, 255);
    InCalls = place<QTableView>(form, "InCalls", 120, 7560, 2055, 840);
    showAsList(InCalls);
    InCalls->setSelectionMode(QAbstractItemView::SingleSelection);
    InCalls->verticalHeader()->setDefaultSectionSize(textRowHeight(InCalls));

    // What a screen reader announces for the controls whose caption is a separate label.
    NumLabel->setBuddy(ToDial);
    Label1->setBuddy(ToName);
    ToDial->setAccessibleName(NumLabel->text());
    ToName->setAccessibleName(Label1->text());
    Book->setAccessibleName(QStringLiteral("Phone book"));
    Special->setAccessibleName(InDTFM->text());
    InCalls->setAccessibleName(InCallLbl->text());
}
