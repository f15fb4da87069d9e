// SPDX-License-Identifier: GPL-3.0-or-later
#include "SlashOptions.h"

namespace {

// Holds the help text for the slash options as a constant table of name and description pairs and
// hands it out through one function as a read-only view. Nothing is parsed or executed here: a row
// changes what a reader is told, not what the program accepts, so its wording has to follow the
// parser by hand. A row is not always one option, since a name may list several related ones
// separated by commas, and the last row describes bare arguments that have no slash. Callers
// receive the rows in the order written here, with no end marker after them.
const TSlashOptionDoc kSlashOptions[] = {
    {"/config=FILE",
     "Load a configuration file: its settings, and its image list in place of the current one. A missing file is ignored."},
    {"/clear", "Empty the image list."},
    {"/exclude=EXT;...",
     "Leave files with these extensions out of the files and folders added after it (\"/exclude=bmp;.png\"); an empty value excludes nothing."},
    {"/file=PATH;...", "Add these files to the list."},
    {"/dir=FOLDER;...",
     "Add the image files (JPEG, PNG, WebP, HEIC, AVIF, JPEG XL, TIFF, BMP, camera raw) directly inside these folders (and in their sub-folders with /subfolders=1 or --recursive)."},
    {"/output=FOLDER", "Destination folder."},
    {"/onexists=N",
     "When an output file exists: 0 ask, 1 skip the file, 2 overwrite it, 3 abandon the run."},
    {"/end=N",
     "When the run has finished: 0 say so, 1 say so and offer to open the destination folder, 2 nothing, 3 close the program."},
    {"/watermarknone", "No watermark on the output images."},
    {"/watermark=TEXT", "Text watermark on the output images (also /watermarktext=TEXT)."},
    {"/watermarkimage=PICTURE", "Picture watermark on the output images."},
    {"/thumbnailsactive=0|1", "1 makes thumbnails in a second pass, 0 makes none."},
    {"/thumbnailsfrom=0|1", "Thumbnails from 0 the original files, 1 the output files."},
    {"/thumbnailswatermark=TEXT", "The thumbnails' watermark text, leaving the watermark kind as it is."},
    {"/thumbnailswatermarknone", "No watermark on the thumbnails."},
    {"/thumbnailswatermarktext=TEXT", "Text watermark on the thumbnails."},
    {"/thumbnailswatermarkimage=PICTURE", "Picture watermark on the thumbnails."},
    {"/watermarkscale=PERCENT, /watermarkscaleof=0|1, /watermarkmargin=PERCENT",
     "The watermark's width and its margin from the edges as percentages (one decimal at most) of each output's "
     "width (/watermarkscaleof=0) or shorter side (1); /watermarkscale=0 keeps its own size. /thumbnailswatermark... "
     "for the thumbnails."},
    {"/watermarktextopacity=N, /watermarkshadow=0|1, /watermarkoutline=0|1",
     "A text watermark's opacity in percent, a shadow under it, an outline around its letters; "
     "/thumbnailswatermark... for the thumbnails."},
    {"/longedge=N, /shortedge=N, /scale=PERCENT, /megapixels=X",
     "Size the output images by their longer or shorter side in pixels, a percentage of their own size or a number of "
     "million pixels, as --long-edge, --short-edge, --scale and --megapixels do; /sizemode=0 goes back to the width "
     "and height (1 long edge, 2 short edge, 3 percentage, 4 megapixels)."},
    {"/thumbnailslongedge=N, /thumbnailsshortedge=N, /thumbnailsscale=PERCENT, /thumbnailsmegapixels=X",
     "The same for the thumbnails; /thumbnailssizemode=N chooses their size mode."},
    {"/cropanchor=N", "Where crop to fill keeps its box: 0 top left, 1 top, 2 top right, 3 left, 4 centre (the default), "
                      "5 right, 6 bottom left, 7 bottom, 8 bottom right, 9 the most detailed stretch (as --crop-anchor)."},
    {"/maxfilesize=SIZE", "Keep JPEG, lossy WebP and AVIF outputs to at most SIZE bytes (with K or M: \"500K\"), as "
                          "--max-file-size does; /maxfilesize=0 sets no limit."},
    {"/autoorient=0|1, /keepmetadata=0|1, /stripgps=0|1, /keepicc=0|1, /tosrgb=0|1, /onlyshrink=0|1, /rawpreview=0|1",
     "Processing options as the long options of the same names set them; the option alone means 1."},
    {"/filter=lanczos3|lanczos2|mitchell|catmull-rom|bilinear|nearest, /linearlight=0|1",
     "The resampling filter and resampling on linear light, as --filter and --linear-light."},
    {"/sharpen=AMOUNT,RADIUS,THRESHOLD",
     "Sharpening after resizing, with the settings as for --sharpen; /sharpen alone switches it on with the preset "
     "for web downscales (60,0.5,2), /sharpen=0 switches it off, /sharpen=1 on with the settings as they are."},
    {"/jpegquality=N, /jpegsubsampling=420|444, /pnglevel=N, /pnginterlace=0|1, /webpquality=N, /webplossless=0|1, "
     "/jxlquality=N, /jxllossless=0|1, /jxleffort=N, /tiffcompression=deflate|lzw|none",
     "Encoder settings."},
    {"/background=#RRGGBB", "The colour transparent sources are laid over in JPEG and BMP outputs (default #FFFFFF)."},
    {"/avifquality=N, /avifspeed=N, /heicquality=N", "AVIF and HEIC encoder settings."},
    {"/continueonerror=0|1, /subfolders=0|1, /skipuptodate=0|1",
     "Go on after a failing image; add folders with their subfolders (outputs mirror them); keep outputs newer than "
     "their source."},
    {"/namepattern=PATTERN", "Name the outputs by this pattern, as --name-pattern does; an empty value goes back to the base name."},
    {"/sizeset=N,...", "Extra outputs of every source, one per long edge, as --size-set makes them; an empty value makes none."},
    {"/dryrun=0|1, /shard=K/N", "List what /start would write instead of writing; process one shard of the list."},
    {"/fast",
     "Fast mode: JPEG files are shrunk while they are decoded, then resized as usual; close to the exact pixels (about 46 dB PSNR on detailed photos), much sooner. /fast=0 switches it off."},
    {"/start", "Run the job now, before the arguments after it are read."},
    {"FILE, FOLDER", "A file or folder named without an option is added to the list."},
};

} // namespace

// The span takes its pointer and its length from the array type, so a row added to or removed from
// the table is counted without any other edit, and a caller must go by the span's size rather than
// look for a null name. The table has internal linkage, which makes this function the way in for
// other source files. The array and its string literals have static storage: the view stays valid
// for the whole run, nothing is copied and nobody has to free it. Both pointers in a row are set
// for each entry.
std::span<const TSlashOptionDoc> SlashOptionDocs() { return kSlashOptions; }
