// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fmProgress.h"

#include "common/LibraryTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QFileInfo>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// Lives on the worker. Progress and information calls are queued (their
// order is kept); the question blocks the worker until the user answered.
class TProgressWindow::TObserver : public TBatchObserver {
public:
    explicit TObserver(TProgressWindow &window) : FWindow(window) {}

    void ProgressMaximum(int maximum) override
    {
        // The lambda captures the window's address rather than this observer: the observer sits on
        // the worker's stack and may be gone when the queued call runs.
        TProgressWindow *window = &FWindow;
        QMetaObject::invokeMethod(
            window, [window, maximum] { window->FBar->setMaximum(maximum); window->ShowCount(); },
            Qt::QueuedConnection);
    }
    void ProgressPosition(int position) override
    {
        TProgressWindow *window = &FWindow;
        QMetaObject::invokeMethod(
            window, [window, position] { window->FBar->setValue(position); window->ShowCount(); },
            Qt::QueuedConnection);
    }
    void Information(const QString &text) override
    {
        QLabel *label = FWindow.FInfo;
        QMetaObject::invokeMethod(label, [label, text] { label->setText(text); }, Qt::QueuedConnection);
    }
    TExistsAnswer AskExists(const QString &question) override
    {
        // The lambda may refer to locals because the blocking call keeps this frame alive until
        // the user has answered. It must come from a thread other than the window's, since a
        // blocking call to one's own thread deadlocks.
        TExistsAnswer answer = eaCancel;
        TProgressWindow *window = &FWindow;
        QMetaObject::invokeMethod(
            window, [window, &answer, &question] { answer = window->FAsk(window, question); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    void ItemDone(const TItemReport &report) override
    {
        // The report is copied into the lambda, as the caller's object may be gone by then.
        // Appending on the user-interface thread spares FReports a lock.
        TProgressWindow *window = &FWindow;
        QMetaObject::invokeMethod(
            window, [window, report] { window->FReports.append(report); }, Qt::QueuedConnection);
    }
    // Both polls read the one atomic flag that reject sets: RunBatch asks Cancelled before each
    // step, CancelRequested while it waits for a worker.
    bool Cancelled() override { return FWindow.FCancel.load(); }
    bool CancelRequested() override { return FWindow.FCancel.load(); }

private:
    TProgressWindow &FWindow;
};

TProgressWindow::TProgressWindow(TAskExists ask, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FAsk(std::move(ask)), FInfo(new QLabel(this)), FCount(new QLabel(this)), FFile(new QLabel(this)),
      FBar(new QProgressBar(this)), FCancelButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("JvProgressComponent"));
    setWindowTitle(QString());
    setModal(true);

    FInfo->setObjectName(QStringLiteral("lInfo"));
    FBar->setObjectName(QStringLiteral("pbProgress"));
    FBar->setMinimum(0);
    // A range of 0 to 0 makes Qt draw a busy bar until the run reports its real maximum.
    FBar->setMaximum(0);
    FBar->setTextVisible(false);
    FCancelButton->setObjectName(QStringLiteral("btCancel"));
    FCancelButton->setText(LibraryTexts::text(QStringLiteral("@JvResources.RsButtonCancelCaption")));

    // Below the information line: "n of N" and the current file's name.
    FCount->setObjectName(QStringLiteral("lCount"));
    FFile->setObjectName(QStringLiteral("lFile"));
    // Plain text, so a file name that holds something like <b> is shown as it is and not rendered
    // as markup.
    FFile->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FInfo);
    layout->addWidget(FCount);
    layout->addWidget(FFile);
    layout->addWidget(FBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FCancelButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(FCancelButton, &QPushButton::clicked, this, &TProgressWindow::reject);

    // Wide enough for a file name; the labels never resize the window.
    for (QLabel *label : {FInfo, FCount, FFile})
        label->setText(QStringLiteral(" "));
    // With an average character 8 pixels wide, 45 * 8 = 360 is used; with 6, 270 is too small and
    // 307 holds.
    const int width = std::max(307, 45 * fontMetrics().averageCharWidth());
    setFixedSize(width, std::max(98, layout->sizeHint().height()));
    FFileWidth = width - layout->contentsMargins().left() - layout->contentsMargins().right();
}

// Runs after each change of the bar and derives everything from its value, so the count starts
// again at 1 when the thumbnail pass sets the position back to 0.
void TProgressWindow::ShowCount()
{
    const int count = int(FShownFiles.size());
    if (count == 0)
        return;
    // Four steps per image: after n images the (n + 1)th is on its way.
    const int item = std::clamp(FBar->value() / 4 + 1, 1, count);
    // Three files at position 5 give 5 / 4 + 1 = 2; at the end 12 / 4 + 1 = 4 is clamped to 3.
    FCount->setText(
        FormatText(LangConsts::Text(QStringLiteral("msg_ProgressCount")), {item, count}));
    const QString name = QFileInfo(FShownFiles.at(item - 1)).fileName();
    FFile->setText(FFile->fontMetrics().elidedText(name, Qt::ElideMiddle, FFileWidth));
    FFile->setToolTip(FShownFiles.at(item - 1));
}

QString TProgressWindow::CountText() const
{
    return FCount->text();
}

QString TProgressWindow::FileText() const
{
    return FFile->text();
}

TProgressWindow::~TProgressWindow()
{
    if (FWorker) {
        // Execute waits for the worker; this only covers a window destroyed
        // while its run was still going (the cancel flag ends it quickly).
        FCancel = true;
        // The worker uses FSettings, FFiles and FResult, so it has to end before the members go;
        // Qt also aborts the program when a running QThread is destroyed.
        FWorker->wait();
        delete FWorker;
    }
}

QString TProgressWindow::InformationText() const
{
    return FInfo->text();
}

int TProgressWindow::ProgressMaximum() const
{
    return FBar->maximum();
}

int TProgressWindow::ProgressPosition() const
{
    return FBar->value();
}

// During a run this sets the flag only, and the finished handler in StartWorker closes the dialog.
// A cancelled run is therefore told by the result's Outcome, not by the dialog's code.
void TProgressWindow::reject()
{
    FCancel = true;
    FCancelButton->setEnabled(false);
    if (FFinished)
        QDialog::reject();
}

void TProgressWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, and a second worker must not start. FStarted is not
    // reset, so one window object serves one run.
    if (!FStarted) {
        FStarted = true;
        // The run starts once the window is on screen.
        QTimer::singleShot(0, this, &TProgressWindow::StartWorker);
    }
}

void TProgressWindow::StartWorker()
{
    FWorker = QThread::create([this] {
        TObserver observer(*this);
        try {
            FResult = ::RunBatch(FSettings, FFiles, observer);
        } catch (const std::exception &error) {
            // An exception that left the thread's function would end the program, so it becomes a
            // failed result here. FResult needs no lock: Execute reads it after waiting for the
            // thread.
            FResult.Outcome = roFailed;
            FResult.ErrorText = QString::fromUtf8(error.what());
        }
    });
    // Queued behind the observer's own calls to this thread, so the last reports and progress
    // steps have arrived before the dialog closes.
    connect(FWorker, &QThread::finished, this, [this] {
        FFinished = true;
        done(QDialog::Accepted);
    }, Qt::QueuedConnection);
    FWorker->start();
}

TRunResult TProgressWindow::Execute(const TJobSettings &settings, const QStringList &files)
{
    FSettings = settings;
    FFiles = files;
    // The run skips files that are gone without counting them.
    FShownFiles.clear();
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            FShownFiles.append(file);
    }
    FResult = {};
    FReports.clear();
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    // Blocks in a nested event loop: showing the window starts the worker, and done() in the
    // finished handler ends the loop.
    exec();
    if (FWorker) {
        // The finished signal comes slightly before the thread itself has ended, so it is waited
        // for before the delete.
        FWorker->wait();
        delete FWorker;
        FWorker = nullptr;
    }
    return FResult;
}
