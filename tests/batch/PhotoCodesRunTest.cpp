// SPDX-License-Identifier: GPL-3.0-or-later
// A run fills the watermark's photo codes from the listed photo's own EXIF,
// for the outputs and for thumbnails made from outputs that carry none.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "imaging/Codecs.h"
#include "watermark/DrawWatermark.h"

#include <QFile>
#include <QSize>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

QString Photo(const QString &path, const char *model)
{
    TRasterImage image(400, 300, ifTrueColor);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.SetPixel(x, y, 0x808080);
    SaveJpegFile(image, path);
    if (model) {
        Exiv2::Image::AutoPtr photo = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        photo->readMetadata();
        photo->exifData()["Exif.Image.Model"] = model;
        photo->writeMetadata();
    }
    return path;
}

// The width of the white box a text watermark on its default white
// background leaves at the top-left corner of a grey picture.
int BoxWidth(const QString &path)
{
    TRasterImage image;
    LoadPngFile(path, image);
    int x = 0;
    while (x < image.Width() && image.GetPixel(x, 0) == 0xFFFFFF)
        ++x;
    return x;
}

class PhotoCodesRun : public TBatchFolderTest {
protected:
    TQuietObserver Observer;
};

TEST_F(PhotoCodesRun, CodesComeFromTheListedPhoto)
{
    const QStringList files{Photo(In + QStringLiteral("/a.jpg"), "Model Seven"), Photo(In + QStringLiteral("/b.jpg"), nullptr)};
    Job.Output.Resize = false;
    Job.Output.OutputFormat = ofPng;
    Job.Output.Suffix = QStringLiteral("_o");
    Job.MakeThumbnails = true;
    Job.ThumbnailSource = tsFromOutput; // the outputs carry no EXIF
    Job.Thumbnail.Resize = false;
    Job.Thumbnail.OutputFormat = ofPng;
    Job.Thumbnail.Suffix = QStringLiteral("_t");
    for (TPassSettings *pass : {&Job.Output, &Job.Thumbnail}) {
        pass->WatermarkStyle.WatermarkType = wtText;
        pass->WatermarkStyle.FontName.Assign(QStringLiteral("DejaVu Sans"));
        pass->WatermarkStyle.FontSize = 12;
    }
    Job.Output.WatermarkStyle.Text.Assign(QStringLiteral("[%CAMERA%]"));
    Job.Thumbnail.WatermarkStyle.Text.Assign(QStringLiteral("[%APPAREIL%]"));
    const TRunResult result = RunBatch(Job, files, Observer);
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();

    const int withCamera = MeasureWatermarkText(Job.Output.WatermarkStyle, QStringLiteral("[Model Seven]")).width();
    const int without = MeasureWatermarkText(Job.Output.WatermarkStyle, QStringLiteral("[]")).width();
    ASSERT_GT(withCamera, without);
    struct Row {
        const char *file;
        int width;
    };
    const Row rows[] = {{"a_o.png", withCamera}, {"a_o_t.png", withCamera}, {"b_o.png", without}, {"b_o_t.png", without}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(BoxWidth(Out + QLatin1String(row.file)), row.width);
    }
}

} // namespace
