#include "form1ui.h"

#include "tonefield.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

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

template<typename Control>
Control *place(QWidget *form, const char *name, const QString &caption, int left, int top,
               int width, int height)
{
    auto *control = place<Control>(form, name, left, top, width, height);
    control->setText(caption);
    return control;
}

// A caption and the room its control leaves it: the control's width less what the control
// puts beside the caption, found in the font the control has now. Size hints do not tell for
// buttons: a push button's has a minimum width of its own, and a check box's adds room for the
// focus frame beyond the caption. Apart from rounding, the room is the same in every size.
struct Caption
{
    QString text;
    int room;
};

Caption captionOf(const QWidget *control)
{
    if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return {box->text(), box->width() - text.left()};
    }
    if (const auto *button = qobject_cast<const QPushButton *>(control)) {
        const QStyle *style = button->style();
        const int margins = 2
                * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                   + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        return {button->text(), button->width() - margins};
    }
    const auto *label = qobject_cast<const QLabel *>(control);
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    const QString text = label ? label->text() : button ? button->text() : QString();
    const int beside = control->sizeHint().width()
            - control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    return {text, control->width() - beside};
}

int widthIn(const QFontMetrics &metrics, const Caption &caption)
{
    return metrics.size(Qt::TextShowMnemonic, caption.text).width();
}

bool showsWhole(const Caption &caption, const QFontMetrics &metrics)
{
    return widthIn(metrics, caption) <= caption.room;
}

qreal sizeAt(const QFont &desktop, int step) { return desktop.pointSizeF() - step * 0.5; }

// How many half points below the desktop's size every caption shows whole, the fewest there
// are; never more than to the first size at or below 6 points.
int fittingStep(const QFont &desktop, const QList<Caption> &captions)
{
    const int smallestStep = std::max(0, int(std::ceil((desktop.pointSizeF() - 6) * 2)));
    if (smallestStep == 0)
        return 0;
    // Text grows about in proportion to its size: the captions measured in the desktop's
    // size tell the step to try first, and the tightest of them, tried first, rules out a
    // size too large in one measurement. Each size tried costs a font engine of its own.
    const QFontMetrics desktopMetrics(desktop);
    QList<std::pair<qreal, Caption>> byRoom;
    for (const Caption &caption : captions) {
        const int width = widthIn(desktopMetrics, caption);
        byRoom.append({width > 0 ? qreal(caption.room) / width : 1, caption});
    }
    std::stable_sort(byRoom.begin(), byRoom.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    const qreal tightest = byRoom.isEmpty() ? 1 : byRoom.first().first;
    if (tightest >= 1)
        return 0;

    const auto showWholeAt = [&byRoom, &desktop](int step) {
        QFont tried = desktop;
        tried.setPointSizeF(sizeAt(desktop, step));
        const QFontMetrics metrics(tried);
        return std::all_of(byRoom.cbegin(), byRoom.cend(), [&metrics](const auto &caption) {
            return showsWhole(caption.second, metrics);
        });
    };
    int step =
            std::clamp(int(std::ceil(desktop.pointSizeF() * (1 - tightest) * 2)), 1, smallestStep);
    if (showWholeAt(step)) {
        while (step > 1 && showWholeAt(step - 1))
            --step;
        return step;
    }
    while (step < smallestStep && !showWholeAt(++step)) { }
    return step;
}

// The window was drawn for a narrower system font than most desktops use today. Every
// caption gets one size, the largest up to the desktop's at which each shows whole: a caption
// shrunk on its own beside the others reads as a mistake.
void fitCaptions(QWidget *form)
{
    QList<QWidget *> captioned;
    for (QWidget *control : form->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(control) || qobject_cast<QLabel *>(control))
            captioned << control;
    }
    // Each size is tried on the captions alone, and only the one chosen is given to the
    // window: giving it a font lays out every control in it again.
    QList<Caption> captions;
    for (const QWidget *control : std::as_const(captioned))
        captions << captionOf(control);
    QFont font = form->font();
    if (const int step = fittingStep(font, captions); step > 0) {
        font.setPointSizeF(sizeAt(font, step));
        form->setFont(font);
    }
    // The controls in their new font have the last word, rounding and all.
    const auto allShowWhole = [&captioned] {
        return std::all_of(captioned.cbegin(), captioned.cend(), [](const QWidget *control) {
            return showsWhole(captionOf(control), control->fontMetrics());
        });
    };
    while (!allShowWhole() && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        form->setFont(font);
    }
}

void showAsBook(QListView *view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height are placed without measuring each of 10,000 names.
    view->setUniformItemSizes(true);
}

// Several lines of text in the height of a one-line field, as the tone field was drawn.
void showAsField(QPlainTextEdit *edit)
{
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    edit->document()->setDocumentMargin(1);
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
    showAsBook(Book);
    DelName = place<QPushButton>(form, "DelName", QStringLiteral("Delete"), 120, 5760, 1935, 375);

    InDTFM = place<QLabel>(form, "InDTFM", QStringLiteral("Incoming DTFM:"), 120, 6240, 1935, 255);
    Special = place<ToneField>(form, "Special", 120, 6480, 2055, 285);
    showAsField(Special);
    MsgCopy = place<QPushButton>(form, "MsgCopy", QStringLiteral("Copy"), 120, 6840, 1095, 255);
    Alpha = place<QCheckBox>(form, "Alpha", QStringLiteral("Alpha"), 1320, 6840, 735, 255);

    InCallLbl = place<QLabel>(form, "InCallLbl", QStringLiteral("List of inbound calls:"), 120,
                              7200, 1935, 255);
    InCalls = place<QTableView>(form, "InCalls", 120, 7560, 2055, 840);
    showAsList(InCalls);
    InCalls->setSelectionMode(QAbstractItemView::SingleSelection);

    fitCaptions(form);
    InCalls->verticalHeader()->setDefaultSectionSize(textRowHeight(InCalls));

    nameForScreenReaders();
    addToolTips();
}

// What a screen reader announces for the controls whose caption is a separate label.
void Form1Ui::nameForScreenReaders()
{
    NumLabel->setBuddy(ToDial);
    Label1->setBuddy(ToName);
    ToDial->setAccessibleName(NumLabel->text());
    ToName->setAccessibleName(Label1->text());
    Book->setAccessibleName(QStringLiteral("Phone book"));
    Special->setAccessibleName(InDTFM->text());
    InCalls->setAccessibleName(InCallLbl->text());
}

// What each control does, for a user new to the window; the captions stay as drawn.
void Form1Ui::addToolTips()
{
    Rispuonne->setToolTip(QStringLiteral("Answer the ringing call as a voice call"));
    Appicc->setToolTip(QStringLiteral("Hang up the line"));
    for (QPushButton *digit : Digit)
        digit->setToolTip(QStringLiteral("Add %1 to the number to call").arg(digit->text()));
    Clear->setToolTip(QStringLiteral("Empty the number and name fields"));
    ToDial->setToolTip(QStringLiteral("The number to call; Return calls it"));
    ToName->setToolTip(QStringLiteral("The name to save with the number; Return saves both"));
    Call->setToolTip(QStringLiteral("Dial the number to call"));
    Save->setToolTip(QStringLiteral("Store the name and number as a phone book entry"));
    Book->setToolTip(QStringLiteral("The phone book: click an entry to put it into the fields, "
                                    "double-click to call it"));
    DelName->setToolTip(QStringLiteral("Remove the selected phone book entries"));
    Special->setToolTip(QStringLiteral("What the caller types on the telephone's keys"));
    MsgCopy->setToolTip(QStringLiteral("Move what the caller typed into the name field when "
                                       "Alpha is checked, else into the number field"));
    Alpha->setToolTip(QStringLiteral("Letter mode: the caller's keys type letters, several "
                                     "presses of one key stepping through its letters"));
    InCalls->setToolTip(QStringLiteral("Inbound calls, newest first: click one to put the caller "
                                       "into the fields, right-click to call back"));
}
