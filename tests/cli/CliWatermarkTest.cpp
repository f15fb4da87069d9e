// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark style options: each lands on the style fields the watermark
// editor writes (and on no other), refused values name their option, and a
// run with them draws a different watermark from the default one.

#include "CliOptions.h"

#include "settings/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Puts a program name in slot 0, as in a process's argument list, so the options under test start
// at the second element, where a real command line has them.
QStringList Args(std::initializer_list<QString> arguments)
{
    QStringList list{QStringLiteral("brimzel-cli")};
    list.append(QStringList(arguments));
    return list;
}

// Builds an expected record by starting from a default TWatermarkStyle and letting the callback
// change just the fields a row is about. Every other field keeps its default, which is what makes
// the whole-record comparison meaningful. The callback runs before Styled returns, so a lambda
// that captures a local by reference is fine here.
TWatermarkStyle Styled(const std::function<void(TWatermarkStyle &)> &edit)
{
    TWatermarkStyle style;
    // Calling an empty std::function throws std::bad_function_call, so an empty callback simply
    // yields the default style.
    if (edit)
        edit(style);
    return style;
}

} // namespace

// Each row goes through the same two steps as one job: ReadCliArguments parses the list, then
// ApplyJobOptions writes the result into a fresh state. Both watermark styles of that state are
// then compared with the row. Rows that repeat an option also fix the rule that the later one
// wins.
TEST(CliWatermarkStyleTest, OptionsSetTheEditorsFields)
{
    struct Case {
        const char *name;
        QStringList arguments;
        // Expected styles for the two passes. A plain {} in a row means the default style, so a
        // row about one pass also demands that the other pass stays untouched.
        TWatermarkStyle output;
        TWatermarkStyle thumbnail;
    };
    // Shared by the output and thumbnail font rows, whose lambdas capture it by reference.
    TSFontName serif;
    serif.Assign(QStringLiteral("DejaVu Serif"));
    const Case cases[] = {
        {"face", Args({"--watermark-font=DejaVu Serif"}), Styled([&](auto &s) { s.FontName = serif; }), {}},
        {"default face again", Args({"--watermark-font=DejaVu Serif", "--watermark-font="}), {}, {}},
        {"size", Args({"--watermark-size=36"}), Styled([](auto &s) { s.FontSize = 36; }), {}},
        {"default size", Args({"--watermark-size=12", "--watermark-size=0"}), {}, {}},
        {"one style flag", Args({"--watermark-style=italic"}), Styled([](auto &s) { s.FontStyle = fsItalic; }), {}},
        {"all style flags", Args({"--watermark-style=bold,italic,underline,strikeout"}),
         Styled([](auto &s) { s.FontStyle = fsBold | fsItalic | fsUnderline | fsStrikeOut; }), {}},
        {"flags replace the earlier ones", Args({"--watermark-style=bold,underline", "--watermark-style=strikeout"}),
         Styled([](auto &s) { s.FontStyle = fsStrikeOut; }), {}},
        {"no flag", Args({"--watermark-style=bold", "--watermark-style=none"}), {}, {}},
        {"text colour, red in the lowest byte", Args({"--watermark-color=#1A2b3C"}),
         Styled([](auto &s) { s.TextColor = 0x3C2B1A; }), {}},
        {"colour without #", Args({"--watermark-color=ff0000"}), Styled([](auto &s) { s.TextColor = 0x0000FF; }), {}},
        {"background colour", Args({"--watermark-background=#00ff00"}),
         Styled([](auto &s) { s.BackgroundColor = 0x00FF00; }), {}},
        {"no background keeps the colour", Args({"--watermark-background=#0000ff", "--watermark-background=none"}),
         Styled([](auto &s) {
             // Colours are stored with red in the lowest byte, so #0000ff becomes 0xFF0000. The
             // later "none" sets only the transparency flag and leaves that colour in place.
             s.BackgroundColor = 0xFF0000;
             s.BackgroundTransparent = true;
         }),
         {}},
        {"a background colour brings the box back", Args({"--watermark-background=none", "--watermark-background=#000000"}),
         Styled([](auto &s) { s.BackgroundColor = 0; }), {}},
        {"key colour", Args({"--watermark-key-color=#ffffff"}),
         Styled([](auto &s) {
             // One option sets two fields, the switch and the colour. White reads the same in
             // either byte order, so it is the next row that pins the order for this option:
             // #102030 is expected as 0x302010, and it stays stored after "none" puts the switch
             // back to its default.
             s.UseTransparency = true;
             s.ColorTransparency = 0xFFFFFF;
         }),
         {}},
        {"no key colour keeps the colour", Args({"--watermark-key-color=#102030", "--watermark-key-color=none"}),
         Styled([](auto &s) { s.ColorTransparency = 0x302010; }), {}},
        {"relative size in tenths of a percent", Args({"--watermark-scale=12.5"}),
         Styled([](auto &s) { s.Scale = 125; }), {}},
        {"relative size, comma decimal", Args({"--watermark-scale=7,5"}), Styled([](auto &s) { s.Scale = 75; }), {}},
        {"own size again", Args({"--watermark-scale=30", "--watermark-scale=0"}), {}, {}},
        {"of the short side", Args({"--watermark-scale=20", "--watermark-scale-of=short-edge"}),
         Styled([](auto &s) {
             // Percentages are held in tenths, so 20 becomes 200. The scale-of option changes just
             // the reference side and leaves the number alone.
             s.Scale = 200;
             s.ScaleReference = srShortEdge;
         }),
         {}},
        {"margin", Args({"--watermark-margin=2"}), Styled([](auto &s) { s.Margin = 20; }), {}},
        {"text opacity", Args({"--watermark-text-opacity=50"}), Styled([](auto &s) { s.TextOpacity = 50; }), {}},
        {"shadow and outline", Args({"--watermark-shadow", "--watermark-outline"}),
         Styled([](auto &s) { s.TextEffects = teShadow | teOutline; }), {}},
        {"no shadow again", Args({"--watermark-shadow", "--watermark-outline", "--no-watermark-shadow"}),
         Styled([](auto &s) { s.TextEffects = teOutline; }), {}},
        {"thumbnail twins of the relative size and effects",
         Args({"--thumb-watermark-scale=40", "--thumb-watermark-scale-of=short-edge", "--thumb-watermark-margin=1.5",
               "--thumb-watermark-text-opacity=80", "--thumb-watermark-shadow", "--thumb-watermark-outline",
               "--no-thumb-watermark-outline"}),
         {},
         Styled([](auto &s) {
             // Same tenths as for the output pass: 40 becomes 400 and 1.5 becomes 15. Shadow and
             // outline are both switched on first, and the final --no- option clears the outline
             // bit alone, so teShadow remains.
             s.Scale = 400;
             s.ScaleReference = srShortEdge;
             s.Margin = 15;
             s.TextOpacity = 80;
             s.TextEffects = teShadow;
         })},
        {"thumbnail twins", Args({"--thumb-watermark-font=DejaVu Serif", "--thumb-watermark-size=9",
                                  "--thumb-watermark-style=bold", "--thumb-watermark-color=#808080",
                                  "--thumb-watermark-background=none", "--thumb-watermark-key-color=#000001"}),
         {},
         Styled([&](auto &s) {
             s.FontName = serif;
             s.FontSize = 9;
             s.FontStyle = fsBold;
             s.TextColor = 0x808080;
             s.BackgroundTransparent = true;
             s.UseTransparency = true;
             // The 01 of #000001 is the blue part and ends up in the highest of the three bytes,
             // hence 0x010000. BackgroundColor is not set in this row because "none" touches the
             // flag only.
             s.ColorTransparency = 0x010000;
         })},
    };
    for (const Case &c : cases) {
        // Adds the row's name to any failure reported during this pass of the loop; without it the
        // shared line numbers would not tell which row failed.
        SCOPED_TRACE(c.name);
        // A new state for each row, so that options applied by one row cannot show up in the next.
        TProgramState state;
        TCliArguments parsed = ReadCliArguments(c.arguments);
        ApplyJobOptions(state, parsed.Settings, parsed.JobOptions);
        const TWatermarkStyle &output = state.Job().Output.WatermarkStyle;
        const TWatermarkStyle &thumbnail = state.Job().Thumbnail.WatermarkStyle;
        // The field checks come before the whole-record one because they print both values on a
        // mismatch. The scale, its reference, the margin, the text opacity and the effects have no
        // check of their own here, so a difference in those shows up only as a false record
        // comparison.
        EXPECT_EQ(output.FontName.ToString(), c.output.FontName.ToString());
        EXPECT_EQ(output.FontSize, c.output.FontSize);
        EXPECT_EQ(output.FontStyle, c.output.FontStyle);
        EXPECT_EQ(output.TextColor, c.output.TextColor);
        EXPECT_EQ(output.BackgroundColor, c.output.BackgroundColor);
        EXPECT_EQ(output.BackgroundTransparent, c.output.BackgroundTransparent);
        EXPECT_EQ(output.UseTransparency, c.output.UseTransparency);
        EXPECT_EQ(output.ColorTransparency, c.output.ColorTransparency);
        // Whole records: nothing else moved, in either pass.
        EXPECT_TRUE(output == c.output);
        EXPECT_TRUE(thumbnail == c.thumbnail);
    }
}

// Only the parser is called: a bad value has to be refused there, before there is a state to
// change. Messages are compared in full, so the option name, the allowed range and the quoted
// value all count, and rewording a message means changing its row.
TEST(CliWatermarkStyleTest, RefusedValuesNameTheirOption)
{
    struct Case {
        const char *name;
        QStringList arguments;
        QString message;
    };
    // Several rows sit just past a limit: 1001 against 1000, 100.1 against 100, opacity 101
    // against 100, and a face name of 101 letters against 100.
    const Case cases[] = {
        {"size not a number", Args({"--watermark-size=big"}),
         "--watermark-size takes a whole number from 0 to 1000, not \"big\""},
        {"size too large", Args({"--thumb-watermark-size=1001"}),
         "--thumb-watermark-size takes a whole number from 0 to 1000, not \"1001\""},
        {"unknown style", Args({"--watermark-style=bold,heavy"}),
         "--watermark-style takes bold, italic, underline and strikeout separated by commas, or none, not "
         "\"bold,heavy\""},
        {"empty style item", Args({"--thumb-watermark-style=bold,"}),
         "--thumb-watermark-style takes bold, italic, underline and strikeout separated by commas, or none, not "
         "\"bold,\""},
        {"colour name", Args({"--watermark-color=red"}), "--watermark-color takes a colour #RRGGBB, not \"red\""},
        {"text colour is never none", Args({"--watermark-color=none"}),
         "--watermark-color takes a colour #RRGGBB, not \"none\""},
        {"short colour", Args({"--watermark-background=#fff"}),
         "--watermark-background takes a colour #RRGGBB or none, not \"#fff\""},
        {"not hexadecimal", Args({"--thumb-watermark-key-color=#12345g"}),
         "--thumb-watermark-key-color takes a colour #RRGGBB or none, not \"#12345g\""},
        {"hexadecimal prefix", Args({"--watermark-key-color=0x1234"}),
         "--watermark-key-color takes a colour #RRGGBB or none, not \"0x1234\""},
        {"empty colour", Args({"--watermark-background="}), "--watermark-background takes a colour #RRGGBB or none, not \"\""},
        {"relative size above the whole width", Args({"--watermark-scale=100.1"}),
         "--watermark-scale takes a percentage from 0 to 100 with one decimal at most, not \"100.1\""},
        {"two decimals", Args({"--watermark-scale=12.25"}),
         "--watermark-scale takes a percentage from 0 to 100 with one decimal at most, not \"12.25\""},
        {"negative margin", Args({"--thumb-watermark-margin=-1"}),
         "--thumb-watermark-margin takes a percentage from 0 to 50 with one decimal at most, not \"-1\""},
        {"margin with a unit", Args({"--watermark-margin=2%"}),
         "--watermark-margin takes a percentage from 0 to 50 with one decimal at most, not \"2%\""},
        {"opacity above 100", Args({"--watermark-text-opacity=101"}),
         "--watermark-text-opacity takes a whole number from 0 to 100, not \"101\""},
        {"unknown reference", Args({"--watermark-scale-of=height"}),
         "--watermark-scale-of takes one of width, short-edge, not \"height\""},
        {"shadow takes no value", Args({"--watermark-shadow=yes"}), "--watermark-shadow takes no value"},
        {"face the style cannot store", Args({QStringLiteral("--watermark-font=") + QString(101, QLatin1Char('A'))}),
         "--watermark-font takes a face name of at most 100 Western European characters, not \"" + QString(101, QLatin1Char('A')) + "\""},
        {"face outside Windows-1252", Args({QStringLiteral("--thumb-watermark-font=Noto Sans \u4E2D\u6587")}),
         QStringLiteral("--thumb-watermark-font takes a face name of at most 100 Western European characters, not "
                        "\"Noto Sans \u4E2D\u6587\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadCliArguments(c.arguments);
            // Reached only when the parser did not throw. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const ECliUsage &error) {
            EXPECT_EQ(error.Text, c.message);
        }
    }
}

// The program itself: a grey photo with a text watermark, once with the
// initial style (black on a white box) and once in red with no box.
TEST(CliWatermarkStyleTest, RunDrawsTheStyleAsked)
{
    QTemporaryDir dir;
    // Everything below reads or writes inside this directory, so the test stops here if it could
    // not be created.
    ASSERT_TRUE(dir.isValid());
    QImage grey(240, 120, QImage::Format_RGB32);
    // Mid grey differs from the white, black and red counted below, so a pixel of one of those
    // colours must come from the watermark.
    grey.fill(qRgb(128, 128, 128));
    ASSERT_TRUE(grey.save(dir.filePath(QStringLiteral("grey.png"))));

    // Runs the program once with the shared options plus the given style and returns the picture
    // it wrote. Each call names its own output folder, so the second result does not replace the
    // first.
    const auto run = [&](const QString &folder, const QStringList &style) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the other locale variables, and the XDG paths point into the temporary
        // directory, so the user's own locale and configuration directory stay out of the run.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("xdg")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        process.setProcessEnvironment(env);
        // The relative names "grey.png" and the output folder resolve against this directory,
        // which is where the result is looked up afterwards.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(BRIMZEL_CLI),
                      QStringList{"--no-main-config", "--no-resize", "--format=png", "--output=" + folder,
                                  "--watermark-text=WWWW", "--watermark-size=24"}
                          + style + QStringList{"grey.png"});
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // lambda returns an image. The wait is limited to 60 seconds.
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // A missing or unreadable result gives a null image, which the size checks below catch.
        // Converting to RGB32 gives both results one format, whatever the file was stored in.
        return QImage(QDir(dir.filePath(folder)).filePath(QStringLiteral("grey.png"))).convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = run(QStringLiteral("plain"), {});
    const QImage styled = run(QStringLiteral("styled"),
                              {"--watermark-color=#ff0000", "--watermark-background=none", "--watermark-style=bold"});
    // A null image has size 0 x 0, so these stop the test before any pixel is counted. They also
    // confirm that --no-resize kept the 240 x 120 picture.
    ASSERT_EQ(plain.size(), QSize(240, 120));
    ASSERT_EQ(styled.size(), QSize(240, 120));

    // Counts exact matches only; blended pixels at the edges of letters are left out. Pixels of an
    // RGB32 image and qRgb values both carry full alpha, so a plain comparison works.
    const auto count = [](const QImage &image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    };
    // Initial style: a white box with black text on it, nothing red.
    EXPECT_GT(count(plain, qRgb(255, 255, 255)), 100);
    // A low bound, since the number of fully black pixels depends on the font that gets used.
    EXPECT_GT(count(plain, qRgb(0, 0, 0)), 20);
    EXPECT_EQ(count(plain, qRgb(255, 0, 0)), 0);
    // Asked style: red text straight on the grey, no box.
    EXPECT_EQ(count(styled, qRgb(255, 255, 255)), 0);
    // Zero is a fair demand here: blending red with mid grey at the letter edges can give neither
    // pure black nor pure white.
    EXPECT_EQ(count(styled, qRgb(0, 0, 0)), 0);
    EXPECT_GT(count(styled, qRgb(255, 0, 0)), 20);
    EXPECT_NE(plain, styled);
}
