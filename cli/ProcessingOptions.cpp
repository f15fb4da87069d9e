#include "ProcessingOptions.h"

#include "TerminalFrontEnd.h"
#include "settings/ProcessingSettings.h"

#include <cstdio>

namespace {

struct TFlag {
    const char *Long;
    const char *Slash;
};
const TFlag kFlags[] = {
    {"--auto-orient", "/autoorient=1"},
    {"--keep-metadata", "/keepmetadata=1"},
    {"--keep-icc", "/keepicc=1"},
    {"--to-srgb", "/tosrgb=1"},
    {"--only-shrink", "/onlyshrink=1"},
    {"--continue-on-error", "/continueonerror=1"},
    {"--recursive", "/subfolders=1"},
    {"--skip-up-to-date", "/skipuptodate=1"},
    {"--dry-run", "/dryrun=1"},
};

bool WholeNumberIn(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= min && value <= max && !text.startsWith(QLatin1Char('+'));
}

} // namespace

const char kProcessingUsage[] =
    "Processing options (applied before the other arguments):\n"
    "  --auto-orient        turn JPEG photos upright by their EXIF orientation\n"
    "  --keep-metadata      keep EXIF, XMP and IPTC in JPEG and PNG outputs\n"
    "  --keep-icc           keep the ICC colour profile\n"
    "  --to-srgb            convert sources with a colour profile to sRGB\n"
    "  --only-shrink        never enlarge an image smaller than the target box\n"
    "  --jpeg-quality=N     JPEG quality 1..100 (default 80)\n"
    "  --jpeg-subsampling=420|444  JPEG chroma subsampling (default 420)\n"
    "  --png-level=N        PNG compression level 0..9 (default 5)\n"
    "  --png-interlace=on|off      PNG interlacing (default on)\n"
    "  --continue-on-error  report failing images and go on; exit status 1\n"
    "  --recursive          folders are added with their subfolders; outputs\n"
    "                       mirror the folders under the destination\n"
    "  --skip-up-to-date    keep outputs newer than their source without asking\n"
    "  --dry-run            list what would be written, write nothing\n"
    "  --shard=K/N          process only the list items whose index modulo N is K\n";

bool ReadProcessingOption(const QString &argument, QStringList &slashOptions, QString &error)
{
    for (const TFlag &flag : kFlags) {
        if (argument == QLatin1String(flag.Long)) {
            slashOptions.append(QLatin1String(flag.Slash));
            return true;
        }
    }
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    const QString name = argument.left(equals);
    const QString value = equals < 0 ? QString() : argument.mid(equals + 1);
    if (name == u"--jpeg-quality") {
        if (WholeNumberIn(value, 1, 100))
            slashOptions.append(QStringLiteral("/jpegquality=") + QString::number(value.toInt()));
        else
            error = QStringLiteral("--jpeg-quality needs a whole number from 1 to 100");
        return true;
    }
    if (name == u"--jpeg-subsampling") {
        if (value == u"420" || value == u"444")
            slashOptions.append(QStringLiteral("/jpegsubsampling=") + value);
        else
            error = QStringLiteral("--jpeg-subsampling needs 420 or 444");
        return true;
    }
    if (name == u"--png-level") {
        if (WholeNumberIn(value, 0, 9))
            slashOptions.append(QStringLiteral("/pnglevel=") + QString::number(value.toInt()));
        else
            error = QStringLiteral("--png-level needs a whole number from 0 to 9");
        return true;
    }
    if (name == u"--png-interlace") {
        if (value == u"on" || value == u"off")
            slashOptions.append(QStringLiteral("/pnginterlace=") + (value == u"on" ? u'1' : u'0'));
        else
            error = QStringLiteral("--png-interlace needs on or off");
        return true;
    }
    if (name == u"--shard") {
        int index = 0, count = 1;
        if (ParseShard(value, index, count))
            slashOptions.append(QStringLiteral("/shard=") + value);
        else
            error = QStringLiteral("--shard needs K/N with 0 <= K < N");
        return true;
    }
    return false;
}

// The dry run's listing is the program's output, not an error.
void TTerminalFrontEnd::ShowDryRun(const QString &listing)
{
    EndProgressLine();
    std::fputs(listing.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}
