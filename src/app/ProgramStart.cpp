#include "app/ProgramStart.h"

#include "app/fmMain.h"
#include "common/InstallLayout.h"
#include "i18n/LanguageManager.h"
#include "platform/HandOff.h"
#include "platform/InstanceLock.h"
#include "settings/CmdLineHelper.h"
#include "watermark/DrawWatermark.h"

#include <QApplication>
#include <QDir>

namespace {

const char kProductName[] = "Brimzel";
// Where the built-in language files live among the program's resources.
const char kLanguageResources[] = ":/langs/Brimzel";

} // namespace

int RunBrimzel(int argc, char **argv, const TProgramStartOptions &options)
{
    const QString product = QString::fromLatin1(kProductName);
    TInstanceLock lock(product, options.RuntimeFolder);
    const QString socketPath = HandOffSocketPath(product, options.RuntimeFolder);

    // Without any private runtime folder there is neither lock nor channel:
    // this start then runs on its own rather than exit without a window.
    if (!lock.TryAcquire() && !lock.Folder().isEmpty()) {
        // A later start: no window, not even a display connection.
        QCoreApplication app(argc, argv);
        const QStringList arguments = QCoreApplication::arguments();
        const QString commandLine = arguments.size() > 1 ? BuildCommandLine(arguments) : QString();
        SendHandOff(socketPath, commandLine, QDir::currentPath());
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(product);
    QApplication::setApplicationDisplayName(product);
    QApplication::setApplicationVersion(options.Version);
    InitWatermarkScreenDpi();

    TLanguageManager languages(QCoreApplication::applicationDirPath(), QString::fromLatin1(kLanguageResources));
    languages.setDataFolder(InstalledDataFolder(QCoreApplication::applicationDirPath()));
    TMainWindowOptions windowOptions;
    windowOptions.StartArguments = QCoreApplication::arguments();
    TBrimzelMain window(languages, windowOptions);

    THandOffServer server(socketPath);
    server.OnCommandLine = [&window](const QString &commandLine, const QString &workingFolder) {
        return window.HandOffCommandLine(commandLine, workingFolder);
    };
    QObject::connect(&server, &THandOffServer::ActivateRequested, &window, &TBrimzelMain::BringToFront);
    // Without the channel the program still works; later starts then only
    // find the lock and exit.
    server.Listen();

    window.show();
    return app.exec();
}
