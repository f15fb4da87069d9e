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
    std::array<int, 3> ColumnWidths{300, 100, 220};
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
    const QList<TImageRow> &Rows() const { return FRows; }
    QStringList FilePaths() const;
    // Adds paths in the order given; rows stay in name order. A path with
    // an extension the list does not take is refused: its msg_ExtNotAlowed
    // text is returned (one per refused path) for the caller to show. A path
    // already listed (A to Z compared without case) is skipped silently.
    QStringList AddFiles(const QStringList &paths);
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
    void InsertRow(TImageRow row);

    TJobSettings FJob;
    QString FWatermarkText[2];
    QString FWatermarkImage[2];
    QList<TImageRow> FRows;
    TPreferences FPreferences;
    bool FCheckUpdateAutoDefault = true;
};
