// SPDX-License-Identifier: GPL-3.0-or-later
// The image list: the files the next run processes. Add, Add folder, Remove
// and Clean, files dropped from a file manager, each picture's pixel size
// (read from its header off the user-interface thread), opening a file with a double click, the
// file count in the status bar and the picture preview while the mouse rests
// on a row.
#include "app/fmMain.h"

#include "app/AppDialogs.h"
#include "app/fmMainCommon.h"
#include "batch/ImageFiles.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "common/Error.h"
#include "common/FileNames.h"
#include "imaging/ImageMetadata.h"
#include "imaging/RawCodec.h"
#include "i18n/LanguageManager.h"
#include "i18n/TextFormat.h"

#include <QBuffer>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImageReader>
#include <QTransform>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

using namespace MainWindow;

namespace {

// A file Qt has no reader for (WebP), read by the program's own codec as the
// run reads it; `reason` becomes the codec's message when it fails too. A
// camera raw file (`raw`) shows the JPEG preview its camera embedded, where
// it has one: developing the sensor data takes seconds.
QImage DecodeWithCodecTable(const QByteArray &bytes, QString &reason, bool raw = false)
{
    const TImageCodec *codec = raw ? &kRawCodec : CodecForContent(bytes);
    if (!codec)
        return {};
    try {
        TRasterImage image;
        if (raw) {
            TRawReadOptions options;
            options.UsePreview = [](int, int, int, int) { return true; };
            DecodeRaw(bytes, image, options);
        } else {
            codec->Decode(bytes, image);
        }
        image.ConvertToTrueColor();
        if (image.HasAlpha()) {
            // Transparent parts show the preview's own background.
            QImage picture(image.Width(), image.Height(), QImage::Format_ARGB32);
            for (int y = 0; y < image.Height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
                const std::uint8_t *bgr = image.ScanLine(y);
                const std::uint8_t *alpha = image.AlphaLine(y);
                for (int x = 0; x < image.Width(); ++x)
                    row[x] = qRgba(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x], alpha[x]);
            }
            return picture;
        }
        QImage picture(image.Width(), image.Height(), QImage::Format_BGR888);
        for (int y = 0; y < image.Height(); ++y)
            std::memcpy(picture.scanLine(y), image.ScanLine(y), std::size_t(image.Width()) * 3);
        return picture;
    } catch (const EBrimzel &e) {
        reason = e.text();
    } catch (const std::bad_alloc &) {
    }
    return {};
}

// Rows sort by the bytes of the size column, by the leading number of both
// texts when they have one, by the locale's text order otherwise.
class TFileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant bytesA = data(column, Qt::UserRole);
        const QVariant bytesB = other.data(column, Qt::UserRole);
        if (bytesA.isValid() && bytesB.isValid() && bytesA.toLongLong() != bytesB.toLongLong())
            return bytesA.toLongLong() < bytesB.toLongLong();
        const QString a = text(column);
        const QString b = other.text(column);
        bool okA = false;
        bool okB = false;
        const double na = LeadingNumber(a, okA);
        const double nb = LeadingNumber(b, okB);
        if (okA && okB && na != nb)
            return na < nb;
        return QString::localeAwareCompare(a, b) < 0;
    }

private:
    // Takes the longest run of digits, points and commas at the start: "12,5 KB" gives "12,5",
    // then 12.5. Text without such a start yields an empty string and ok false. So does "1.234,5",
    // which becomes "1.234.5" and is no number, and the caller then compares text.
    static double LeadingNumber(const QString &text, bool &ok)
    {
        qsizetype end = 0;
        while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.')
                                     || text.at(end) == QLatin1Char(',')))
            ++end;
        QString number = text.left(end);
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        return number.toDouble(&ok);
    }
};

// Opened by the name's bytes, so a name that is not UTF-8 opens too.
bool OpenByName(QFile &file, const QString &path)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

// The picture's width and height from its header; empty when unreadable.
QSize ReadPixelSize(const QString &path)
{
    QFile file;
    if (!OpenByName(file, path))
        return {};
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (size.isValid())
        return size;
    // Formats Qt has no reader for here.
    file.seek(0);
    const QByteArray head = file.read(4096);
    int width = 0, height = 0;
    const TImageCodec *codec = CodecForContent(head);
    if ((codec == &kWebpCodec && WebpPixelSize(head, width, height))
        || (codec == &kJxlCodec && JxlPixelSize(head, width, height))
        || (codec == &kTiffCodec && TiffPixelSize(path, width, height)))
        return QSize(width, height);
    return {};
}

// The file's address for the desktop; a name that is not UTF-8 travels as
// its own bytes, percent-encoded.
QUrl LocalFileUrl(const QString &path)
{
    if (!HasEscapedBytes(path))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + EncodeFileName(path).toPercentEncoding("/"));
}

// The picture as a viewer shows it by its EXIF orientation (1..8), the way
// the run turns the pixels before resizing: 6 is stored turned left, so it
// is turned right, and 5 and 7 are that turn followed by a mirror.
QImage UprightPicture(const QImage &picture, int orientation)
{
    const QTransform quarter = QTransform().rotate(90);
    switch (orientation) {
    case 2: return picture.mirrored(true, false);
    case 3: return picture.mirrored(true, true);
    case 4: return picture.mirrored(false, true);
    case 5: return picture.transformed(quarter).mirrored(true, false);
    case 6: return picture.transformed(quarter);
    case 7: return picture.transformed(quarter).mirrored(false, true);
    case 8: return picture.transformed(QTransform().rotate(270));
    default: return picture;
    }
}

} // namespace

void TBrimzelMain::ConnectList()
{
    const TPreferences defaults;
    for (int i = 0; i < int(defaults.ColumnWidths.size()); ++i)
        lvFiles->setColumnWidth(i, defaults.ColumnWidths[i]);
    // The list takes the height the settings leave, so they need no
    // scrolling while the screen has room for them.
    QSizePolicy policy = lvFiles->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Ignored);
    lvFiles->setSizePolicy(policy);
    // The pixel size is shown beside the file size; the path stays last.
    lvFiles->header()->moveSection(3, 2);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->viewport()->setAcceptDrops(true);

    connect(btAdd, &QPushButton::clicked, this, &TBrimzelMain::BtAddClick);
    auto *folderMenu = new QMenu(btAddFolder);
    folderMenu->addAction(miAddFolder);
    folderMenu->addAction(miAddFolderTree);
    btAddFolder->setMenu(folderMenu);
    connect(miAddFolder, &QAction::triggered, this, [this] { BtAddFolderClick(false); });
    connect(miAddFolderTree, &QAction::triggered, this, [this] { BtAddFolderClick(true); });
    connect(btDel, &QPushButton::clicked, this, &TBrimzelMain::BtDelClick);
    connect(btClear, &QPushButton::clicked, this, &TBrimzelMain::BtClearClick);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { LvFilesDblClick(); });
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const bool again = lvFiles->sortColumn() == column && lvFiles->header()->isSortIndicatorShown();
        const Qt::SortOrder order = again && lvFiles->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        lvFiles->header()->setSortIndicatorShown(true);
        lvFiles->sortItems(column, order);
    });
    connect(&FState, &TProgramState::imageListChanged, this, &TBrimzelMain::UpdateListFromState);

    lvFiles->installEventFilter(this);
    lvFiles->viewport()->installEventFilter(this);
    cxiPreview->installEventFilter(this);
}

void TBrimzelMain::UpdateListFromState()
{
    lvFiles->setUpdatesEnabled(false);
    lvFiles->clear();
    QList<QTreeWidgetItem *> items;
    QStringList unread;
    for (const TImageRow &row : FState.Rows()) {
        QString pixels;
        const auto known = FPixelSizes.constFind(row.FullPath);
        if (known != FPixelSizes.constEnd())
            pixels = PixelSizeText(*known);
        else if (!FPixelSizesAsked.contains(row.FullPath))
            unread.append(row.FullPath);
        auto *item = new TFileItem(QStringList{row.Name, FileSizeText(row), row.FullPath, pixels});
        item->setData(1, Qt::UserRole, row.Bytes);
        items.append(item);
    }
    lvFiles->addTopLevelItems(items);
    ReadPixelSizes(unread);
    lvFiles->header()->setSortIndicatorShown(false);
    lvFiles->setUpdatesEnabled(true);
    UpdateStatusFileCount();
}

QString TBrimzelMain::FileSizeText(const TImageRow &row) const
{
    // English keeps the list's own form ("1.5 KB"); another language writes
    // its units and decimal separator ("7,26 Mo").
    const QString code = FLanguages.LanguageCode();
    if (row.Bytes < 0 || code.isEmpty() || code.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return row.SizeText;
    return QLocale(code).formattedDataSize(row.Bytes, 2, QLocale::DataSizeTraditionalFormat);
}

QString TBrimzelMain::PixelSizeText(const QSize &size)
{
    if (!size.isValid())
        return QString();
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

void TBrimzelMain::ReadPixelSizes(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    for (const QString &path : paths)
        FPixelSizesAsked.insert(path);
    // Headers only, one batch per call, on a worker thread: a list of
    // thousands of photos on a slow disk does not hold the window up.
    const QPointer<TBrimzelMain> window(this);
    QThreadPool::globalInstance()->start([window, paths] {
        QList<QPair<QString, QSize>> sizes;
        sizes.reserve(paths.size());
        for (const QString &path : paths)
            sizes.append({path, ReadPixelSize(path)});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, sizes] {
                if (window)
                    window->ShowPixelSizes(sizes);
            },
            Qt::QueuedConnection);
    });
}

void TBrimzelMain::ShowPixelSizes(const QList<QPair<QString, QSize>> &sizes)
{
    QHash<QString, QString> texts;
    for (const auto &[path, size] : sizes) {
        FPixelSizes.insert(path, size);
        texts.insert(path, PixelSizeText(size));
    }
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lvFiles->topLevelItem(i);
        const auto text = texts.constFind(item->text(2));
        if (text != texts.constEnd())
            item->setText(3, *text);
    }
}

void TBrimzelMain::BtAddFolderClick(bool subfolders)
{
    TDisabledWhile busy(btAddFolder);
    const QString folder = FDialogs->ChooseFolder(this, Msg("msg_SelectFolder"), FDialogs->LastFolder());
    if (folder.isEmpty())
        return;
    FParser->AddFolderFiles(folder, subfolders);
}

// Does nothing while the mouse is elsewhere, so a list change made from the menu leaves the status
// bar alone. Enter on the list calls this again to show the current count.
void TBrimzelMain::UpdateStatusFileCount()
{
    if (FMouseInList)
        JvStatusBar1->showMessage(FormatText(Msg("msg_Files"), {int(FState.Rows().size())}));
}

void TBrimzelMain::AddFiles(const QStringList &paths)
{
    for (const QString &message : FState.AddFiles(paths))
        ShowMessage(message, TMsgDlgType::mtError, mbOK, mbOK);
}

void TBrimzelMain::DropFiles(const QStringList &paths)
{
    // Files dropped together go to the list in one call; a folder among
    // them takes its turn in the order dropped.
    QStringList files;
    auto addFiles = [&] {
        if (!files.isEmpty())
            AddFiles(std::exchange(files, {}));
    };
    for (const QString &path : paths) {
        if (!StatFile(path).Folder) {
            files.append(path);
            continue;
        }
        addFiles();
        if (FState.Job().Processing.Subfolders) {
            // With the subfolders option a folder is taken whole, as /dir takes it.
            FParser->AddFolderFiles(path);
            continue;
        }
        // A folder is refused like a file of an unknown type; its contents
        // are not added.
        const QString message = FormatText(Msg("msg_ExtNotAlowed"), {QString(), path});
        ShowMessage(message, TMsgDlgType::mtError, mbOK, mbOK);
    }
    addFiles();
}

void TBrimzelMain::BtAddClick()
{
    TDisabledWhile busy(btAdd);
    const QStringList chosen =
        FDialogs->OpenFiles(this, Msg("msg_SelectIMG"), Msg("msg_AllIMG") + ListDialogFilter());
    QStringList paths;
    for (const QString &path : chosen)
        paths.append(RecoverQtDecodedPath(path));
    if (!paths.isEmpty())
        AddFiles(paths);
}

// Serves the button, the menu entry and the Delete key. Any answer but mbYes leaves the list as it
// is.
void TBrimzelMain::BtDelClick()
{
    TDisabledWhile busy(btDel);
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    const QString question = selected.size() == 1
                                 ? Msg("Msg_ConfirmRemoveOne")
                                 : FormatText(Msg("Msg_ConfirmRemoveThem"), {QString::number(selected.size())});
    if (ShowMessage(question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mbYes)
        return;
    // A sorted tree no longer matches the state's order, so positions are looked up by path: with
    // b.png and a.png in the state, sorting by name puts a.png in the first row while its index
    // stays 1. The indexes follow the selection and need not ascend.
    QList<int> indexes;
    const QList<TImageRow> &rows = FState.Rows();
    for (const QTreeWidgetItem *item : selected) {
        const QString path = item->text(2);
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).FullPath == path) {
                indexes.append(i);
                break;
            }
        }
    }
    // One call after the loop: removing inside it would shift the indexes still to be found, and a
    // rebuild of the tree would delete the items in selected.
    FState.RemoveRows(indexes);
}

void TBrimzelMain::BtClearClick()
{
    TDisabledWhile busy(btClear);
    if (FState.Rows().isEmpty())
        return;
    if (ShowMessage(Msg("msg_EmptyList"), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo)
        == mbYes)
        FState.ClearImages();
}

void TBrimzelMain::LvFilesDblClick()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    const QString path = selected.constFirst()->text(2);
    if (StatFile(path).Regular)
        OpenWithDesktop(LocalFileUrl(path));
}

void TBrimzelMain::LvFilesInfoTip(const QString &path)
{
    if (path == LIMGShowed || !StatFile(path).Regular)
        return;
    // Opened by the name's bytes, so a name that is not UTF-8 shows too.
    QFile file;
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    // Read once: the picture and, for a JPEG the run would turn upright, its
    // orientation come from the same bytes.
    QByteArray bytes = file.isOpen() ? file.readAll() : QByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage picture;
    QString reason;
    // Qt would show a raw file's first TIFF directory: a tiny thumbnail.
    const bool raw = [&] {
        try {
            return CodecForFile(path, FileExtension(path)) == &kRawCodec;
        } catch (const EBrimzel &) {
            return false; // unreadable: the readers below say why
        }
    }();
    if (!raw) {
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        picture = reader.read();
        reason = reader.errorString();
    }
    if (picture.isNull())
        picture = DecodeWithCodecTable(bytes, reason, raw);
    if (!picture.isNull() && FState.Job().Processing.AutoOrient && CodecForContent(bytes) == &kJpegCodec)
        picture = UprightPicture(picture, ReadSourceMetadata(bytes).Orientation);
    if (picture.isNull()) {
        // Never a modal box from a hover: the reason goes to the status line,
        // and the settings stay in view.
        if (!LIMGShowed.isEmpty())
            HidePreview();
        JvStatusBar1->showMessage(QFileInfo(path).fileName() + QStringLiteral(": ") + reason);
        return;
    }
    if (LIMGShowed.isEmpty())
        pnLower->setMinimumHeight(pnLower->height());
    LIMGShowed = path;
    FPreviewImage = picture;
    pnSettings->hide();
    cxiPreview->show();
    ScalePreview();
}

void TBrimzelMain::HidePreview()
{
    LIMGShowed.clear();
    // A null picture makes ScalePreview return at once if the label is resized later.
    FPreviewImage = QImage();
    cxiPreview->clear();
    cxiPreview->hide();
    pnSettings->show();
    pnLower->setMinimumHeight(0);
}

// Works from the full picture at each call, so repeated resizing does not add up losses. A
// 4000x2000 picture in a 400x300 box becomes 400x200; one of 300x100 is shown as it is.
void TBrimzelMain::ScalePreview()
{
    if (FPreviewImage.isNull())
        return;
    const QSize box = cxiPreview->size();
    QImage shown = FPreviewImage;
    // Reduced in proportion when larger than the box, never enlarged.
    if (shown.width() > box.width() || shown.height() > box.height())
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cxiPreview->setPixmap(QPixmap::fromImage(shown));
}

bool TBrimzelMain::ListEventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFiles->viewport()) {
        switch (event->type()) {
        case QEvent::ToolTip: {
            const auto *help = static_cast<QHelpEvent *>(event);
            if (const QTreeWidgetItem *item = lvFiles->itemAt(help->pos()))
                LvFilesInfoTip(item->text(2));
            return true; // the list shows no tooltip of its own
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            QStringList paths;
            for (const QUrl &url : drop->mimeData()->urls()) {
                // The path's own bytes, so a name that is not UTF-8 arrives
                // whole (toLocalFile() would read it as UTF-8 and lose it).
                if (url.isLocalFile())
                    paths.append(QDir::cleanPath(
                        DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))));
            }
            drop->acceptProposedAction();
            DropFiles(paths);
            return true;
        }
        default:
            break;
        }
    } else if (watched == lvFiles) {
        if (event->type() == QEvent::KeyPress) {
            // Delete removes the selected rows, with Remove's confirmation.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
                BtDelClick();
                return true;
            }
        } else if (event->type() == QEvent::Enter) {
            FMouseInList = true;
            UpdateStatusFileCount();
        } else if (event->type() == QEvent::Leave) {
            FMouseInList = false;
            JvStatusBar1->clearMessage();
            if (!LIMGShowed.isEmpty())
                HidePreview();
        }
    } else if (watched == cxiPreview) {
        if (event->type() == QEvent::MouseButtonPress) {
            HidePreview();
            return true;
        }
        if (event->type() == QEvent::Resize)
            ScalePreview();
    }
    return false;
}
