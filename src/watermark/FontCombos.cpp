// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/FontCombos.h"

#include <QCollator>
#include <QFontDatabase>
#include <QFontInfo>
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
constexpr int kDefaultPointSize = 10;

// The installed family spelled as `face` (case and foundry aside), as the
// face list shows it, or empty.
QString InstalledFamily(const QString &face)
{
    const QString wanted = FontFamilyWithoutFoundry(face);
    if (wanted.isEmpty())
        return QString();
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families) {
        const QString plain = FontFamilyWithoutFoundry(family);
        if (plain.compare(wanted, Qt::CaseInsensitive) == 0)
            return plain;
    }
    return QString();
}

// The pixel heights a bitmap family is drawn at unscaled. Qt lists them only
// as points rounded its own way (halves up), so each candidate height near
// such a size is asked for and kept when the face really has it.
QList<int> BitmapStrikes(const QString &family)
{
    const double dpi = std::max(1, qRound(QGuiApplication::primaryScreen()
                                              ? QGuiApplication::primaryScreen()->logicalDotsPerInchY()
                                              : double(kDefaultPixelsPerInch)));
    QList<int> strikes;
    for (const QString &style : QFontDatabase::styles(family)) {
        for (int points : QFontDatabase::pointSizes(family, style)) {
            const int low = std::max(1, int(std::floor((points - 0.5) * dpi / kPointsPerInch)));
            const int high = int(std::ceil((points + 0.5) * dpi / kPointsPerInch));
            for (int pixels = low; pixels <= high; ++pixels) {
                QFont font(family);
                font.setStyleName(style);
                font.setPixelSize(pixels);
                const QFontInfo info(font);
                if (info.pixelSize() == pixels && InstalledFamily(info.family()) == InstalledFamily(family))
                    InsertFontSize(strikes, pixels);
            }
        }
    }
    return strikes;
}

// How many rows the face list shows when it opens.
constexpr int kFaceListRows = 12;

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

QString FontFamilyWithoutFoundry(const QString &family)
{
    // Qt writes "Family [foundry]" when several foundries ship the family.
    QString plain = family.trimmed();
    if (plain.endsWith(QLatin1Char(']'))) {
        const qsizetype open = plain.lastIndexOf(QStringLiteral(" ["));
        if (open > 0)
            plain.truncate(open);
    }
    return plain.trimmed();
}

QStringList FontFaceNames(const QStringList &families)
{
    QStringList names;
    for (const QString &family : families) {
        const QString plain = FontFamilyWithoutFoundry(family);
        if (plain.isEmpty())
            continue;
        const bool listed = std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return name.compare(plain, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            names.append(plain);
    }
    return names;
}

QString FallbackFontFace()
{
    // The face the system draws sans-serif text with, as the list names it.
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    QString face = InstalledFamily(QFontInfo(font).family());
    if (face.isEmpty())
        face = InstalledFamily(QFontInfo(QFont()).family());
    if (face.isEmpty()) {
        const QStringList names = FontFaceNames(QFontDatabase::families());
        if (!names.isEmpty())
            face = names.constFirst();
    }
    return face;
}

int DefaultFontPointSize()
{
    // The size a style without one is drawn at: the default face's own.
    const int points = qRound(QFont().pointSizeF());
    return points > 0 ? points : kDefaultPointSize;
}

void FillFontFaceList(QComboBox *combo)
{
    QStringList names = FontFaceNames(QFontDatabase::families() + QStringList{QStringLiteral("Default")});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(names);
    combo->setCurrentIndex(-1);
    combo->setItemDelegate(new TFontFaceDelegate(combo));
    // A dozen rows, not every installed face at once: styles that open a
    // pick-only list as a menu over the control ignore the count otherwise.
    combo->setMaxVisibleItems(kFaceListRows);
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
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

QList<int> BitmapFaceSizes(const QList<int> &strikePixels, int pixelsPerInch)
{
    QList<int> sizes;
    for (int pixels : strikePixels)
        InsertFontSize(sizes, BitmapFaceSize(pixels, 0, pixelsPerInch));
    return sizes;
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
    const QString text = currentText();
    clear();
    if (isEditable())
        setEditText(text);
    if (FFontName.isEmpty())
        return;
    FPixelsPerInch = ScreenPixelsPerInch();
    const QString family = InstalledFamily(FFontName);
    QList<int> sizes;
    if (!family.isEmpty()) {
        if (QFontDatabase::isSmoothlyScalable(family)) {
            sizes = ScalableSizes();
        } else {
            sizes = BitmapFaceSizes(BitmapStrikes(family), FPixelsPerInch);
        }
    }
    for (int size : sizes)
        addItem(QString::number(size));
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
