// The yardstick for the program's start-up: a bare Qt Widgets window of the program's size,
// reporting its first painted frame the way varnel does with VARNEL_REPORT_SHOWN=1.
// With --text it holds one line of text, so the cost of fonts alone can be told apart.

#include <window/shownreporter.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(153, 568);
    if (QCoreApplication::arguments().contains(QStringLiteral("--text")))
        new QLabel(QStringLiteral("Varnel"), &window);
    ShownReporter::watchIfAsked(&window);
    window.show();
    return app.exec();
}
