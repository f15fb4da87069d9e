// SPDX-License-Identifier: GPL-3.0-or-later
// Output names made from a pattern such as "{taken:yyyy-mm-dd}_{counter:1:3}":
// the fields a pattern holds, how a pattern is read, and how it becomes the
// stem of one output's name (what stands before the suffix and extension).
// Without a pattern the stem is the listed file's base name, as it always was.
//
// Fields: {name} the base name, {counter} or {counter:START} or
// {counter:START:WIDTH} the file's place in the list (from START, 1 by
// default, padded with zeros to WIDTH digits), {taken} or {taken:FORMAT} the
// EXIF capture time (the file's modification time when there is none) in the
// watermark's date-time format letters, {camera} the EXIF camera (maker and model),
// {ext} the listed file's extension (no dot, lower case), {width} and
// {height} the output's pixel size. "{{" and "}}" stand for braces.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// What one output's name is made of.
struct TNameFields {
    QString Name;          // base name of the listed file
    qint64 Position = 0;   // place in the whole list, from 0
    QDateTime Taken;       // invalid: the field is empty
    QString Camera;
    QString Ext;           // without the dot
    int Width = 0;         // the output's pixel size
    int Height = 0;
};

class TNamePattern {
public:
    // Reads `text`. An empty text is no pattern. Returns false, with the
    // user's message in `error`, for an unknown or malformed field or an
    // unclosed brace.
    bool Parse(const QString &text, QString &error);

    bool IsSet() const { return !FParts.isEmpty(); }
    bool UsesPhoto() const { return FUsesPhoto; } // {taken} or {camera}: the EXIF is read
    bool UsesSize() const { return FUsesSize; }   // {width} or {height}: the output size is planned

    // The stem for `fields`, made safe as a file name (SafeFileName).
    QString Expand(const TNameFields &fields) const;

private:
    enum TKind { nkText, nkName, nkCounter, nkTaken, nkCamera, nkExt, nkWidth, nkHeight };
    struct TPart {
        TKind Kind = nkText;
        QString Text;    // nkText: the text; nkTaken: the format
        qint64 Start = 1; // nkCounter
        int Width = 1;
    };
    QList<TPart> FParts;
    bool FUsesPhoto = false;
    bool FUsesSize = false;
};

// `name` as one file name that stays in its folder: every '/', NUL and other
// control character becomes '_', and so does a leading dot (the file would
// be hidden, and ".." would name the folder above). Empty stays empty.
QString SafeFileName(const QString &name);
