// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/ThreadUpdater.h"

#include "common/Error.h"
#include "i18n/DialogTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "platform/ProgramInstall.h"
#include "platform/ProgramVersion.h"
#include "platform/SafeFiles.h"
#include "platform/WebSite.h"
#include "update/HttpClient.h"
#include "update/UpdateProtocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

namespace {

// Checks for a newer program version on a worker thread and, if the user agrees, hands the update
// to a separate updater program. Start allows one check at a time. Execute removes an old updater,
// then CheckForUpdate compares versions, fetches the description, looks at how the program is
// installed and asks the user. StartUpdater writes the updater and its two data files before
// launching it. Questions and notices pass through Message, which blocks the worker until the
// application's thread has answered. This lock guards gEnvironment, which each thread object
// copies when it is constructed.
QMutex gEnvironmentLock;
TUpdateEnvironment gEnvironment;

// The running check; created and emptied on the user-interface thread.
QPointer<TThreadUpdater> gRunning;

// The platform's executable suffix ("" here, ".exe" elsewhere).
const char kExecutableSuffix[] = "";

// Fills the blank fields on a copy, outside the stored gEnvironment, so the defaults are worked
// out afresh for each check.
TUpdateEnvironment CurrentEnvironment()
{
    QMutexLocker lock(&gEnvironmentLock);
    TUpdateEnvironment env = gEnvironment;
    if (env.ProgramFile.isEmpty())
        env.ProgramFile = QCoreApplication::applicationFilePath();
    if (env.LocalVersion.isEmpty())
        env.LocalVersion = ReadFileVersion();
    if (env.UpdaterResource.isEmpty())
        env.UpdaterResource = QStringLiteral(":/updater");
    if (!env.StartProgram) {
        env.StartProgram = [](const QString &program) {
            return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
        };
    }
    return env;
}

// At the program's end (the application object going away) a running check is
// asked to stop and given a moment, so it does not run on while the
// program's statics are torn down. The window itself never waits.
void StopAtProgramEnd()
{
    if (TThreadUpdater *thread = gRunning.data()) {
        thread->requestInterruption();
        // The wait is limited to two seconds so that a worker slow to react cannot hold up the
        // program's end for longer.
        thread->wait(2000);
    }
}

} // namespace

// Affects only checks created afterwards; a running one keeps the copy it took in its constructor.
void SetUpdateEnvironment(const TUpdateEnvironment &environment)
{
    QMutexLocker lock(&gEnvironmentLock);
    gEnvironment = environment;
}

// Empty when there is no temporary folder, which Execute and StartUpdater both test for. The
// folder is joined without a separator, so it has to end with one. The program file
// "/opt/Brimzel-1.0.0" gives that folder plus "Brimzel-1.0.0_updater_tmp".
QString TThreadUpdater::UpdaterNameFor(const QString &programFile)
{
    const QString folder = UpdaterTempFolder();
    if (folder.isEmpty())
        return QString();
    // The whole file name: in Brimzel-1.0.0 the dots are part of the name.
    return folder + QFileInfo(programFile).fileName() + QStringLiteral("_updater_tmp")
        + QLatin1String(kExecutableSuffix);
}

TThreadUpdater::TThreadUpdater(const QString &ASkin, bool AUpdateAtStart, bool AWarnNoNew, bool AWaitBeforeStart,
                               bool AUseSkin, const QString &ALanguage, TUpdateCheckUi *ui, QObject *uiOwner)
    : FEnv(CurrentEnvironment()), FUi(ui), FUiOwner(uiOwner)
{
    UpdaterName = UpdaterNameFor(FEnv.ProgramFile);
    Skin = AUseSkin ? ASkin : QString();
    Language = ALanguage;
    UpdateAtStart = AUpdateAtStart;
    WarnNoNew = AWarnNoNew;
    WaitBeforeStart = AWaitBeforeStart;
    // The object deletes itself after the thread finishes, so callers must not delete it or rely
    // on a raw pointer to it later.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TThreadUpdater *TThreadUpdater::Start(const QString &ASkin, bool AUpdateAtStart, bool AWarnNoNew,
                                      bool AWaitBeforeStart, bool AUseSkin, const QString &ALanguage,
                                      TUpdateCheckUi *ui, QObject *uiOwner)
{
    // A null result means that a check is already under way and that the new request was dropped.
    if (Running())
        return nullptr;
    // The initialiser of a static runs once, so the end routine is registered a single time
    // however many checks are started.
    static const bool registered = [] {
        qAddPostRoutine(StopAtProgramEnd);
        return true;
    }();
    Q_UNUSED(registered);
    auto *thread = new TThreadUpdater(ASkin, AUpdateAtStart, AWarnNoNew, AWaitBeforeStart, AUseSkin, ALanguage, ui,
                                      uiOwner);
    gRunning = thread;
    thread->start();
    return thread;
}

// A finished thread may still be waiting for its deferred deletion. It no longer counts as
// running, so a new check can start in that gap; after the deletion the QPointer is null.
TThreadUpdater *TThreadUpdater::Running()
{
    return gRunning && !gRunning->isFinished() ? gRunning.data() : nullptr;
}

// Only asks and returns at once. The worker notices at its next test: in the starting delay, in
// the transfer callbacks or between the steps of the check.
void TThreadUpdater::TerminateRunning()
{
    if (TThreadUpdater *thread = Running())
        thread->requestInterruption();
}

void TThreadUpdater::run()
{
    Execute();
}

void TThreadUpdater::Execute()
{
    setObjectName(QStringLiteral("ThreadUpdater"));
    if (WaitBeforeStart) {
        // 1.5 s in steps of 50 ms, so a close request is seen quickly.
        for (int step = 0; step < 30 && !isInterruptionRequested(); ++step)
            msleep(50);
    }
    if (isInterruptionRequested())
        return;
    // The updater of an earlier update; a failure is of no consequence.
    if (!UpdaterName.isEmpty() && QFileInfo::exists(UpdaterName))
        QFile::remove(UpdaterName);
    // Without this flag the thread only clears away the old updater.
    if (UpdateAtStart)
        CheckForUpdate();
}

// Must be called from the worker: a blocking queued call to an object of the calling thread would
// deadlock. The blocking also keeps the lambda's references valid. `whenNoWindow` is the answer
// when there is no application object or no window to ask.
TMsgDlgBtn TThreadUpdater::Message(const QString &titleKey, const QString &text, TMsgDlgType kind,
                                   TMsgDlgButtons buttons, TMsgDlgBtn defaultButton, TMsgDlgBtn whenNoWindow)
{
    TMsgDlgBtn answer = whenNoWindow;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return answer;
    QMetaObject::invokeMethod(
        app,
        [&] {
            // Tested on the application's thread at the moment of showing, not when the call is
            // queued, since the window may have closed in between.
            if (FUiOwner && FUi)
                answer = FUi->UpdateMessage(DialogTexts::Text(titleKey), text, kind, buttons, defaultButton);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

void TThreadUpdater::CheckForUpdate()
{
    // A standard exception thrown in this block, also from StartUpdater, ends in the one message
    // for a failed check; the exception's own text is not shown.
    try {
        const QString localVersion = FEnv.LocalVersion;
        const TVersionParts local = ParseVersionParts(localVersion, "bad local app version");

        const QString site = WebSiteAddress();
        auto cancelled = [this] { return isInterruptionRequested(); };
        const QString versionReply = FetchText(site + QStringLiteral("/update/getinfo.php?infosver=brimzel"), cancelled);
        const TVersionParts remote = ParseVersionParts(versionReply, "bad remote app version");
        if (!IsNewerVersion(local, remote)) {
            // A check that was not asked to report this case ends silently.
            if (WarnNoNew) {
                Message(QStringLiteral("lng_MsgDlgInformation"), LangConsts::Text(QStringLiteral("msg_UpdMsgNoNew")),
                        TMsgDlgType::mtInformation, mbOK, mbOK, mbOK);
            }
            return;
        }

        const QString descriptionReply =
            FetchText(site + QStringLiteral("/update/getinfo.php?infosupd=brimzel"), cancelled);
        // FetchText returns what it has read when stopped midway, so this test must come before
        // parsing, or a cut-off description could be taken for a whole one.
        if (isInterruptionRequested())
            return;
        const TUpdateDescription update = ParseUpdateDescription(descriptionReply);
        NewVersionName = update.NewVer;
        // The installed version comes first and the new one second, in the order the message texts
        // receive them.
        const QVariantList versions{FormatVersionBuild(localVersion), FormatVersionBuild(NewVersionName)};

        // Decided before the question is put, so the user is offered the update only when the
        // program file can be replaced.
        switch (ProgramInstallKind(FEnv.ProgramFile)) {
        case TProgramInstall::piPackageManaged:
            // Never replaced by the program: the package manager updates it.
            Message(QStringLiteral("lng_MsgDlgInformation"),
                    FormatText(LangConsts::Text(QStringLiteral("msg_UpdMsgPackage")), versions),
                    TMsgDlgType::mtInformation, mbOK, mbOK, mbOK);
            return;
        case TProgramInstall::piReadOnlyCopy:
            // The user's own copy: it is theirs to make writable.
            Message(QStringLiteral("lng_MsgDlgInformation"),
                    FormatText(LangConsts::Text(QStringLiteral("msg_UpdMsgReadOnly")), versions),
                    TMsgDlgType::mtInformation, mbOK, mbOK, mbOK);
            return;
        case TProgramInstall::piRefusedAsRoot:
            throw EBrimzel(QStringLiteral("the updater does not run as root on a file root does not own"));
        case TProgramInstall::piReplaceable:
            break;
        }

        // No is both the preselected button and the answer when there is no window, so an update
        // starts only on an explicit Yes.
        const TMsgDlgBtn answer =
            Message(QStringLiteral("lng_MsgDlgConfirm"),
                    FormatText(LangConsts::Text(QStringLiteral("msg_UpdMsgNew")), versions),
                    TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo, mbNo);
        DownUpdate = answer == mbYes;
        if (DownUpdate)
            StartUpdater(localVersion, update);
    } catch (const std::exception &) {
        Message(QStringLiteral("lng_MsgDlgInformation"), LangConsts::Text(QStringLiteral("msg_UpdMsgCheckFail")),
                TMsgDlgType::mtInformation, mbOK, mbOK, mbOK);
    }
}

void TThreadUpdater::StartUpdater(const QString &localVersion, const TUpdateDescription &update)
{
    if (UpdaterName.isEmpty())
        throw EBrimzel(QStringLiteral("no private temporary folder"));

    // An older updater that could not be removed stays and is started as is;
    // it sits in a folder only this user can change.
    QFile resource(FEnv.UpdaterResource);
    // Mode 0700 gives the owner the execute right, which the file needs to be started as a
    // program.
    if (resource.open(QIODevice::ReadOnly))
        WriteNewFile(UpdaterName, resource.readAll(), 0700);

    // StartProgram is given nothing but the updater's path, so the details travel in files whose
    // names derive from UpdaterName. Both have to be written before the start.
    THandOffData data;
    data.ActualVer = localVersion;
    data.Update = update;
    data.Skin = Skin;
    data.Language = Language;
    // Made absolute because the default StartProgram runs the updater in the updater's own folder,
    // where a relative path would point elsewhere.
    data.OldFilePath = QFileInfo(FEnv.ProgramFile).absoluteFilePath();
    QString error;
    if (!WriteNewFile(HandOffFilePath(UpdaterName), HandOffFileBytes(data), 0600, &error))
        throw EBrimzel(error);
    if (!WriteNewFile(ReleaseNotesFilePath(UpdaterName), ReleaseNotesFileBytes(update.Notes), 0600, &error))
        throw EBrimzel(error);

    if (!FEnv.StartProgram(UpdaterName))
        throw EBrimzel(QStringLiteral("cannot start ") + UpdaterName);
}
