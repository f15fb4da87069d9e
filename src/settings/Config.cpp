// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Config.h"

#include "batch/OutputFile.h"

#include "common/Cp1252.h"
#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace {

// Keeps settings as an ordered list of keys and texts and converts it from and to a small XML
// file. Loading decodes the bytes, unifies the line breaks and runs TConfigReader, whose callback
// fills local containers that replace FEntries and FIndex only after the whole text has parsed.
// FIndex holds positions in FEntries; the typed readers go through Find and the typed writers
// through WriteString. Saving builds all bytes in memory and then replaces the file by way of a
// temporary one.
const QString kRootName = QStringLiteral("Configuration");
// The encoding named here must match Cp1252::FromUnicode in SaveToBytes. On reading, the
// declaration is skipped like other processing instructions.
const char kDeclaration[] = R"(<?xml version="1.0" encoding="Windows-1252" standalone="no"?>)";
const char kLineEnd[] = "\r\n";

// Strict decimal integer: optional minus sign, at least one digit, no spaces,
// within int range.
bool ParseInteger(const QString &text, int &value)
{
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        i = 1;
    if (i >= text.size())
        return false;
    // Collects the magnitude in 64 bits and gives up once it passes 2147483648, so it cannot
    // overflow however many digits follow. That bound is one above the largest int because
    // -2147483648 is valid; the check after the sign then refuses +2147483648. On failure value is
    // left unchanged.
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        if (result > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return false;
    value = int(result);
    return true;
}

// Lines of the file are rejoined with CR LF, whatever break each had.
QString RejoinLines(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            // The line feed of a CR LF pair is skipped, so the pair counts as one break, while a
            // lone CR or LF becomes a pair of its own. Every break then contains one LF, which is
            // what Fail counts lines by.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString DecodeFileText(const QByteArray &bytes)
{
    // The byte order mark is cut off by its length before decoding, so it does not end up in front
    // of the first tag.
    auto decode = [&](QStringConverter::Encoding encoding, qsizetype bomSize) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(QByteArrayView(bytes).sliced(bomSize)));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, 2);
    // Without a byte order mark the bytes are taken as Windows-1252, whatever encoding the
    // declaration names.
    return Cp1252::ToUnicode(bytes);
}

// A recursive-descent reader for the small XML subset configuration files
// use: a prolog, one root element, elements with attributes, text, character
// and entity references, comments, CDATA and processing instructions. Only the
// text of the root's direct children is kept; deeper elements are skipped so
// that files with more structure still load.
class TConfigReader {
public:
    static constexpr int kMaxDepth = 32;

    explicit TConfigReader(const QString &text) : FText(text) {}

    // Calls `store` for each child of a <Configuration> root.
    template <typename Store>
    void Read(Store store)
    {
        SkipMisc();
        if (AtEnd())
            Fail(QStringLiteral("no root element"));
        QString rootName;
        const bool rootEmpty = ReadStartTag(rootName);
        // A root with another name is still parsed to the end, so its errors are reported, but
        // none of its children are stored and the result is an empty storage.
        const bool keep = rootName == kRootName;
        if (!rootEmpty) {
            while (true) {
                // Text between the children is dropped. ReadText returns only at a tag, so what
                // follows is either the root's end tag or the next child.
                ReadText(nullptr);
                if (LookingAt(u"</"))
                    break;
                QString name;
                QString value;
                // An empty element skips ReadContent and is stored with an empty value, so its key
                // exists. SaveToBytes writes empty values in this form.
                if (!ReadStartTag(name))
                    ReadContent(name, &value);
                if (keep)
                    store(name, value);
            }
            ReadEndTag(rootName);
        }
        SkipMisc();
        if (!AtEnd())
            Fail(QStringLiteral("text after the root element"));
    }

private:
    [[noreturn]] void Fail(const QString &what) const
    {
        // Line and column are worked out from FPos only when an error occurs, so parsing itself
        // does not have to track them. Carriage returns do not count as columns.
        int line = 1;
        int column = 1;
        for (qsizetype i = 0; i < FPos && i < FText.size(); ++i) {
            if (FText.at(i) == QLatin1Char('\n')) {
                ++line;
                column = 1;
            } else if (FText.at(i) != QLatin1Char('\r')) {
                ++column;
            }
        }
        throw EBrimzel(QStringLiteral("XML error at line %1, column %2: %3").arg(line).arg(column).arg(what));
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    bool LookingAt(QStringView s) const { return QStringView(FText).mid(FPos).startsWith(s); }
    // At the end of the text this gives a null character, which equals none of the characters the
    // callers test for, so they can look ahead without checking AtEnd first.
    QChar Peek() const { return AtEnd() ? QChar() : FText.at(FPos); }
    static bool IsSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
    static bool IsNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-' || c == u':';
    }

    void SkipSpace()
    {
        while (!AtEnd() && IsSpace(Peek()))
            ++FPos;
    }

    void SkipPast(QStringView terminator, const QString &what)
    {
        const qsizetype end = FText.indexOf(terminator, FPos);
        if (end < 0)
            Fail(what);
        FPos = end + terminator.size();
    }

    // Space, comments, processing instructions and declarations outside
    // the root element.
    void SkipMisc()
    {
        while (true) {
            SkipSpace();
            // The comment test has to come before the declaration test: both start with "<!", and
            // a declaration would end at the first ">" inside the comment.
            if (LookingAt(u"<?"))
                SkipPast(u"?>", QStringLiteral("unterminated processing instruction"));
            else if (LookingAt(u"<!--"))
                SkipPast(u"-->", QStringLiteral("unterminated comment"));
            else if (LookingAt(u"<!"))
                SkipPast(u">", QStringLiteral("unterminated declaration"));
            else
                return;
        }
    }

    QString ReadName()
    {
        const qsizetype start = FPos;
        while (!AtEnd() && IsNameChar(Peek()))
            ++FPos;
        // An empty name is an error, so a caller that gets past this line has moved forward by at
        // least one character.
        if (FPos == start)
            Fail(QStringLiteral("name expected"));
        return FText.mid(start, FPos - start);
    }

    // Reads "<name attr="...">" or "<name/>"; returns true for the empty form.
    bool ReadStartTag(QString &name)
    {
        if (Peek() != u'<')
            Fail(QStringLiteral("'<' expected"));
        ++FPos;
        name = ReadName();
        while (true) {
            SkipSpace();
            if (LookingAt(u"/>")) {
                FPos += 2;
                return true;
            }
            if (Peek() == u'>') {
                ++FPos;
                return false;
            }
            if (AtEnd())
                Fail(QStringLiteral("unterminated start tag"));
            // Attributes are checked for their form and then dropped; neither name nor value is
            // kept.
            ReadName();
            SkipSpace();
            if (Peek() != u'=')
                Fail(QStringLiteral("'=' expected"));
            ++FPos;
            SkipSpace();
            const QChar quote = Peek();
            if (quote != u'"' && quote != u'\'')
                Fail(QStringLiteral("quoted attribute value expected"));
            ++FPos;
            // The value ends at the same kind of quote that opened it, so the other kind may
            // appear inside.
            const qsizetype end = FText.indexOf(quote, FPos);
            if (end < 0)
                Fail(QStringLiteral("unterminated attribute value"));
            FPos = end + 1;
        }
    }

    void ReadEndTag(const QString &name)
    {
        if (!LookingAt(u"</"))
            Fail(QStringLiteral("end tag expected"));
        const qsizetype tagStart = FPos;
        FPos += 2;
        if (ReadName() != name) {
            // Goes back to the start of the tag so that the error names the place of the wrong end
            // tag and not the spot behind it.
            FPos = tagStart;
            Fail(QStringLiteral("end tag does not match <%1>").arg(name));
        }
        SkipSpace();
        if (Peek() != u'>')
            Fail(QStringLiteral("'>' expected"));
        ++FPos;
    }

    // The content of an element after its start tag, through its end tag.
    // Text of this level goes to `value` (when given); child elements are
    // read and dropped.
    // The recursion is bounded: configuration files hold two levels, and a
    // file nested deeper than kMaxDepth fails as a parse error instead of
    // running out of stack.
    void ReadContent(const QString &name, QString *value, int depth = 2)
    {
        // The root is level 1 and its children come in with the default depth of 2, so content at
        // level 32 is read and at level 33 fails. An empty element does not get here and is not
        // counted.
        if (depth > kMaxDepth)
            Fail(QStringLiteral("elements nested deeper than %1 levels").arg(kMaxDepth));
        while (true) {
            // Runs once per stretch of text, so the pieces before and after a child element are
            // joined: "x", a child, then "z" gives "xz".
            ReadText(value);
            if (LookingAt(u"</")) {
                ReadEndTag(name);
                return;
            }
            QString child;
            // Passing no value makes the whole subtree parse without collecting its text.
            if (!ReadStartTag(child))
                ReadContent(child, nullptr, depth + 1);
        }
    }

    // Character data up to the next tag, with references resolved.
    void ReadText(QString *value)
    {
        while (true) {
            // This reader runs only inside an open element, where the end of the text means that
            // an end tag is missing.
            if (AtEnd())
                Fail(QStringLiteral("unexpected end of file"));
            const QChar c = Peek();
            if (c == u'<') {
                if (LookingAt(u"<!--")) {
                    SkipPast(u"-->", QStringLiteral("unterminated comment"));
                } else if (LookingAt(u"<![CDATA[")) {
                    // The opening mark is 9 characters long and the closing one 3. For a section
                    // at position 0 holding "ab", start is 9 and FPos ends at 14, so 14 - 3 - 9 =
                    // 2 characters are taken. References inside are not decoded.
                    const qsizetype start = FPos + 9;
                    SkipPast(u"]]>", QStringLiteral("unterminated CDATA section"));
                    if (value)
                        *value += FText.mid(start, FPos - 3 - start);
                } else if (LookingAt(u"<?")) {
                    SkipPast(u"?>", QStringLiteral("unterminated processing instruction"));
                } else {
                    return;
                }
            } else if (c == u'&') {
                const QString decoded = ReadReference();
                if (value)
                    *value += decoded;
            } else {
                if (value)
                    *value += c;
                ++FPos;
            }
        }
    }

    QString ReadReference()
    {
        const qsizetype end = FText.indexOf(QLatin1Char(';'), FPos);
        // The limit keeps a stray "&" from pairing with a semicolon far away. The longest regular
        // code point form, "&#x10FFFF;", has its semicolon 9 places after the ampersand and fits.
        if (end < 0 || end - FPos > 12)
            Fail(QStringLiteral("unterminated reference"));
        const QStringView body = QStringView(FText).mid(FPos + 1, end - FPos - 1);
        FPos = end + 1;
        if (body == u"amp")
            return QStringLiteral("&");
        if (body == u"lt")
            return QStringLiteral("<");
        if (body == u"gt")
            return QStringLiteral(">");
        if (body == u"quot")
            return QStringLiteral("\"");
        if (body == u"apos")
            return QStringLiteral("'");
        if (body.startsWith(u'#')) {
            bool ok = false;
            uint code = 0;
            if (body.startsWith(u"#x") || body.startsWith(u"#X"))
                code = body.mid(2).toUInt(&ok, 16);
            else
                code = body.mid(1).toUInt(&ok, 10);
            // toUInt accepts a leading plus, so a form such as "&#+65;" has to be refused here. A
            // code above 0x10FFFF is no character and also ends in the error below.
            if (ok && code <= 0x10FFFF && !body.mid(1).startsWith(u'+') && !body.mid(1).startsWith(u'-')) {
                const char32_t ucs4 = code;
                return QString::fromUcs4(&ucs4, 1);
            }
        }
        Fail(QStringLiteral("bad reference &%1;").arg(body.toString()));
    }

    // Held by reference, so the text must outlive the reader; LoadFromBytes keeps it in a local
    // variable for the whole parse.
    const QString &FText;
    qsizetype FPos = 0;
};

} // namespace

QString EncodeConfigString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'\'': out += QLatin1String("&apos;"); continue;
        default: break;
        }
        // Other characters become hexadecimal references, so an encoded value is plain ASCII and
        // loses nothing in the conversion to Windows-1252. Line breaks become "&#x0D;" and
        // "&#x0A;", which RejoinLines cannot alter because references are decoded only after it
        // has run.
        if (c == u'\t' || (c >= 32 && c < 128)) {
            out += ch;
        } else {
            // Pads to two digits up to 255 and to four above: 0xE9 gives "&#xE9;" and 0x20AC gives
            // "&#x20AC;".
            const int digits = c > 255 ? 4 : 2;
            out += QLatin1String("&#x") + QString::number(c, 16).toUpper().rightJustified(digits, u'0')
                + QLatin1Char(';');
        }
    }
    return out;
}

void TJvAppXMLMemStorage::LoadFromFile(const QString &path)
{
    QFile file(path);
    // Tested before opening, so that a missing file or a folder gives the translated message;
    // other failures carry the system's text.
    if (!QFileInfo(path).isFile())
        throw EBrimzel(FormatText(LangConsts::Text(QStringLiteral("msg_NoFile")), {path}));
    if (!file.open(QIODevice::ReadOnly))
        throw EBrimzel(file.errorString());
    LoadFromBytes(file.readAll());
}

void TJvAppXMLMemStorage::LoadFromBytes(const QByteArray &bytes)
{
    const QString text = RejoinLines(DecodeFileText(bytes));
    QList<TEntry> entries;
    QHash<QString, qsizetype> index;
    TConfigReader(text).Read([&](const QString &key, const QString &value) {
        // A repeated key keeps its first value, as a look-up would find it.
        if (index.contains(key))
            return;
        // The size before the append is the position the new entry will get, so these two lines
        // must keep their order.
        index.insert(key, entries.size());
        entries.append({key, value});
    });
    FEntries = std::move(entries);
    FIndex = std::move(index);
}

QByteArray TJvAppXMLMemStorage::SaveToBytes() const
{
    QString text = QLatin1String(kDeclaration) + QLatin1String(kLineEnd);
    text += QLatin1Char('<') + kRootName + QLatin1Char('>') + QLatin1String(kLineEnd);
    for (const TEntry &entry : FEntries) {
        // Only values are encoded. A key is written as the element name as it stands, so it must
        // consist of characters that ReadName accepts.
        text += QLatin1String("  <") + entry.Key;
        if (entry.Value.isEmpty())
            text += QLatin1String("/>");
        else
            text += QLatin1Char('>') + EncodeConfigString(entry.Value) + QLatin1String("</") + entry.Key
                + QLatin1Char('>');
        text += QLatin1String(kLineEnd);
    }
    text += QLatin1String("</") + kRootName + QLatin1Char('>') + QLatin1String(kLineEnd);
    return Cp1252::FromUnicode(text);
}

void TJvAppXMLMemStorage::SaveToFile(const QString &path) const
{
    const QFileInfo existing(path);
    // A file we may not overwrite (or a folder in its place) is reported the
    // way a failed deletion is.
    if (existing.exists() && (existing.isDir() || !existing.isWritable()))
        throw EBrimzel(FormatText(LangConsts::Text(QStringLiteral("msg_CannotEraseFile")), {path}));

    // Builds the exception without throwing it; the catch block below throws what it returns.
    auto fail = [](const QString &reason) {
        return EBrimzel(FormatText(LangConsts::Text(QStringLiteral("msg_CannotSaveConf")), {reason}));
    };
    // A temporary file beside the old one, flushed to the disk (a failure
    // to do so is reported) and renamed over it.
    const QByteArray bytes = SaveToBytes();
    // A link is kept and the file it points to replaced, as writing in place would.
    const QString canonical = existing.isSymLink() ? existing.canonicalFilePath() : QString();
    try {
        // The canonical path of a link is empty when its target does not exist; path itself is
        // then used.
        TPendingOutput output = WriteToTemporary(canonical.isEmpty() ? path : canonical, [&](const QString &temporary) {
            QFile file(temporary);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
                || !file.flush())
                throw EBrimzel(file.errorString());
            file.close();
            // Closing can bring up a write error too, so the state of the file is tested once more
            // before the temporary file may replace the old one.
            if (file.error() != QFileDevice::NoError)
                throw EBrimzel(file.errorString());
        });
        // Inside the try, so an EBrimzel from this step is reported as msg_CannotSaveConf like a
        // failed write.
        output.Commit();
    } catch (const EBrimzel &error) {
        throw fail(error.text());
    }
}

const QString *TJvAppXMLMemStorage::Find(const QString &key) const
{
    const auto it = FIndex.constFind(key);
    // Points into FEntries, so the result holds only until the entries change; the readers use it
    // at once.
    return it == FIndex.cend() ? nullptr : &FEntries.at(*it).Value;
}

bool TJvAppXMLMemStorage::ValueExists(const QString &key) const
{
    return Find(key) != nullptr;
}

int TJvAppXMLMemStorage::ReadInteger(const QString &key, int defaultValue) const
{
    const QString *text = Find(key);
    if (!text)
        return defaultValue;
    int value = 0;
    // The default is for missing keys only. A value that is present but malformed, such as "12px"
    // or an empty one, gives -1, and ApplyConf relies on this when it refuses or clamps numbers.
    return ParseInteger(*text, value) ? value : -1;
}

bool TJvAppXMLMemStorage::ReadBoolean(const QString &key, bool defaultValue) const
{
    const QString *text = Find(key);
    if (!text)
        return defaultValue;
    // Tries words in either case first, then integers, then fractions: "Yes", "2" and "0.5" are
    // true, "0" is false. Text that fits none of these is false rather than the default.
    const QString upper = text->toUpper();
    if (upper == u"TRUE" || upper == u"YES" || upper == u"Y")
        return true;
    if (upper == u"FALSE" || upper == u"NO" || upper == u"N")
        return false;
    int integer = 0;
    if (ParseInteger(*text, integer))
        return integer != 0;
    bool isNumber = false;
    const double number = text->toDouble(&isNumber);
    return isNumber && number != 0;
}

QString TJvAppXMLMemStorage::ReadString(const QString &key, const QString &defaultValue) const
{
    const QString *text = Find(key);
    // An entry that is present but empty returns the empty text, so a file can clear a setting
    // whose default is not empty.
    return text ? *text : defaultValue;
}

void TJvAppXMLMemStorage::WriteString(const QString &key, const QString &value)
{
    const auto it = FIndex.constFind(key);
    if (it != FIndex.cend()) {
        // Rewriting a key keeps its place in the file. The last write wins here, whereas a key
        // repeated in a loaded file keeps its first value.
        FEntries[*it].Value = value;
        return;
    }
    // Must come before the append, because the size at this moment is the new entry's position.
    // Writing only appends or overwrites, so earlier positions stay valid.
    FIndex.insert(key, FEntries.size());
    FEntries.append({key, value});
}

void TJvAppXMLMemStorage::WriteInteger(const QString &key, int value)
{
    WriteString(key, QString::number(value));
}

void TJvAppXMLMemStorage::WriteBoolean(const QString &key, bool value)
{
    // These two words are among those ReadBoolean recognises, so the value reads back unchanged.
    WriteString(key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

QStringList TJvAppXMLMemStorage::Keys() const
{
    QStringList keys;
    keys.reserve(FEntries.size());
    // Follows FEntries and not the hash, so the keys come in file or writing order. ReadListRows
    // therefore sorts its rows itself.
    for (const TEntry &entry : FEntries)
        keys.append(entry.Key);
    return keys;
}
