// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's size modes: each long option (and slash option) lands on the
// keys the main window's size controls save, --fit and its kin go back to
// the width x height box, and refused numbers stop with their message.

#include "CliOptions.h"

#include "../settings/SettingsTestUtil.h"

#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds the list as argv would hold it, with the program name first, for ReadCliArguments to
// parse.
QStringList Args(std::initializer_list<QString> arguments)
{
    QStringList list{QStringLiteral("brimzel-cli")};
    list.append(QStringList(arguments));
    return list;
}

// The size keys a state saves after the long options of `arguments`.
QMap<QString, QString> SizeKeysAfter(const QStringList &arguments)
{
    // Applies the parsed options to a fresh state and reads the result back from the saved XML, so
    // the tests see the keys as they are stored and not the fields in memory.
    TProgramState state;
    TCliArguments parsed = ReadCliArguments(arguments);
    ApplyJobOptions(state, parsed.Settings, parsed.JobOptions);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.xml"));
    // The rows rely on this save leaving out values that equal the default: --long-edge=1600 is
    // expected to give the mode key but no seOutputLongEdge.
    SaveConf(state, path, csPartial);
    QMap<QString, QString> keys;
    // Takes lines of the form <key>value</key> indented by two spaces. The \1 demands the same
    // name in the closing tag, and \r? accepts CRLF line ends, because $ matches just before the
    // line feed.
    static const QRegularExpression line(
        QStringLiteral("^  <(\\w*(?:SizeMode|Edge|Scale|Megapixels)|cbResizeIMG|cbResizeThumbnail)>(.*)</\\1>\\r?$"),
        QRegularExpression::MultilineOption);
    auto it = line.globalMatch(QString::fromLatin1(ReadBytes(path)));
    while (it.hasNext()) {
        const auto match = it.next();
        keys.insert(match.captured(1), match.captured(2));
    }
    return keys;
}

// Both switches are expected to be TRUE in each row, even where only output options or only
// thumbnail options are given.
const QMap<QString, QString> kResizing = {{"cbResizeIMG", "TRUE"}, {"cbResizeThumbnail", "TRUE"}};

QMap<QString, QString> With(QMap<QString, QString> keys)
{
    // Works on the copy received by value; a switch the row names itself keeps the row's value.
    for (auto it = kResizing.begin(); it != kResizing.end(); ++it)
        if (!keys.contains(it.key()))
            keys.insert(it.key(), it.value());
    return keys;
}

TEST(CliSize, EachModeSetsItsKeys)
{
    // The percent sign of --scale=12.5% is dropped before saving. In the thumbnails row the later
    // option decides the mode (4), while the long edge of 256 is still kept. After --fit the mode
    // key is absent, as the mode is back at its default, and 1920 stays.
    const struct {
        const char *Name;
        QStringList Arguments;
        QMap<QString, QString> Keys;
    } rows[] = {
        {"long edge", Args({"--long-edge=1920"}), With({{"cbOutputSizeMode", "1"}, {"seOutputLongEdge", "1920"}})},
        {"short edge", Args({"--short-edge=720"}), With({{"cbOutputSizeMode", "2"}, {"seOutputShortEdge", "720"}})},
        {"percent", Args({"--scale=12.5%"}), With({{"cbOutputSizeMode", "3"}, {"seOutputScale", "12.5"}})},
        {"megapixels", Args({"--megapixels=0.5"}), With({{"cbOutputSizeMode", "4"}, {"seOutputMegapixels", "0.5"}})},
        {"default number, mode only", Args({"--long-edge=1600"}), With({{"cbOutputSizeMode", "1"}})},
        {"resizes again", Args({"--no-resize", "--long-edge=800"}),
         With({{"cbOutputSizeMode", "1"}, {"seOutputLongEdge", "800"}})},
        {"thumbnails", Args({"--thumb-long-edge=256", "--thumb-megapixels=0.04"}),
         With({{"cbMinSizeMode", "4"}, {"seMinLongEdge", "256"}, {"seMinMegapixels", "0.04"}})},
        {"fit goes back to the box, keeping the number", Args({"--long-edge=1920", "--fit"}),
         With({{"seOutputLongEdge", "1920"}})},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(SizeKeysAfter(r.Arguments), r.Keys);
    }
}

TEST(CliSize, RefusedNumbers)
{
    // Message is compared whole. It names the option in the form that was typed, with dashes or a
    // slash, and quotes the refused text; an empty value has a message of its own, "needs a
    // value".
    const struct {
        const char *Name;
        QStringList Arguments;
        const char *Message;
    } rows[] = {
        {"edge below the range", Args({"--long-edge=4"}), "--long-edge takes a whole number from 5 to 50000, not \"4\""},
        {"edge with decimals", Args({"--thumb-short-edge=90.5"}),
         "--thumb-short-edge takes a whole number from 5 to 50000, not \"90.5\""},
        {"percent above the range", Args({"--scale=1200"}),
         "--scale takes a number from 1 to 1000 (with \".\" for decimals), not \"1200\""},
        {"a decimal comma", Args({"--megapixels=1,5"}),
         "--megapixels takes a number from 0.01 to 2500 (with \".\" for decimals), not \"1,5\""},
        {"nothing", Args({"--thumb-scale="}), "--thumb-scale needs a value"},
        {"a slash option", Args({"/megapixels=0"}),
         "/megapixels takes a number from 0.01 to 2500 (with \".\" for decimals), not \"0\""},
        {"a slash edge", Args({"/thumbnailslongedge=big"}),
         "/thumbnailslongedge takes a whole number from 5 to 50000, not \"big\""},
        {"a slash mode", Args({"/sizemode=5"}), "/sizemode takes one of 0, 1, 2, 3, 4, not \"5\""},
        {"a crop anchor", Args({"--crop-anchor=middle"}),
         "--crop-anchor takes one of top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right, "
         "smart, not \"middle\""},
        {"a file size unit", Args({"--max-file-size=5G"}),
         "--max-file-size takes a size in bytes, or with K or M (\"500K\", \"1.5M\"), not \"5G\""},
        {"a file size as a slash option", Args({"/maxfilesize=1.5"}),
         "/maxfilesize takes a size in bytes, or with K or M (\"500K\", \"1.5M\"), not \"1.5\""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Name);
        // The refusal comes from parsing alone, so no state is needed. ADD_FAILURE is reached only
        // when nothing was thrown, and an exception of another type is not caught here, which
        // GoogleTest reports as a failure of the test.
        try {
            ReadCliArguments(r.Arguments);
            ADD_FAILURE() << "accepted";
        } catch (const ECliUsage &error) {
            EXPECT_EQ(error.Text, QString::fromUtf8(r.Message));
        }
    }
}

} // namespace
