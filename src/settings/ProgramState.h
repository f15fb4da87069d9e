// SPDX-License-Identifier: GPL-3.0-or-later
// The program's state without any window: the job settings with both passes'
// watermark styles, the watermark text and picture boxes of both passes, the
// image list, the menu options and the preferences the main configuration
// keeps. Configuration files, the command line and the run engine work on it;
// the main window binds its controls to it through the change signals.
#pragma once

#include "batch/JobSettings.h"
#include "settings/ImageList.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>

enum TPassKind { pkOutput, pkThumbnail };

// Window placement in screen pixels; State 0 normal, 1 minimised, 2 maximised.
struct TWindowPlacement {
    int Left = 100;
    int Top = 100;
    int Width = 808;
    int Height = 575;
    int State = 0;

    bool operator==(const TWindowPlacement &) const = default;
};

// What the main configuration keeps beside the job settings.
constexpr int kDefaultMaxImageMegapixels = 250;

struct TPreferences {
    bool CheckUpdateAuto = true; // miCheckUpateAuto
    bool SaveListIMG = true;     // miSaveListIMG
    QString Language;            // language code; empty until one is set
    // Name, size, path and pixel size; they fit a first start's list (the
    // path, shown last, takes the room left).
    std::array<int, 4> ColumnWidths{220, 80, 200, 90};
    TWindowPlacement Window;
    // Images with more pixels are refused before decoding (MaxImageMegapixels).
    int MaxImageMegapixels = kDefaultMaxImageMegapixels;
    // Where the window's file dialogs were last; empty: not known yet.
    QString LastFolder;

    bool operator==(const TPreferences &) const = default;
};

class TProgramState : public QObject {
    Q_OBJECT
public:
    explicit TProgramState(QObject *parent = nullptr);

    // --- job settings --------------------------------------------------
    const TJobSettings &Job() const { return FJob; }
    // Changes the job settings in one step and signals once. Changing a
    // style's Text or Image here bypasses the text and picture boxes; use
    // SetWatermarkText / SetWatermarkImage for those.
    void EditJob(const std::function<void(TJobSettings &)> &edit);
    const TPassSettings &Pass(TPassKind pass) const;

    void SetOutputFolder(const QString &folder);
    void SetOnExists(TOnExistsPolicy policy);
    void SetOnFinish(TFinishAction action);
    void SetMakeThumbnails(bool on);
    void SetThumbnailSource(TThumbnailSource source);
    void SetFastMode(bool on);

    // The watermark type box of a pass: stores the type in the pass's style.
    void SetWatermarkType(TPassKind pass, TWatermarkType type);
    // The text box and the picture box of a pass. They write through: the
    // style's Text (or Image) takes the new value, as a style stores it.
    void SetWatermarkText(TPassKind pass, const QString &text);
    void SetWatermarkImage(TPassKind pass, const QString &path);
    QString WatermarkText(TPassKind pass) const;
    QString WatermarkImage(TPassKind pass) const;
    // Overlays a whole style and puts its type, text and picture into the
    // boxes, as loading a configuration does.
    void SetWatermarkStyle(TPassKind pass, const TWatermarkStyle &style);
    // Takes every field of `style` but WatermarkType, Text and Image (what
    // the watermark editor changes): the boxes, and a text kept beside the
    // record because the record could not hold it, stay as they are.
    void SetWatermarkLook(TPassKind pass, const TWatermarkStyle &style);

    // --- image list ----------------------------------------------------
    const QList<TImageRow> &Rows() const;
    QStringList FilePaths() const;
    // Adds paths in the order given; rows stay in name order. A path with
    // an extension the list does not take is refused: its msg_ExtNotAlowed
    // text is returned (one per refused path) for the caller to show. A file
    // already listed (the same file, by device and inode, or the same
    // cleaned path when it does not exist) is skipped silently; names that
    // differ only in letter case are different files. Each call costs what
    // its own paths cost, not the length of the list, so adding files one
    // call at a time stays linear.
    // `addedUnder` names the folder the paths come from when it was added
    // with its subfolders (see TImageRow::AddedUnder).
    QStringList AddFiles(const QStringList &paths, const QString &addedUnder = QString());
    // The rows that came with a folder added with its subfolders: full path
    // -> that folder (TJobSettings::MirrorRoots).
    QHash<QString, QString> MirrorRoots() const;
    // Replaces the whole list without any check, as a configuration's list
    // is restored: one row per path, sizes as the files are now.
    void ReplaceRowsUnchecked(const QStringList &paths);
    void ClearImages();
    // Removes the rows at `indexes` (any order, duplicates allowed).
    void RemoveRows(QList<int> indexes);

    // --- preferences ---------------------------------------------------
    const TPreferences &Preferences() const { return FPreferences; }
    void EditPreferences(const std::function<void(TPreferences &)> &edit);
    // Whether the update check at start is on when the main configuration
    // does not say: on for a copy that replaces itself, off for an installed
    // copy (its package manager updates it). Setting it also sets the
    // preference; the configuration read afterwards may turn it either way.
    void SetCheckUpdateAutoDefault(bool on);
    bool CheckUpdateAutoDefault() const { return FCheckUpdateAutoDefault; }

signals:
    void settingsChanged();
    void imageListChanged();
    void preferencesChanged();

private:
    TPassSettings &PassRef(TPassKind pass);
    // Sorts the rows added since the last read into the name order.
    void MergePending() const;
    // Makes the sets of listed files describe the rows again.
    void IndexRows();

    TJobSettings FJob;
    QString FWatermarkText[2];
    QString FWatermarkImage[2];
    // The rows in name order, and the rows added since they were last read,
    // in the order added: they are merged in on the next read.
    mutable QList<TImageRow> FRows;
    mutable QList<TImageRow> FPending;
    // What the listed rows are, for the duplicate rule: "device:inode" of
    // the files that exist, and every row's cleaned path. FIndexed is false
    // after rows were removed, until the next add indexes them again.
    QSet<QString> FListedFiles;
    QSet<QString> FListedPaths;
    bool FIndexed = true;
    TPreferences FPreferences;
    bool FCheckUpdateAutoDefault = true;
};
