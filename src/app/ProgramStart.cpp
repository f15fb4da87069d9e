// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramStart.h"

#include "app/fmMain.h"
#include "common/FileNames.h"
#include "common/InstallLayout.h"
#include "common/Licence.h"
#include "i18n/LanguageManager.h"
#include "help/icons/ProgramIcon.h"
#include "platform/HandOff.h"
#include "platform/InstanceLock.h"
#include "settings/CmdLineHelper.h"
#include "watermark/DrawWatermark.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

const char kProductName[] = "Brimzel";
// The launcher's file name without ".desktop" (packaging/).
const char kDesktopFileName[] = "org.brimzel.Brimzel";
// Where the built-in language files live among the program's resources.
const char kLanguageResources[] = ":/langs/Brimzel";

const char kUsage[] =
    "Usage: Brimzel [OPTION]... [FILE | FOLDER]...\n"
    "Resizes photographs in batches. The files and folders go into the image list\n"
    "of the window; when Brimzel already runs, they go into its window.\n"
    "\n"
    "  /config=FILE            load a configuration file\n"
    "  /clear                  empty the image list\n"
    "  /exclude=EXT[;EXT...]   leave out files with these extensions\n"
    "  /file=FILE[;FILE...]    add files to the list\n"
    "  /dir=FOLDER[;FOLDER...] add the images of folders to the list\n"
    "  /output=FOLDER          destination folder\n"
    "  /onexists=N             existing file: 0 ask, 1 skip, 2 overwrite, 3 abandon\n"
    "  /end=N                  at the end: 0 message, 1 offer to open the folder,\n"
    "                          2 nothing, 3 close the program\n"
    "  /watermark=TEXT, /watermarktext=TEXT, /watermarkimage=FILE, /watermarknone\n"
    "                          watermark of the output files\n"
    "  /thumbnailsactive=0|1   create thumbnails\n"
    "  /thumbnailsfrom=0|1     thumbnails from the original (0) or output file (1)\n"
    "  /thumbnailswatermarktext=TEXT, /thumbnailswatermarkimage=FILE,\n"
    "  /thumbnailswatermarknone\n"
    "                          watermark of the thumbnails\n"
    "  /start                  run at once\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "A leading ~/ in a path means the home folder.\n";

// --help and --version answer on the terminal and end the program without
// touching a running instance.
bool AnswersOnTerminal(int argc, char **argv, const QString &version)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (argument == "--version") {
            std::printf("Brimzel %s\n%s", version.toLocal8Bit().constData(), kVersionLicenceLines);
            return true;
        }
    }
    return false;
}

} // namespace

void SetApplicationIdentity(const QString &version)
{
    // No display name: Qt would append it to every window caption
    // ("Error — Brimzel"); the captions are exactly the program's own.
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setApplicationVersion(version);
    // The launcher's id: Wayland's app id, and the name docks and window
    // switchers group the windows under. On X11 the windows' WM_CLASS class
    // is the application name, which the launcher names as StartupWMClass.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}

int RunBrimzel(int argc, char **argv, const TProgramStartOptions &options)
{
    if (AnswersOnTerminal(argc, argv, options.Version))
        return 0;
    const QString product = QString::fromLatin1(kProductName);
    TInstanceLock lock(product, options.RuntimeFolder);
    const QString socketPath = HandOffSocketPath(product, options.RuntimeFolder);

    // Without any private runtime folder there is neither lock nor channel:
    // this start then runs on its own rather than exit without a window.
    if (!lock.TryAcquire() && !lock.Folder().isEmpty()) {
        // A later start: no window, not even a display connection.
        QCoreApplication app(argc, argv);
        const QStringList arguments = ProgramArguments();
        const QString commandLine = arguments.size() > 1 ? BuildCommandLine(arguments) : QString();
        SendHandOff(socketPath, commandLine, QDir::currentPath());
        return 0;
    }

    QApplication app(argc, argv);
    SetApplicationIdentity(options.Version);
    QApplication::setWindowIcon(ProgramIcon());
    InitWatermarkScreenDpi();

    TLanguageManager languages(QCoreApplication::applicationDirPath(), QString::fromLatin1(kLanguageResources));
    languages.setDataFolder(InstalledDataFolder(QCoreApplication::applicationDirPath()));
    TMainWindowOptions windowOptions;
    windowOptions.StartArguments = ProgramArguments();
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
