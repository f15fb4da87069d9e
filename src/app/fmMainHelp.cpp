// SPDX-License-Identifier: GPL-3.0-or-later
// The Help menu: the tutorial and donation pages on the web site, the help
// topics and the About box.
#include "app/fmMain.h"

#include "app/WebSite.h"
#include "help/AboutText.h"
#include "help/HelpContext.h"
#include "help/HelpViewer.h"
#include "help/fmAbout.h"
#include "i18n/LanguageManager.h"
#include "platform/ProgramVersion.h"
#include "platform/InstanceTemp.h"

#include <QUrl>

void TBrimzelMain::ConnectHelpMenu()
{
    // The help of this run, in this instance's own temporary folder: another
    // running copy never shares or removes it.
    FHelp = std::make_unique<THelpViewer>(InstanceTempFolder(), [this] { return FLanguages.LanguageCode(); });
    // F1 in these controls asks for their own page instead of the window's.
    eOutputWatermark->setProperty(kHelpContextProperty, int(hcOutputWatermarkText));
    btModifyOutputWatermark->setProperty(kHelpContextProperty, int(hcWatermarkEditor));
    btModifyMinWatermark->setProperty(kHelpContextProperty, int(hcWatermarkEditor));

    connect(miTutorial0, &QAction::triggered, this, [this] { ShowTutorial(0); });
    connect(miTutorial1, &QAction::triggered, this, [this] { ShowTutorial(1); });
    connect(miTutorial2, &QAction::triggered, this, [this] { ShowTutorial(2); });
    connect(Fentreprincipal1, &QAction::triggered, this, &TBrimzelMain::Fentreprincipal1Click);
    connect(Sommaire1, &QAction::triggered, this, &TBrimzelMain::Sommaire1Click);
    connect(miDonate, &QAction::triggered, this, &TBrimzelMain::miDonateClick);
    connect(miAbout, &QAction::triggered, this, &TBrimzelMain::MiAboutClick);
}

void TBrimzelMain::ShowTutorial(int number)
{
    OpenWithDesktop(QUrl(WebSiteAddress() + QStringLiteral("/program-brimzel-tutorials-") + QString::number(number)
                   + QStringLiteral(".html")));
}

void TBrimzelMain::miDonateClick()
{
    const bool french = FLanguages.LanguageCode().compare(QLatin1String("fr"), Qt::CaseInsensitive) == 0;
    OpenWithDesktop(QUrl(WebSiteAddress()
                   + (french ? QStringLiteral("/prepare_donation-fr.html") : QStringLiteral("/prepare_donation-en.html"))));
}

void TBrimzelMain::Fentreprincipal1Click()
{
    FHelp->ShowContext(hcMainWindow);
}

void TBrimzelMain::Sommaire1Click()
{
    FHelp->ShowTableOfContents();
}

void TBrimzelMain::MiAboutClick()
{
    TAbout about(FLanguages, WebSiteAddress(), ReadFileVersion(), this);
    about.exec();
}

void TBrimzelMain::ShutdownHelp()
{
    if (FHelp)
        FHelp->Shutdown();
}
