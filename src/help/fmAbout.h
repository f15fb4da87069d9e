// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: the program's picture, version and build, the author and
// web-site lines and the invitation to donate, each line a link.
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class TLanguageManager;
namespace Ui {
class TAbout;
}

class TAbout : public QDialog {
    Q_OBJECT
public:
    // `webSiteAddress` is the maker's site (scheme and host); `version` the
    // program's four-part version. Applies the current language (warning the
    // user when that fails).
    TAbout(TLanguageManager &languages, const QString &webSiteAddress, const QString &version,
           QWidget *parent = nullptr);
    ~TAbout() override;

    // The link handlers, public so tests can click them.
    void lCopyClick();
    void lCopy2Click();
    void lDonnateClick();

    QLabel *VersionLabel() const;
    QLabel *AuthorLabel() const;
    QLabel *WebSiteLabel() const;
    QLabel *DonationLabel() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QString &version);
    void lCopyMouseEnter(QLabel *label);
    void lCopyMouseLeave(QLabel *label);

    std::unique_ptr<Ui::TAbout> ui;
    TLanguageManager &FLanguages;
    QString FWebSite;
};
