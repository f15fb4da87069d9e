// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Config.h"

#include "SettingsTestUtil.h"
#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The prolog and root tag match what SaveToBytes writes, byte for byte. The children go in
// untouched, so the caller supplies their indentation and line ends.
QByteArray Wrap(const QByteArray &children)
{
    return "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n<Configuration>\r\n" + children
        + "</Configuration>\r\n";
}

// Each call fills a fresh storage, so no key from an earlier case can answer for a later one. A
// load error isn't caught here and reaches the caller.
TJvAppXMLMemStorage Parse(const QByteArray &bytes)
{
    TJvAppXMLMemStorage storage;
    storage.LoadFromBytes(bytes);
    return storage;
}

// WriteBom puts the byte order mark first, and that mark is what the decoding cases rely on. The
// euro sign then follows as AC 20 in little endian and 20 AC in big endian.
QByteArray Utf16(QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(QStringLiteral("<Configuration><k>\u20AC</k></Configuration>"));
}

} // namespace

// Characters up to 255 that need a reference get two uppercase hex digits, higher ones four:
// U+00E9 gives &#xE9;, U+0100 gives &#x0100;. Each row is checked twice, once as encoded text and
// once through a save and a load.
TEST(ConfigStringTest, EncodesEntitiesControlsAndNonAscii)
{
    struct Case {
        const char *name;
        QString value;
        QString encoded;
    };
    const Case cases[] = {
        {"plain ascii", QStringLiteral("C:/Out dir_1"), QStringLiteral("C:/Out dir_1")},
        {"five entities", QStringLiteral("&<>\"'"), QStringLiteral("&amp;&lt;&gt;&quot;&apos;")},
        {"nul and controls", QString(QChar(0)) + QChar(8) + QChar(11) + QChar(31),
         QStringLiteral("&#x00;&#x08;&#x0B;&#x1F;")},
        {"tab and delete stay", QStringLiteral("a\tb") + QChar(127), QStringLiteral("a\tb") + QChar(127)},
        {"line breaks as references", QStringLiteral("a\r\nb"), QStringLiteral("a&#x0D;&#x0A;b")},
        {"latin-1 two digits", QStringLiteral("caf\u00E9\u00FF\u0080"), QStringLiteral("caf&#xE9;&#xFF;&#x80;")},
        {"above 255 four digits", QStringLiteral("\u20AC\u0100"), QStringLiteral("&#x20AC;&#x0100;")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeConfigString(c.value), c.encoded);
        // Whatever is written reads back unchanged.
        TJvAppXMLMemStorage storage;
        storage.WriteString(QStringLiteral("k"), c.value);
        // No row has an empty value, so the empty default can't hide a key that got lost on the
        // way.
        EXPECT_EQ(Parse(storage.SaveToBytes()).ReadString(QStringLiteral("k"), QString()), c.value);
    }
}

// The default stands in only for an absent key; an element that is present but unreadable gives -1
// and false. The defaults 77 and true differ from those results, so the two situations can't be
// confused. ReadBoolean isn't just a test of ReadInteger's result: "maybe" and 4294967296 both
// read as -1, yet the first is false and the second true.
TEST(ConfigReadTest, IntegerAndBooleanRules)
{
    struct Case {
        const char *name;
        QByteArray element;
        int integer;  // ReadInteger(key, 77)
        bool boolean; // ReadBoolean(key, true)
    };
    const Case cases[] = {
        {"absent key gives the defaults", "", 77, true},
        {"negative integer", "<k>-12</k>", -12, true},
        {"TRUE", "<k>TRUE</k>", -1, true},
        {"yes any case", "<k>yEs</k>", -1, true},
        {"Y", "<k>y</k>", -1, true},
        {"false any case", "<k>False</k>", -1, false},
        {"NO", "<k>NO</k>", -1, false},
        {"N", "<k>n</k>", -1, false},
        {"zero is false", "<k>0</k>", 0, false},
        {"other number is true", "<k>5</k>", 5, true},
        {"other text is false", "<k>maybe</k>", -1, false},
        {"trailing text is not a number", "<k>5x</k>", -1, false},
        {"empty element", "<k/>", -1, false},
        {"too large for 32 bits", "<k>4294967296</k>", -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the first row this leaves only white space inside the root, so the key is really
        // missing, unlike the row with <k/>.
        const TJvAppXMLMemStorage storage = Parse(Wrap("  " + c.element + "\r\n"));
        EXPECT_EQ(storage.ReadInteger(QStringLiteral("k"), 77), c.integer);
        EXPECT_EQ(storage.ReadBoolean(QStringLiteral("k"), true), c.boolean);
    }
}

TEST(ConfigReadTest, TextDecodingAndLineBreaks)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString value; // of key "k"
    };
    // The same letter in three spellings: the raw Windows-1252 byte E9, decimal 233 and
    // hexadecimal E9. All must decode to U+00E9.
    const QByteArray body = "<Configuration><k>caf\xE9 &#233;&#xE9;</k></Configuration>";
    const Case cases[] = {
        {"no mark: Windows-1252", "<?xml version=\"1.0\"?>" + body, QStringLiteral("caf\u00E9 \u00E9\u00E9")},
        {"UTF-8 mark", "\xEF\xBB\xBF<Configuration><k>\xE2\x82\xAC</k></Configuration>", QStringLiteral("\u20AC")},
        {"UTF-16 LE mark", Utf16(QStringConverter::Utf16LE), QStringLiteral("\u20AC")},
        {"UTF-16 BE mark", Utf16(QStringConverter::Utf16BE), QStringLiteral("\u20AC")},
        {"a lone line feed becomes CR LF", "<Configuration><k>a\nb\rc</k></Configuration>",
         QStringLiteral("a\r\nb\r\nc")},
        {"CDATA and comments", "<Configuration><!-- x --><k><![CDATA[<a>]]>b<!-- y --></k></Configuration>",
         QStringLiteral("<a>b")},
        {"nested elements are skipped", "<Configuration><k>a<sub>x</sub>b</k></Configuration>", QStringLiteral("ab")},
        {"another root yields nothing", "<Settings><k>1</k></Settings>", QStringLiteral("absent")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The default "absent" makes the foreign root visible: that file loads without an error,
        // but its <k> isn't taken over.
        EXPECT_EQ(Parse(c.file).ReadString(QStringLiteral("k"), QStringLiteral("absent")), c.value);
    }
}

// Columns count from 1, and CR LF counts as one line break. A wrong end tag is reported where it
// starts: two spaces, <k> and 1 fill columns 1 to 6, so </j> is at 7. A bad reference is reported
// just after its semicolon: &nbsp; fills columns 19 to 24, hence 25. Truncated input is reported
// one past its last character.
TEST(ConfigReadTest, MalformedFilesFailWithPosition)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString message;
    };
    const Case cases[] = {
        {"unclosed element", "<Configuration>\r\n  <k>1</j>\r\n</Configuration>",
         QStringLiteral("XML error at line 2, column 7: end tag does not match <k>")},
        {"unknown entity", "<Configuration><k>&nbsp;</k></Configuration>",
         QStringLiteral("XML error at line 1, column 25: bad reference &nbsp;")},
        {"empty file", "", QStringLiteral("XML error at line 1, column 1: no root element")},
        {"truncated", "<Configuration><k>1", QStringLiteral("XML error at line 1, column 20: unexpected end of file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TJvAppXMLMemStorage storage;
        // Must be stored before the load, since the check after the catch looks for it. The
        // truncated case fails only after <k> was opened, so it also covers an error in the middle
        // of parsing.
        storage.WriteString(QStringLiteral("kept"), QStringLiteral("1"));
        try {
            storage.LoadFromBytes(c.file);
            ADD_FAILURE() << "no error";
        } catch (const EBrimzel &error) {
            EXPECT_EQ(error.text(), c.message);
        }
        // A failed load changes nothing.
        EXPECT_EQ(storage.ReadString(QStringLiteral("kept"), QString()), QStringLiteral("1"));
    }
}

TEST(ConfigWriteTest, LayoutKeepsFirstWriteOrderAndEmptyElements)
{
    TJvAppXMLMemStorage storage;
    storage.WriteInteger(QStringLiteral("b"), 2);
    // The dots stay part of one element name and don't create nested elements. An empty string is
    // still written, as a self-closing element.
    storage.WriteString(QStringLiteral("LvFiles.Columns.Width0"), QString());
    storage.WriteBoolean(QStringLiteral("a"), true);
    storage.WriteInteger(QStringLiteral("b"), 3); // replaces, keeps its place
    EXPECT_EQ(storage.SaveToBytes(),
              QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n"
                         "<Configuration>\r\n"
                         "  <b>3</b>\r\n"
                         "  <LvFiles.Columns.Width0/>\r\n"
                         "  <a>TRUE</a>\r\n"
                         "</Configuration>\r\n"));
}

TEST(ConfigFileTest, MissingFileIsReported)
{
    QTemporaryDir dir;
    // filePath only builds the name, so nothing exists there when the load runs.
    const QString path = dir.filePath(QStringLiteral("none.xml"));
    TJvAppXMLMemStorage storage;
    try {
        storage.LoadFromFile(path);
        ADD_FAILURE() << "no error";
    } catch (const EBrimzel &error) {
        EXPECT_EQ(error.text(), QStringLiteral("Le fichier sp\u00E9cifi\u00E9 n'existe pas :\r\n") + path);
    }
}

TEST(ConfigFileTest, FailedSavesKeepThePreviousFile)
{
    QTemporaryDir dir;
    TJvAppXMLMemStorage storage;
    storage.WriteInteger(QStringLiteral("k"), 1);

    // A file that may not be replaced.
    const QString locked = dir.filePath(QStringLiteral("locked.xml"));
    // "old" differs from anything the storage would write, so a save that touched the file would
    // show.
    WriteBytes(locked, "old");
    QFile::setPermissions(locked, QFile::ReadOwner);
    // (The super-user may write anything; the case only exists for others.)
    if (!QFileInfo(locked).isWritable()) {
        try {
            storage.SaveToFile(locked);
            ADD_FAILURE() << "no error";
        } catch (const EBrimzel &error) {
            EXPECT_EQ(error.text(), QStringLiteral("Impossible d'effacer le fichier :\r\n") + locked);
        }
    }
    // setPermissions replaces the whole set of flags, so read permission is named again along with
    // write.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadBytes(locked), QByteArray("old"));

    // A folder where nothing can be created.
    const QString closedDir = dir.filePath(QStringLiteral("closed"));
    QDir().mkpath(closedDir);
    const QString inClosed = closedDir + QStringLiteral("/conf.xml");
    WriteBytes(inClosed, "old");
    // Without write permission on the folder, entries can be reached but not created, renamed or
    // removed. The old file itself isn't made read-only, so this takes another path than the
    // locked file and ends in another message.
    QFile::setPermissions(closedDir, QFile::ReadOwner | QFile::ExeOwner);
    // A flag instead of ADD_FAILURE, because a save that succeeds is also accepted here.
    bool failed = false;
    try {
        storage.SaveToFile(inClosed);
    } catch (const EBrimzel &error) {
        failed = true;
        EXPECT_TRUE(error.text().startsWith(QStringLiteral(
            "Une erreur s'est produite lors de l'enregistrement du fichier de configuration :\r\n")))
            << error.text().toStdString();
    }
    // Write permission must come back before the test ends, or the temporary directory couldn't
    // remove the file inside.
    QFile::setPermissions(closedDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Running as root the folder stays writable; the save then succeeds.
    if (failed) {
        EXPECT_EQ(ReadBytes(inClosed), QByteArray("old"));
    }

    // A folder in place of the file.
    const QString folder = dir.filePath(QStringLiteral("folder.xml"));
    QDir().mkpath(folder);
    try {
        storage.SaveToFile(folder);
        ADD_FAILURE() << "no error";
    } catch (const EBrimzel &error) {
        EXPECT_EQ(error.text(), QStringLiteral("Impossible d'effacer le fichier :\r\n") + folder);
    }

    // A normal save replaces the file and leaves nothing else behind.
    const QString normal = dir.filePath(QStringLiteral("normal.xml"));
    WriteBytes(normal, "old");
    storage.SaveToFile(normal);
    EXPECT_EQ(ReadBytes(normal), storage.SaveToBytes());
    // The two are locked.xml and normal.xml; "closed" and "folder.xml" are directories and don't
    // count. A visible temporary file left by a save would make three. Another file added to this
    // directory above changes the number.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(ConfigReadTest, DamagedFilesFailCleanly)
{
    // Every truncation and a seeded sweep of byte changes of a real file
    // either parse or fail with a readable error; nothing else happens.
    TJvAppXMLMemStorage source;
    // Chosen so that the saved bytes hold control, Latin-1, markup and line break references,
    // giving the damage below many kinds of syntax to hit.
    source.WriteString(QStringLiteral("OutputWatermarkStyle"), QString(QChar(0)) + QStringLiteral("x\u00E9<&>\r\n"));
    source.WriteInteger(QStringLiteral("seMinHeight"), 96);
    source.WriteString(QStringLiteral("eOutput"), QString());
    const QByteArray good = source.SaveToBytes();

    // Loading without an error passes too. An exception of another type isn't caught and fails the
    // test.
    auto tryLoad = [](const QByteArray &bytes) {
        TJvAppXMLMemStorage storage;
        try {
            storage.LoadFromBytes(bytes);
        } catch (const EBrimzel &error) {
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("XML error at line "))) << error.text().toStdString();
        }
    };
    // Runs from the empty input up to and including the undamaged file.
    for (qsizetype size = 0; size <= good.size(); ++size)
        tryLoad(good.left(size));

    const char interesting[] = "<>/&;#x\"'=!?[]\r\n\0 a9";
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated. The
    // multiplication wraps at 32 bits as unsigned arithmetic, and the shift drops the low bits,
    // which repeat in short cycles and would otherwise decide the "% 4" below.
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        // Starts from the intact bytes each round, so damage doesn't add up. One to four positions
        // are drawn; a position can come up twice or receive the byte it already had.
        QByteArray bytes = good;
        const int changes = 1 + int(next() % 4);
        for (int i = 0; i < changes; ++i) {
            const qsizetype at = qsizetype(next() % quint32(bytes.size()));
            // Subtracting 1 leaves out the terminating zero, while the zero written inside the
            // array can still be picked: 20 candidates, indexes 0 to 19.
            bytes[at] = interesting[next() % (sizeof interesting - 1)];
        }
        tryLoad(bytes);
    }
}
