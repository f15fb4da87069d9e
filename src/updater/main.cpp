// SPDX-License-Identifier: GPL-3.0-or-later
// freshen: the updater the resizer writes into the temporary folder and
// starts when the user accepts an update. It reads the hand-off file beside
// itself, and its window does the rest.
#include "common/Licence.h"
#include "help/icons/ProgramIcon.h"
#include "platform/ProgramVersion.h"
#include "update/UpdateProtocol.h"
#include "updater/Conf.h"
#include "updater/ThreadDown.h"
#include "updater/UpdaterDialogs.h"
#include "updater/fmMainUpdater.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // Answered on the terminal, without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("freshen %s\n%s", ReadFileVersion().toLocal8Bit().constData(), kVersionLicenceLines);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("freshen"));
    QApplication::setWindowIcon(ProgramIcon());

    // Root replaces only a program file that root owns.
    if (::geteuid() == 0) {
        const TConf conf = ReadHandoffFile(HandOffFilePath(QCoreApplication::applicationFilePath()));
        struct stat st {};
        if (::stat(QFile::encodeName(conf.OldFilePath).constData(), &st) != 0 || st.st_uid != 0) {
            std::fprintf(stderr, "freshen: refusing to run as root on a program file root does not own\n");
            return 2;
        }
    }

    TScriptedUpdaterDialogs scripted;
    TUpdaterOptions options;
    if (ScriptedDialogsAllowed()) {
        options.Dialogs = &scripted;
        options.RestartWhenDone = true;
        options.EchoStatus = true;
    }
    int result = 0;
    {
        TfmMainUpdater window(options);
        window.show();
        result = app.exec();
    }
    // The window may close during a download: the worker is asked to stop
    // and given a moment; a transfer that does not end leaves with the
    // process.
    if (TTDown *worker = TTDown::Active()) {
        worker->requestInterruption();
        if (!worker->wait(3000)) {
            std::fflush(nullptr);
            std::_Exit(result);
        }
    }
    return result;
}
