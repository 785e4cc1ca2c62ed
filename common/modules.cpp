#include "modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Modules", text); }

QString runningProgram()
{
    // Without a QCoreApplication (a fuzzing harness), the kernel still knows.
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QStringLiteral("/proc/self/exe");
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

QString Modules::folder()
{
    const QString program = runningProgram();
    // A program of the build tree (varnel, the simulator, a test) takes the modules built with
    // it; an installed one those installed with it.
    const QString buildTree = QStringLiteral(VARNEL_BUILD_DIR "/");
    if (program.startsWith(buildTree))
        return QStringLiteral(VARNEL_BUILD_DIR "/modules");
    return QDir::cleanPath(QFileInfo(program).path() + QStringLiteral("/" VARNEL_MODULES_FROM_BIN));
}

void *Modules::resolve(const char *name, const char *symbol, QString *problem)
{
    const QString path = folder() + u'/' + QString::fromLatin1(name) + QStringLiteral(".so");
    // Loaded once and never unloaded, nor destroyed at exit: what a module made lives as long
    // as the program.
    static auto *const loaded = new QHash<QString, QLibrary *>;
    QLibrary *&library = (*loaded)[path];
    if (!library)
        library = new QLibrary(path);
    if (void *function = reinterpret_cast<void *>(library->resolve(symbol)))
        return function;
    *problem = tr("The module %1 could not be loaded: %2")
                       .arg(QDir::toNativeSeparators(path), library->errorString());
    return nullptr;
}
