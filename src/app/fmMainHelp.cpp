// The Help menu: the tutorial and donation pages on the web site, the help
// topics and the About box.
#include "app/fmMain.h"

#include "app/WebSite.h"
#include "i18n/LanguageManager.h"

#include <QUrl>

void TBrimzelMain::ConnectHelpMenu()
{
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
    // Help topic 1000 (the main window) opens here once help exists.
}

void TBrimzelMain::Sommaire1Click()
{
    // The help's table of contents opens here once help exists.
}

void TBrimzelMain::MiAboutClick()
{
    // The About box opens here once it exists.
}
