// SPDX-License-Identifier: GPL-3.0-or-later
// The font lists of the watermark editor: the face list that writes every
// name in its own face, the size list of a face, the charset list of a face,
// and the test that decides whether a face takes any typed size. All read
// Qt's font database and run on the user-interface thread.
#pragma once

#include <QComboBox>
#include <QList>

// True when the family `face` is installed and scales freely (an outline
// face). A name without faces counts as not scalable.
bool IsTrueTypeFont(const QString &face);

// Fills `combo` with the installed families, each once, and "Default",
// sorted alphabetically, and draws each entry in its own face. The list
// opens a dozen rows high.
void FillFontFaceList(QComboBox *combo);
// "Nimbus Sans" for "Nimbus Sans [urw]": the family without the foundry that
// Qt adds when several foundries ship it.
QString FontFamilyWithoutFoundry(const QString &family);
// The families as the face list shows them: without foundries, each once
// (case aside), in the given order.
QStringList FontFaceNames(const QStringList &families);
// The installed face, as the face list names it, that stands in for a style
// without a face: the system's sans-serif face (else its default face, else
// the first installed one); empty when no face is installed.
QString FallbackFontFace();
// The point size a style without a size is drawn at.
int DefaultFontPointSize();

// Sizes in points, increasing, without duplicates: `size` inserted before the
// first larger entry, dropped when an equal one is there.
void InsertFontSize(QList<int> &sizes, int size);
// The point size of a bitmap face: (cell height - internal leading) x 72 /
// pixels per inch, rounded with halves to even.
int BitmapFaceSize(int cellHeight, int internalLeading, int pixelsPerInch);
// The size list of a bitmap face drawn unscaled at `strikePixels` (its em
// heights): each BitmapFaceSize, increasing, once.
QList<int> BitmapFaceSizes(const QList<int> &strikePixels, int pixelsPerInch);

// The sizes a face offers: the sixteen usual sizes for a scalable face, the
// face's own sizes for a bitmap face, nothing for an unknown name.
class TFontSizeComboBox : public QComboBox {
    Q_OBJECT
public:
    static const QList<int> &ScalableSizes(); // 8, 9, ..., 48, 72

    explicit TFontSizeComboBox(QWidget *parent = nullptr);

    QString FontName() const { return FFontName; }
    // Sets the face and rebuilds the list.
    void SetFontName(const QString &name);
    int PixelsPerInch() const { return FPixelsPerInch; }

    // Rebuilds the entries for FontName without emitting change signals; the
    // entry equal to the current text stays selected, if there is one.
    void BuildSizeList();

private:
    QString FFontName;
    int FPixelsPerInch = 96;
};

// The character sets a face covers, by name, sorted, optionally followed by
// a default entry. Each entry carries its charset byte.
class TFontCharsetComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kDefaultCharset = 1;

    explicit TFontCharsetComboBox(QWidget *parent = nullptr);

    QString FontName() const { return FFontName; }
    void SetFontName(const QString &name);
    bool AddDefaultCharset() const { return FAddDefaultCharset; }
    void SetAddDefaultCharset(bool add);
    QString DefaultCharsetCaption() const { return FDefaultCharsetCaption; }
    void SetDefaultCharsetCaption(const QString &caption) { FDefaultCharsetCaption = caption; }

    int IndexOfCharset(int charset) const;
    int GetCharset(int index) const;

    // Rebuilds the entries; the charset selected before stays selected, else
    // the first entry.
    void BuildCharsetList();

private:
    QString FFontName;
    bool FAddDefaultCharset = false;
    QString FDefaultCharsetCaption = QStringLiteral("(Default)");
};
