/*
 * Fills the editor's font lists from Qt's font database, where a face is looked up by name without
 * regard to case. The two combo classes work alike: setting the face stores its name and rebuilds
 * the list, and the rebuild blocks signals, remembers the current choice, clears, adds what the
 * face supports and restores the choice if it can. An empty or uninstalled name leaves the list
 * empty.
 */
#include "watermark/FontCombos.h"

#include <QCollator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kPointsPerInch = 72;
constexpr int kDefaultPixelsPerInch = 96;

// The installed family spelled as `face` (case aside), or empty.
QString InstalledFamily(const QString &face)
{
    if (face.isEmpty())
        return QString();
    // The result has the database's own spelling, and the callers pass that on to further database
    // queries.
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families)
        if (family.compare(face, Qt::CaseInsensitive) == 0)
            return family;
    return QString();
}

int ScreenPixelsPerInch()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return std::max(1, qRound(screen->logicalDotsPerInchY()));
    return kDefaultPixelsPerInch;
}

// Writes each face name in its own face; every row keeps the list's height.
class TFontFaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem face(option);
        initStyleOption(&face, index);
        // Starts from the list's font, so the size stays and only the family changes. The metrics
        // must be replaced along with it to match.
        QFont font = option.font;
        font.setFamily(index.data(Qt::DisplayRole).toString());
        face.font = font;
        face.fontMetrics = QFontMetrics(font);
        QStyledItemDelegate::paint(painter, face, index);
    }
};

// Windows charset bytes and their script names for the writing systems
// Qt reports; systems without a charset of their own are left out.
struct TCharsetName {
    QFontDatabase::WritingSystem System;
    int Charset;
    const char *Name;
};
// The order here does not show, because BuildCharsetList inserts the entries by name.
constexpr TCharsetName kCharsets[] = {
    {QFontDatabase::Latin, 0, "Western"},
    {QFontDatabase::Greek, 161, "Greek"},
    {QFontDatabase::Cyrillic, 204, "Cyrillic"},
    {QFontDatabase::Hebrew, 177, "Hebrew"},
    {QFontDatabase::Arabic, 178, "Arabic"},
    {QFontDatabase::Thai, 222, "Thai"},
    {QFontDatabase::Vietnamese, 163, "Vietnamese"},
    {QFontDatabase::SimplifiedChinese, 134, "CHINESE_GB2312"},
    {QFontDatabase::TraditionalChinese, 136, "CHINESE_BIG5"},
    {QFontDatabase::Japanese, 128, "Japanese"},
    {QFontDatabase::Korean, 129, "Hangul"},
    {QFontDatabase::Symbol, 2, "Symbol"},
};

} // namespace

bool IsTrueTypeFont(const QString &face)
{
    const QString family = InstalledFamily(face);
    return !family.isEmpty() && QFontDatabase::isSmoothlyScalable(family);
}

void FillFontFaceList(QComboBox *combo)
{
    QStringList names = QFontDatabase::families();
    // Added before duplicates are removed, so a family of the same name does not appear twice. It
    // is sorted among the families, not put first.
    names.append(QStringLiteral("Default"));
    names.removeDuplicates();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(names);
    // Adding items to an empty combo selects the first one; this leaves nothing selected.
    combo->setCurrentIndex(-1);
    // The combo is the delegate's parent and deletes it.
    combo->setItemDelegate(new TFontFaceDelegate(combo));
}

void InsertFontSize(QList<int> &sizes, int size)
{
    // Relies on the list being sorted already: 9 goes before 10 in 8, 10, while a second 10 is
    // dropped.
    const auto at = std::lower_bound(sizes.begin(), sizes.end(), size);
    if (at == sizes.end() || *at != size)
        sizes.insert(at, size);
}

int BitmapFaceSize(int cellHeight, int internalLeading, int pixelsPerInch)
{
    // A cell height of 16 with leading 2 at 96 pixels per inch gives 14 x 72 / 96 = 10.5, which
    // rounds to 10. A resolution of 0 or less counts as 1, which avoids dividing by zero.
    const double points = double(cellHeight - internalLeading) * kPointsPerInch / std::max(1, pixelsPerInch);
    return int(std::nearbyint(points)); // the default rounding mode: halves to even
}

const QList<int> &TFontSizeComboBox::ScalableSizes()
{
    static const QList<int> sizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    return sizes;
}

TFontSizeComboBox::TFontSizeComboBox(QWidget *parent) : QComboBox(parent)
{
    setMaxVisibleItems(10);
    // A typed size is a value, not a new entry of the face's list.
    setInsertPolicy(QComboBox::NoInsert);
}

void TFontSizeComboBox::SetFontName(const QString &name)
{
    FFontName = name;
    BuildSizeList();
}

void TFontSizeComboBox::BuildSizeList()
{
    const QSignalBlocker blocker(this);
    // Saved first, because clearing the list also clears the edit text.
    const QString text = currentText();
    clear();
    // Put back before the early return, so a typed size survives an empty face name.
    if (isEditable())
        setEditText(text);
    if (FFontName.isEmpty())
        return;
    FPixelsPerInch = ScreenPixelsPerInch();
    const QString family = InstalledFamily(FFontName);
    QList<int> sizes;
    if (!family.isEmpty()) {
        // A bitmap face can have different sizes for each style; InsertFontSize merges them into
        // one sorted list.
        if (QFontDatabase::isSmoothlyScalable(family)) {
            sizes = ScalableSizes();
        } else {
            // Qt reports a bitmap face's sizes in points already.
            for (const QString &style : QFontDatabase::styles(family))
                for (int size : QFontDatabase::pointSizes(family, style))
                    InsertFontSize(sizes, size);
        }
    }
    for (int size : sizes)
        addItem(QString::number(size));
    // The whole text must match, so 8 does not select 18. A typed 13 is not in the scalable list
    // and selects nothing, and since changing the selection can change the edit text, the text is
    // written once more.
    setCurrentIndex(findText(text, Qt::MatchFixedString));
    if (isEditable())
        setEditText(text);
}

TFontCharsetComboBox::TFontCharsetComboBox(QWidget *parent) : QComboBox(parent) {}

void TFontCharsetComboBox::SetFontName(const QString &name)
{
    FFontName = name;
    BuildCharsetList();
}

void TFontCharsetComboBox::SetAddDefaultCharset(bool add)
{
    if (add == FAddDefaultCharset)
        return;
    FAddDefaultCharset = add;
    BuildCharsetList();
}

int TFontCharsetComboBox::IndexOfCharset(int charset) const
{
    return findData(charset);
}

int TFontCharsetComboBox::GetCharset(int index) const
{
    // An index without an entry gives 0, which is also the Western charset, so callers must check
    // the index first.
    return itemData(index).toInt();
}

void TFontCharsetComboBox::BuildCharsetList()
{
    const QSignalBlocker blocker(this);
    // No entry carries -1, so it stands for no earlier selection.
    const int previous = currentIndex() >= 0 ? GetCharset(currentIndex()) : -1;
    clear();
    if (FFontName.isEmpty())
        return;
    // A face that is not installed lists nothing, not even the default entry.
    const QString family = InstalledFamily(FFontName);
    if (family.isEmpty())
        return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    for (const TCharsetName &entry : kCharsets) {
        // A charset already in the list is not added again.
        if (!systems.contains(entry.System) || IndexOfCharset(entry.Charset) >= 0)
            continue;
        const QString name = QString::fromLatin1(entry.Name);
        int at = 0;
        // Steps past every name that sorts before or equal to this one, which keeps the list
        // ordered as it grows.
        while (at < count() && collator.compare(itemText(at), name) <= 0)
            ++at;
        insertItem(at, name, entry.Charset);
    }
    // Added after the sorted entries, so it stays last whatever its caption.
    if (FAddDefaultCharset)
        addItem(FDefaultCharsetCaption, kDefaultCharset);
    // If Greek (161) was selected and the new face lacks it, the first entry is taken. An empty
    // list keeps -1.
    int index = IndexOfCharset(previous);
    if (index < 0 && count() > 0)
        index = 0;
    setCurrentIndex(index);
}
