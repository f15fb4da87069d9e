#include "app/fmProgress.h"

#include "common/LibraryTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

// Lives on the worker. Progress and information calls are queued (their
// order is kept); the question blocks the worker until the user answered.
class TProgressWindow::TObserver : public TBatchObserver {
public:
    explicit TObserver(TProgressWindow &window) : FWindow(window) {}

    void ProgressMaximum(int maximum) override
    {
        QProgressBar *bar = FWindow.FBar;
        QMetaObject::invokeMethod(bar, [bar, maximum] { bar->setMaximum(maximum); }, Qt::QueuedConnection);
    }
    void ProgressPosition(int position) override
    {
        QProgressBar *bar = FWindow.FBar;
        QMetaObject::invokeMethod(bar, [bar, position] { bar->setValue(position); }, Qt::QueuedConnection);
    }
    void Information(const QString &text) override
    {
        QLabel *label = FWindow.FInfo;
        QMetaObject::invokeMethod(label, [label, text] { label->setText(text); }, Qt::QueuedConnection);
    }
    TExistsAnswer AskExists(const QString &question) override
    {
        TExistsAnswer answer = eaCancel;
        TProgressWindow *window = &FWindow;
        QMetaObject::invokeMethod(
            window, [window, &answer, &question] { answer = window->FAsk(window, question); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    bool Cancelled() override { return FWindow.FCancel.load(); }
    bool CancelRequested() override { return FWindow.FCancel.load(); }

private:
    TProgressWindow &FWindow;
};

TProgressWindow::TProgressWindow(TAskExists ask, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FAsk(std::move(ask)), FInfo(new QLabel(this)), FBar(new QProgressBar(this)), FCancelButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("JvProgressComponent"));
    setWindowTitle(QString());
    setModal(true);
    setFixedSize(307, 98);

    FInfo->setObjectName(QStringLiteral("lInfo"));
    FBar->setObjectName(QStringLiteral("pbProgress"));
    FBar->setMinimum(0);
    FBar->setMaximum(0);
    FBar->setTextVisible(false);
    FCancelButton->setObjectName(QStringLiteral("btCancel"));
    FCancelButton->setText(LibraryTexts::text(QStringLiteral("@JvResources.RsButtonCancelCaption")));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FInfo);
    layout->addWidget(FBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FCancelButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(FCancelButton, &QPushButton::clicked, this, &TProgressWindow::reject);
}

TProgressWindow::~TProgressWindow()
{
    if (FWorker) {
        // Execute waits for the worker; this only covers a window destroyed
        // while its run was still going (the cancel flag ends it quickly).
        FCancel = true;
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
            FResult.Outcome = roFailed;
            FResult.ErrorText = QString::fromUtf8(error.what());
        }
    });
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
    FResult = {};
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    exec();
    if (FWorker) {
        FWorker->wait();
        delete FWorker;
        FWorker = nullptr;
    }
    return FResult;
}
