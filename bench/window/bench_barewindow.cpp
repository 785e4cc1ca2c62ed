// The yardstick for the program's start-up: a plain Qt Widgets window of the program's size
// holding what it holds, drawn the same way: 20 captioned push buttons, 2 line edits and
// 2 list views showing lines of text, and nothing else. It reports its first painted frame
// the way varnel does with QT_LOGGING_RULES="varnel.window.info=true".

#include <window/shownreporter.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QWidget>

// The same name as the program's window category, so one logging rule asks both.
Q_LOGGING_CATEGORY(lcBareWindow, "varnel.window", QtWarningMsg)

namespace {

QListView *listOfText(QWidget *window, const QString &word, int top, int height)
{
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("%1 %2").arg(word).arg(i);
    auto *list = new QListView(window);
    list->setModel(new QStringListModel(lines, list));
    list->setGeometry(8, top, 137, height);
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(153, 568);

    // Laid out as the program's window is: two wide buttons, a keypad of ten, then rows.
    int button = 0;
    auto add = [&](int left, int top, int width) {
        auto *b = new QPushButton(QStringLiteral("Button %1").arg(++button), &window);
        b->setGeometry(left, top, width, 25);
    };
    add(8, 8, 137);
    add(8, 40, 137);
    for (int k = 0; k < 10; ++k)
        add(32 + (k % 3) * 32, 72 + (k / 3) * 32, 25);
    add(8, 200, 65);
    add(80, 200, 65);
    auto *first = new QLineEdit(QStringLiteral("0401234567"), &window);
    first->setGeometry(8, 232, 137, 19);
    auto *second = new QLineEdit(QStringLiteral("Name"), &window);
    second->setGeometry(8, 256, 137, 19);
    add(8, 280, 65);
    add(80, 280, 65);
    listOfText(&window, QStringLiteral("Entry"), 312, 69);
    add(8, 384, 137);
    add(8, 416, 73);
    add(88, 416, 57);
    listOfText(&window, QStringLiteral("Call"), 448, 56);
    add(8, 510, 137);

    ShownReporter::watchIfAsked(&window, lcBareWindow());
    window.show();
    return app.exec();
}
