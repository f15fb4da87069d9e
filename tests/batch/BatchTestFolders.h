// SPDX-License-Identifier: GPL-3.0-or-later
// A test of the run engine with its own source and destination folders: a
// fresh temporary folder holding "in/" and "out/", and job settings that
// write into "out/". Fixtures derive from it and set the sizes they need.
#pragma once

#include "batch/JobSettings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TBatchFolderTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString In, Out;
    TJobSettings Job;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        In = Dir.filePath(QStringLiteral("in"));
        Out = Dir.filePath(QStringLiteral("out")) + QLatin1Char('/');
        QDir().mkpath(In);
        QDir().mkpath(Out);
        Job.OutputFolder = Out;
    }
};
