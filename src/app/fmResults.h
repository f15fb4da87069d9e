// SPDX-License-Identifier: GPL-3.0-or-later
// The results window: what a dry run would write, or what a run did, as a
// table of one row per output (file, output, pixel size, action or result,
// reason) that sorts by any column, with the counts above it. The rows copy
// to the clipboard as tab-separated text, save as text or CSV, and the
// destination folder opens from here. Laid out in fmResults.ui; its texts
// come from the language files' [TResultsWindow] section and the catalog.
#pragma once

#include "app/RunResults.h"

#include "ui_fmResults.h"

#include <QDialog>

#include <functional>

class TAppDialogs;
class TLanguageManager;

class TResultsWindow : public QDialog, public Ui::TResultsWindowForm {
    Q_OBJECT
public:
    // `openFolder` opens the destination with the desktop's file manager.
    // `dialogs` asks for the file to save to and shows a failure.
    TResultsWindow(TLanguageManager &languages, TAppDialogs &dialogs, TResults results,
                   std::function<void(const QString &folder)> openFolder, QWidget *parent = nullptr);

    const TResults &Results() const { return FResults; }
    // The rows' indexes into Results().Rows, in the order the table shows
    // them (after sorting); `selectedOnly` keeps the selected rows.
    QList<int> ShownRows(bool selectedOnly) const;
    // The text a copy puts on the clipboard.
    QString CopyText(bool selectedOnly) const;

    void BtCopySelectedClick();
    void BtCopyAllClick();
    void BtSaveClick();
    void BtOpenFolderClick();

private:
    void Fill();
    void FitToScreen();

    TAppDialogs &FDialogs;
    TResults FResults;
    std::function<void(const QString &)> FOpenFolder;
};
