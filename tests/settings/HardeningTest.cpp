// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration files and lists made by an attacker or an unlucky accident:
// deep nesting, huge list counts, a broken main configuration, large folders.
#include "settings/ConfFile.h"

#include "SettingsTestUtil.h"
#include "common/Error.h"
#include "imaging/DecodeBudget.h"
#include "settings/CmdLine.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Nested(int depth)
{
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<Configuration>";
    text += QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    text += "<eOutput>/tmp/x</eOutput></Configuration>\r\n";
    return text;
}

std::string Thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EBrimzel &e) {
        return e.text().toStdString();
    }
    return {};
}

} // namespace

// 150,000 nested elements (about 1 MB) used to overflow the stack of the
// recursive reader; now it is a parse error with a position, and files with
// a little more structure than the format needs still load.
TEST(ConfigHardening, DeepNestingIsAParseError)
{
    TJvAppXMLMemStorage storage;
    const std::string text = Thrown([&] { storage.LoadFromBytes(Nested(150000)); });
    EXPECT_NE(text.find("XML error at line 2, column "), std::string::npos) << text;
    EXPECT_NE(text.find("elements nested deeper than 32 levels"), std::string::npos) << text;

    storage.LoadFromBytes(Nested(30));
    EXPECT_EQ(storage.ReadString(QStringLiteral("eOutput"), {}), QStringLiteral("/tmp/x"));
}

// A main configuration that cannot be read: the state keeps its defaults, the
// user reads why, and the file is moved aside so that the next save does not
// silently replace it.
TEST(ConfigHardening, BrokenMainConfigurationIsKeptAsideAndDefaultsApply)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("configuration.xml"));
    WriteBytes(path, Nested(150000));
    TProgramState state;
    const TJobSettings defaults = state.Job();

    const TMainConfLoad result = LoadMainConf(state, path);
    EXPECT_FALSE(result.Loaded);
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(result.KeptAs, path + QStringLiteral(".bad"));
    EXPECT_TRUE(QFileInfo(result.KeptAs).isFile());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(result.Message.contains(path)) << result.Message.toStdString();
    EXPECT_TRUE(result.Message.contains(result.KeptAs));
    EXPECT_TRUE(result.Message.contains(QStringLiteral("nested deeper")));
    EXPECT_EQ(state.Job().OutputFolder, defaults.OutputFolder);

    // A second broken file does not replace the first one kept aside.
    WriteBytes(path, "<Configuration>");
    EXPECT_EQ(LoadMainConf(state, path).KeptAs, path + QStringLiteral(".bad2"));

    // No file: nothing happens; a good file loads.
    EXPECT_FALSE(LoadMainConf(state, path).Failed);
    SaveConf(state, path, csFull);
    EXPECT_TRUE(LoadMainConf(state, path).Loaded);
}

// LvFilesCount of 2147483647 in a tiny file: only the rows present are read,
// in index order, whatever their order in the file.
TEST(ConfigHardening, ListCountReadsOnlyTheRowsPresent)
{
    struct TRow {
        const char *Name;
        QByteArray Children;
        QStringList Expected;
    };
    const TRow rows[] = {
        {"huge count, rows out of order",
         "<LvFilesCount>2147483647</LvFilesCount><LvFiles2>/c.jpg</LvFiles2><LvFiles0>/a.jpg</LvFiles0>"
         "<LvFiles10>/k.jpg</LvFiles10>",
         {"/a.jpg", "/c.jpg", "/k.jpg"}},
        {"rows at or above the count are left out",
         "<LvFilesCount>2</LvFilesCount><LvFiles1>/b.jpg</LvFiles1><LvFiles2>/c.jpg</LvFiles2>", {"/b.jpg"}},
        {"only the written form of an index",
         "<LvFilesCount>5</LvFilesCount><LvFiles01>/z.jpg</LvFiles01><LvFiles-1>/y.jpg</LvFiles-1>"
         "<LvFilesX>/x.jpg</LvFilesX><LvFiles3>/d.jpg</LvFiles3>",
         {"/d.jpg"}},
        {"negative count", "<LvFilesCount>-4</LvFilesCount><LvFiles0>/a.jpg</LvFiles0>", {}},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TProgramState state;
        LoadConfBytes(state, "<Configuration>" + row.Children + "</Configuration>", csFull);
        QStringList paths = state.FilePaths();
        // Rows are shown in name order; the order read shows in the set.
        QStringList expected = row.Expected;
        std::sort(paths.begin(), paths.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths, expected);
    }
}

// The image list's name order and duplicate rule, the same as adding one
// file after another, with tens of thousands of files (the old code took a
// minute for 40,000; timing lives in the benchmark, not here).
TEST(ImageListHardening, AddingManyFilesKeepsOrderAndSkipsDuplicates)
{
    TProgramState state;
    state.AddFiles({QStringLiteral("/x/B.jpg"), QStringLiteral("/x/a.jpg")});
    QStringList paths;
    for (int i = 40000; i-- > 0;)
        paths << QStringLiteral("/p/img%1.jpg").arg(i);
    paths << QStringLiteral("/X/A.JPG");    // differs from /x/a.jpg in case only: another file
    paths << QStringLiteral("/q/img7.jpg");  // same name, other folder: kept, after its equal
    paths << QStringLiteral("/p/img7.jpg");  // listed already
    paths << QStringLiteral("/p/../p/img8.jpg"); // listed already, written otherwise
    EXPECT_TRUE(state.AddFiles(paths).isEmpty());

    const QList<TImageRow> &rows = state.Rows();
    ASSERT_EQ(rows.size(), 40000 + 2 + 2);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    for (qsizetype i = 1; i < rows.size(); ++i)
        ASSERT_LE(collator.compare(rows[i - 1].Name, rows[i].Name), 0) << i;
    const auto at = [&](const QString &path) {
        return std::find_if(rows.begin(), rows.end(), [&](const TImageRow &r) { return r.FullPath == path; })
            - rows.begin();
    };
    EXPECT_EQ(at(QStringLiteral("/q/img7.jpg")), at(QStringLiteral("/p/img7.jpg")) + 1);
    EXPECT_LT(at(QStringLiteral("/X/A.JPG")), rows.size());
}

// Folders, pipes and devices are not listed, whatever their names say.
TEST(ImageListHardening, OnlyRegularFilesAreListed)
{
    QTemporaryDir dir;
    const QString in = dir.path();
    WriteBytes(in + QStringLiteral("/real.jpg"), "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(in + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), in + QStringLiteral("/zero.jpg")));
    ASSERT_TRUE(QDir().mkpath(in + QStringLiteral("/folder.jpg")));

    TProgramState state;
    TRecordingFrontEnd frontEnd;
    TCmdLineParser parser(state, frontEnd);
    parser.AddFolderFiles(in);
    EXPECT_EQ(state.FilePaths(), QStringList{in + QStringLiteral("/real.jpg")});

    TProgramState direct;
    direct.AddFiles({in + QStringLiteral("/pipe.jpg"), in + QStringLiteral("/zero.jpg"),
                     in + QStringLiteral("/folder.jpg"), in + QStringLiteral("/missing.jpg")});
    EXPECT_EQ(direct.FilePaths(), QStringList{in + QStringLiteral("/missing.jpg")});
}

// The pixel limit is a preference: kept in the main configuration when it
// differs from the default, and handed to the readers when a run starts.
TEST(ImageLimitSetting, StoredWhenChangedAndApplied)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.xml"));
    TProgramState state;
    SaveConf(state, path, csFull);
    EXPECT_FALSE(ReadBytes(path).contains("MaxImageMegapixels"));

    state.EditPreferences([](TPreferences &prefs) { prefs.MaxImageMegapixels = 40; });
    SaveConf(state, path, csFull);
    EXPECT_TRUE(ReadBytes(path).contains("<MaxImageMegapixels>40</MaxImageMegapixels>"));
    TProgramState loaded;
    ASSERT_TRUE(LoadMainConf(loaded, path).Loaded);
    EXPECT_EQ(loaded.Preferences().MaxImageMegapixels, 40);
    EXPECT_EQ(MaxImagePixels(), 40'000'000u);
    SetMaxImagePixels(0);
}
