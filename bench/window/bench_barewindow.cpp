// The yardstick for the program's start-up: a bare Qt Widgets window of the program's size,
// reporting its first painted frame the way varnel does with VARNEL_REPORT_SHOWN=1.
// With --text it holds one line of text, so the cost of fonts alone can be told apart.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {
class ShownReporter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                    this,
                    [] {
                        using namespace std::chrono;
                        const auto now = steady_clock::now().time_since_epoch();
                        std::printf(
                                "shown %lld\n",
                                static_cast<long long>(duration_cast<nanoseconds>(now).count()));
                        std::fflush(stdout);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(153, 568);
    if (QCoreApplication::arguments().contains(QStringLiteral("--text")))
        new QLabel(QStringLiteral("Varnel"), &window);
    ShownReporter shownReporter;
    if (qEnvironmentVariableIntValue("VARNEL_REPORT_SHOWN"))
        window.installEventFilter(&shownReporter);
    window.show();
    return app.exec();
}
