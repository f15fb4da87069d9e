// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/fmResults.h"

#include "app/AppDialogs.h"
#include "i18n/LangConsts.h"
#include "i18n/LangVCL.h"
#include "i18n/TextFormat.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>

namespace {

QString Msg(const char *key)
{
    return LangConsts::Text(QString::fromLatin1(key));
}

// Each row's first cell keeps the row's index into the results.
constexpr int kRowRole = Qt::UserRole + 1;
// Cells that sort by a number rather than by their text.
constexpr int kSortRole = Qt::UserRole + 2;

// The table sorts through this operator. Cells with a number under kSortRole compare by it, since
// as text 1000 would come before 900.
class TResultItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem &other) const override
    {
        // Both cells need a number; otherwise their texts are compared by the locale's rules.
        const QVariant mine = data(kSortRole), theirs = other.data(kSortRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toLongLong() < theirs.toLongLong();
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

} // namespace

// The body reads FResults, not `results`, which has been moved from by then.
TResultsWindow::TResultsWindow(TLanguageManager &languages, TAppDialogs &dialogs, TResults results,
                               std::function<void(const QString &folder)> openFolder, QWidget *parent)
    : QDialog(parent), FDialogs(dialogs), FResults(std::move(results)), FOpenFolder(std::move(openFolder))
{
    setupUi(this);
    setObjectName(QStringLiteral("TResultsWindow"));
    LangVCL(languages, this, QStringLiteral("TResultsWindow"));
    // Set after LangVCL, so that nothing it writes to the title replaces the one for this kind of
    // run.
    setWindowTitle(Msg(FResults.DryRun ? "msg_ResultTitleDryRun" : "msg_ResultTitleRun"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    connect(btCopySelected, &QPushButton::clicked, this, &TResultsWindow::BtCopySelectedClick);
    connect(btCopyAll, &QPushButton::clicked, this, &TResultsWindow::BtCopyAllClick);
    connect(btSave, &QPushButton::clicked, this, &TResultsWindow::BtSaveClick);
    connect(btOpenFolder, &QPushButton::clicked, this, &TResultsWindow::BtOpenFolderClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);

    lSummary->setText(ResultSummary(FResults));
    lDestination->setText(FormatText(Msg("msg_ResultDestination"), {QDir::toNativeSeparators(FResults.Folder)}));
    // A dry run creates nothing: its destination may not exist yet.
    btOpenFolder->setEnabled(QFileInfo(FResults.Folder).isDir());
    // Has to come before FitToScreen, which adds up the column widths and row height set here.
    Fill();
    connect(twResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { btCopySelected->setEnabled(twResults->selectionModel()->hasSelection()); });
    // The signal above tells of changes only, so the starting state is set by hand.
    btCopySelected->setEnabled(false);
    FitToScreen();
}

void TResultsWindow::Fill()
{
    const QStringList columns = ResultColumns(FResults.DryRun);
    // With sorting on, setting a cell could move its row at once, and the remaining cells of row i
    // would land in another row.
    twResults->setSortingEnabled(false);
    twResults->setColumnCount(int(columns.size()));
    twResults->setHorizontalHeaderLabels(columns);
    twResults->setRowCount(int(FResults.Rows.size()));
    for (int i = 0; i < FResults.Rows.size(); ++i) {
        const TResultRow &row = FResults.Rows.at(i);
        auto *file = new TResultItem(QFileInfo(row.File).fileName());
        file->setToolTip(QDir::toNativeSeparators(row.File));
        // Sorting moves the cells but not FResults.Rows; this index is how ShownRows finds the way
        // back.
        file->setData(kRowRole, i);
        auto *output = new TResultItem(OutputShown(row.Output, FResults.Folder));
        output->setToolTip(QDir::toNativeSeparators(row.Output));
        auto *size = new TResultItem(PixelSizeText(row));
        // Sorts by pixel count. Widened before multiplying: 50000 * 50000 is 2,500,000,000, more
        // than a 32-bit int holds.
        size->setData(kSortRole, qint64(row.Width) * row.Height);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *kind = new TResultItem(ResultKindText(row.Kind));
        // Groups rows by the kind's enum value, so the order does not change with the language.
        kind->setData(kSortRole, int(row.Kind));
        auto *reason = new TResultItem(row.Reason);
        reason->setToolTip(row.Reason);
        twResults->setItem(i, 0, file);
        twResults->setItem(i, 1, output);
        twResults->setItem(i, 2, size);
        twResults->setItem(i, 3, kind);
        twResults->setItem(i, 4, reason);
    }
    twResults->setSortingEnabled(true);
    // The list's order until the user sorts.
    twResults->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    twResults->resizeColumnsToContents();
    const int unit = fontMetrics().averageCharWidth();
    // Long names are cut in the middle rather than widening the table; the
    // captions always fit.
    const int widest[] = {40 * unit, 40 * unit, 20 * unit, 30 * unit};
    const QFontMetrics captions(twResults->horizontalHeader()->font());
    // The fifth column, the reason, keeps the width of its contents.
    for (int column = 0; column < 4; ++column) {
        // Room for the caption, its margins and the sort arrow.
        const int caption = captions.horizontalAdvance(twResults->horizontalHeaderItem(column)->text()) + 5 * unit;
        // With a unit of 8, a file column 500 wide is cut to 40 * 8 = 320. A size column 60 wide
        // asks for 68, but a caption of 90 needs 90 + 40 = 130 and wins.
        twResults->setColumnWidth(column, std::max(caption, std::min(twResults->columnWidth(column) + unit,
                                                                      widest[column])));
    }
    twResults->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

void TResultsWindow::FitToScreen()
{
    // Wide enough for the columns, within the screen the window opens on,
    // so a table of hundreds of rows scrolls instead of growing the window.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // A fixed area stands in when no screen is known, so the sums below still work.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    int width = 2 * layout()->contentsMargins().left() + 24;
    for (int column = 0; column < twResults->columnCount(); ++column)
        width += twResults->columnWidth(column);
    // Adds 30 average characters beyond the columns, and never goes below what the layout asks
    // for.
    width = std::max(width + 30 * fontMetrics().averageCharWidth(), sizeHint().width());
    // At most 20 rows count towards the height: 500 results open as tall as 20.
    const int rows = int(std::min<qsizetype>(FResults.Rows.size(), 20));
    const int height = sizeHint().height() + rows * twResults->verticalHeader()->defaultSectionSize();
    // The frame (title bar, borders) takes some of the area too.
    resize(std::min(width, area.width() * 9 / 10), std::min(height, area.height() * 8 / 10));
    // The minimum is held to the same share of the screen's width, or it could push the window
    // past the size just set. On an area 500 high the least height is 250, not 300.
    setMinimumSize(std::min(minimumSizeHint().width(), area.width() * 9 / 10), std::min(300, area.height() / 2));
    // Comes after the resize, because rect() must already have the final size.
    move(area.center() - rect().center());
}

// Walks the table from top to bottom and translates each row to its index in the results. If
// sorting shows results 2, 0, 1 and the top row is selected, the answer is just 2.
QList<int> TResultsWindow::ShownRows(bool selectedOnly) const
{
    QList<int> rows;
    for (int visual = 0; visual < twResults->rowCount(); ++visual) {
        const QTableWidgetItem *item = twResults->item(visual, 0);
        if (!item)
            continue;
        // True only when the whole row is selected; a single selected cell does not count.
        if (selectedOnly && !twResults->selectionModel()->isRowSelected(visual, QModelIndex()))
            continue;
        rows.append(item->data(kRowRole).toInt());
    }
    return rows;
}

QString TResultsWindow::CopyText(bool selectedOnly) const
{
    const QList<int> rows = ShownRows(selectedOnly);
    if (rows.isEmpty())
        return QString();
    // Selected rows paste as data; a whole table keeps its captions.
    return ResultsText(FResults, rows, tfTabSeparated, !selectedOnly);
}

void TResultsWindow::BtCopySelectedClick()
{
    const QString text = CopyText(true);
    // With no whole row selected the clipboard keeps what it had.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TResultsWindow::BtCopyAllClick()
{
    QApplication::clipboard()->setText(CopyText(false));
}

void TResultsWindow::BtSaveClick()
{
    const QString path = FDialogs.SaveFile(this, Msg("msg_ResultSaveTitle"), Msg("msg_ResultSaveFilter"),
                                           QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    // The chosen name decides the form: "list.CSV" gives CSV, any other ending tab-separated text.
    const TTextForm form = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? tfCsv : tfTabSeparated;
    // Saves every row in the order shown now, with captions, whatever is selected.
    const QString text = ResultsText(FResults, ShownRows(false), form, true);
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed save
    // leaves an earlier file as it was.
    QSaveFile file(path);
    // The chain stops at the first step that fails, so errorString() gives that step's reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        const QString reason = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        FDialogs.Message(this, MessageDialogCaption(TMsgDlgType::mtError),
                         FormatText(Msg("msg_ResultCannotSave"), {reason}), TMsgDlgType::mtError, mbOK, mbOK);
    }
}

void TResultsWindow::BtOpenFolderClick()
{
    // Calling an empty std::function would throw, so a window made without one does nothing here.
    if (FOpenFolder)
        FOpenFolder(FResults.Folder);
}
