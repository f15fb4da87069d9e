// SPDX-License-Identifier: GPL-3.0-or-later
#include "help/fmAbout.h"

#include "help/AboutText.h"
#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/LanguageManager.h"
#include "i18n/MessageDialog.h"
#include "help/icons/ProgramIcon.h"
#include "platform/ShellOpen.h"
#include "ui_fmAbout.h"

#include <QEvent>
#include <QUrl>

namespace {

// The serif faces of the version and author lines, best first; the last is
// on every system we build for.
const QStringList kTitleFamilies = {QStringLiteral("Book Antiqua"), QStringLiteral("Palatino Linotype"),
                                    QStringLiteral("TeX Gyre Pagella"), QStringLiteral("URW Palladio L"),
                                    QStringLiteral("DejaVu Serif")};

// Copies the dialog's font, so everything but family, size and weight stays as it was. Qt tries
// the families in list order and takes the first one installed. The size is in pixels, not points.
QFont TitleFont(const QFont &base, int pixelSize)
{
    QFont font(base);
    font.setFamilies(kTitleFamilies);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

} // namespace

// `languages` is kept by reference and must outlive the box, because a click on the donation line
// asks it for the language code again.
TAbout::TAbout(TLanguageManager &languages, const QString &webSiteAddress, const QString &version, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui(std::make_unique<Ui::TAbout>()),
      FLanguages(languages), FWebSite(webSiteAddress)
{
    ui->setupUi(this);
    setWindowIcon(ProgramIcon());
    ui->JvImage->setPixmap(ProgramPicture(128));

    ui->lVersion->setFont(TitleFont(font(), 24));
    ui->lCopy->setFont(TitleFont(font(), 16));
    ui->lCopy2->setFont(TitleFont(font(), 16));
    QFont donation = font();
    donation.setBold(true);
    ui->lDonnate->setFont(donation);
    // QLabel has no clicked signal, so eventFilter() watches these three lines for the hover
    // effect and the clicks.
    for (QLabel *link : {ui->lCopy, ui->lCopy2, ui->lDonnate})
        link->installEventFilter(this);

    FormCreate(version);
    // The box keeps the size its texts need; it is not for resizing.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Defined here rather than in the header because the unique_ptr can delete Ui::TAbout only where
// that type is complete.
TAbout::~TAbout() = default;

void TAbout::FormCreate(const QString &version)
{
    ui->lCopy->setText(LangConsts::Text(QStringLiteral("msg_WriteBy")) + QLatin1Char(' ') + AuthorName());
    ui->lCopy2->setText(WebSiteHostText(FWebSite));
    // The caption holds CR LF; a label breaks its line at the LF.
    ui->lVersion->setText(AboutVersionCaption(version).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A failure does not stop the box from being built. The warning names the language and its
    // code, then this dialog's object name and class, then the manager's last error.
    if (!LangVCL(FLanguages, this)) {
        const QString text = FLanguages.LanguageName() + QStringLiteral(" (") + FLanguages.LanguageCode() +
                             QStringLiteral("): [") + objectName() + QStringLiteral(" (") +
                             QString::fromLatin1(metaObject()->className()) + QStringLiteral(")] ") +
                             FLanguages.LastError();
        ShowMessageDialog(windowTitle(), text, TMsgDlgType::mtWarning, mbOK, mbOK, {}, this);
    }
}

void TAbout::lCopyClick()
{
    ShellOpen(QUrl(QStringLiteral("mailto:") + ContactAddress()));
}

void TAbout::lCopy2Click()
{
    ShellOpen(QUrl(FWebSite));
}

void TAbout::lDonnateClick()
{
    // The language is read at the click, not when the box was built.
    ShellOpen(QUrl(DonationAddress(FWebSite, FLanguages.LanguageCode())));
}

// Serves all three link lines, not just lCopy. Starting from the label's current font keeps its
// own family and size.
void TAbout::lCopyMouseEnter(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
}

// Only the underline and the cursor go back: the constructor gives all three lines a bold font, so
// bold is their state at rest.
void TAbout::lCopyMouseLeave(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(false);
    label->setFont(font);
    label->unsetCursor();
}

bool TAbout::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label) {
        switch (event->type()) {
        case QEvent::Enter:
            lCopyMouseEnter(label);
            break;
        case QEvent::Leave:
            lCopyMouseLeave(label);
            break;
        case QEvent::MouseButtonRelease:
            if (label == ui->lCopy)
                lCopyClick();
            else if (label == ui->lCopy2)
                lCopy2Click();
            else if (label == ui->lDonnate)
                lDonnateClick();
            // A release ends here and the label does not get it. Enter and leave only change the
            // look, so they fall through to the base class and still reach the label.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QLabel *TAbout::VersionLabel() const { return ui->lVersion; }
QLabel *TAbout::AuthorLabel() const { return ui->lCopy; }
QLabel *TAbout::WebSiteLabel() const { return ui->lCopy2; }
QLabel *TAbout::DonationLabel() const { return ui->lDonnate; }
