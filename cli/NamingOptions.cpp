// SPDX-License-Identifier: GPL-3.0-or-later
// How outputs are named, and the extra sizes made from each source, as long
// options. Each row changes the program state as the window's control (or
// the slash option) does.

#include "CliOptions.h"

#include "batch/NamePattern.h"
#include "settings/ProcessingSettings.h"
#include "settings/ProgramState.h"

namespace {

// Both settings belong to the whole job rather than to one pass, so the rows call EditJob
// directly. Each value is checked completely first; a bad one throws ECliUsage before the job is
// changed.
const TLongOption kNamingRows[] = {
    {"name-pattern", "PATTERN", nullptr, opJob,
     "Name each output by this pattern instead of the source's base name; the suffix and extension follow it. "
     "Fields: {name} the base name, {counter} or {counter:START:WIDTH} the file's place in the list (from START, "
     "1 unless given, padded with zeros to WIDTH digits), {taken:FORMAT} the EXIF capture time in the watermark's "
     "date-time letters (the file's time when there is none; {taken} alone: yyyy-mm-dd_hh-nn-ss), {camera} the "
     "camera (maker and model), {ext} the source's extension, {width} and {height} the output's pixel size; {{ and }} are "
     "braces. A '/' or control character becomes '_'. Two outputs that would get one name stop the run before it "
     "starts (the dry run names them). --name-pattern= goes back to the base name.",
     [](TCliContext &c, const QString &v) {
         // Parsed only as a check. The parsed pattern is dropped at the end of the action, and the
         // job keeps the text as typed.
         TNamePattern pattern;
         QString error;
         if (!pattern.Parse(v, error))
             throw ECliUsage{QStringLiteral("--name-pattern: ") + error};
         // An empty value is stored as well, which is how --name-pattern= undoes a pattern from a
         // configuration.
         c.State.EditJob([&](TJobSettings &job) { job.Processing.NamePattern = v; });
     }},
    {"size-set", "N,...", nullptr, opJob,
     "Also make, from the same read of each source, one more output per long edge given (5 to 50000 pixels, in "
     "this order): the image fitted to N on its longer side, named base + \"_N\" + the output's suffix, in the "
     "output's format and with its watermark (a configuration file can give each its own format, suffix and "
     "watermark text). --size-set=2400,1200,600 makes three; --size-set= none.",
     [](TCliContext &c, const QString &v) {
         // Collected in a local list, so that a value that fails halfway leaves no partial list in
         // the job.
         QList<TSizeSet> sets;
         if (!ParseSizeSets(v, sets))
             throw ECliUsage{CliText("msg_CliSizeSets", {QStringLiteral("--size-set"), kMinSizeSetEdge,
                                                          kMaxSizeSetEdge, v})};
         // Replaces the whole list instead of adding to it: --size-set=2400,1200 followed by
         // --size-set=600 leaves the 600 alone.
         c.State.EditJob([&](TJobSettings &job) { job.SizeSets = sets; });
     }},
};

} // namespace

BRIMZEL_CLI_OPTION_GROUP(35, "Names and extra sizes", kNamingRows);
