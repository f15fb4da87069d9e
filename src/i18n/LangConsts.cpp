// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LangConsts.h"

#include "common/LibraryTexts.h"
#include "i18n/Catalog.h"
#include "i18n/LanguageManager.h"

namespace {

using i18n_detail::Catalog;
using i18n_detail::CatalogEntry;
using i18n_detail::MissingKey;

// Reload order; the built-in texts are those of the French language file.
const CatalogEntry kMessages[] = {
    {"msg_About", "A propos ..."},
    {"msg_AllIMG", "Toutes les images supportées"},
    {"msg_BBCodeDateDay", "%JOUR%"},
    {"msg_BBCodeDateMonth", "%MOIS%"},
    {"msg_BBCodeDateTime", "%DATEHEURE%"},
    {"msg_BBCodeDateYear", "%ANNEE%"},
    {"msg_BBCodeFileNameDestination", "%NOMDESTINATION%"},
    {"msg_BBCodeFileNameOriginal", "%NOMORIGINAL%"},
    {"msg_CannotCreateDir", "Impossible de créer le dossier de sortie"},
    {"msg_CannotEraseFile", "Impossible d'effacer le fichier :\r\n%s"},
    {"msg_CannotSaveConf", "Une erreur s'est produite lors de l'enregistrement du fichier de configuration :\r\n%s"},
    {"msg_ChooseDir", "Choisissez un dossier de sortie"},
    {"msg_ConfirmErase", "Le fichier \"%s\" existe déjà dans le dossier de destination, voulez-vous l'ecraser ?"},
    {"msg_ConfirmEraseThumb",
     "Le fichier de miniature \"%s\" existe déjà dans le dossier de destination, voulez-vous l'ecraser ?"},
    {"Msg_ConfirmRemoveOne", "Etes-vous sûr de vouloir enlever le fichier image sélectionné de la liste ?"},
    {"Msg_ConfirmRemoveThem", "Etes-vous sûr de vouloir enlever les %s fichiers images sélectionnés de la liste ?"},
    {"msg_CreateThumb", "Création des miniatures ..."},
    {"msg_EmptyList", "Etes-vous sûr de vouloir vider la liste des fichiers images à traiter ?"},
    {"msg_ErrorParseCmdLine", "Une erreur est survenue lors de l'execution de la ligne de commande :\r\n\"%s\""},
    {"msg_ExtNotAlowed",
     "Les fichiers avec l'extension \"%0:s\" ne sont pas autorisé, le fichier ci-dessous n'a pas été ajouté dans la "
     "liste :\r\n%1:s"},
    {"msg_Files", "Nombre de fichiers : %d"},
    {"msg_Filter", "Fichier de configuration|*.xml|Tous les fichiers|*.*"},
    {"msg_Finished", "Toutes les actions ont été executées"},
    {"msg_FinishedAskOpenDir",
     "Toutes les actions ont été effectuées.\r\nVoulez-vous ouvrir le dossier de destination dans le gestionnaire de "
     "fichiers ?"},
    {"msg_MustChooseDir", "Vous devez sélectionner un dossier de sortie."},
    {"msg_NoFile", "Le fichier spécifié n'existe pas :\r\n%s"},
    {"msg_OpenConf", "Sélectionner un fichier de configuration"},
    {"msg_Resize", "Redimensionnement des images ..."},
    {"msg_RGB", "Rouge : %u vert : %u bleu : %u"},
    {"msg_SaveConf", "Choisir un nom de fichier de configuration"},
    {"msg_SelectImage", "Sélectionner une image"},
    {"msg_SelectIMG", "Sélectionner images à traiter"},
    {"msg_ShellAdd", "Ajouter dans Brimzel"},
    {"msg_UpdMsgCheckFail", "La vérification de mise à jour a échoué !\r\nRéessayez dans un instant."},
    {"msg_UpdMsgNew",
     "Une nouvelle version est disponible !\r\nVotre version : %0:s\r\nNouvelle version : %1:s\r\nVoulez-vous mettre "
     "à jour maintenant ?"},
    {"msg_UpdMsgNoNew", "Votre version est à jour !"},
    {"msg_UpdMsgPackage",
     "Une nouvelle version est disponible !\r\nVotre version : %0:s\r\nNouvelle version : %1:s\r\nCette copie a été "
     "installée par le gestionnaire de paquets du système : c'est lui qui installe les mises à jour."},
    {"msg_WarnErase",
     "Les fichiers dans le dossier de destination seront écrasés sans confirmation\r\nAppuyer sur \"OK\" pour "
     "continuer ou alors \"annuler\" pour arrêter."},
    {"msg_WriteBy", "Ecrit par"},
    // Our own: nothing on this desktop could open a file, folder or page.
    {"msg_CannotOpen", "Aucun programme n'a pu ouvrir :\r\n%s"},
    // Our own: the progress window's count of images, "3 sur 10".
    {"msg_ProgressCount", "%0:d sur %1:d"},
    // Our own: the end of a run that went on after failures, before the failed files.
    {"msg_RunReport", "%0:d écrit(s), %1:d ignoré(s), %2:d en échec :"},
    // Our own: a destination that cannot take files, and memory that ran out;
    // the path and the system's reason follow on a line of their own.
    {"msg_CannotWriteDir", "Impossible d'écrire dans le dossier de sortie"},
    {"msg_NotEnoughMemory", "Pas assez de mémoire pour traiter l'image"},
    // Our own: the update notice of a user's own copy that is read-only.
    {"msg_UpdMsgReadOnly",
     "Une nouvelle version est disponible !\r\nVotre version : %0:s\r\nNouvelle version : %1:s\r\nCette copie ne "
     "peut pas être mise à jour : le programme ou son dossier est en lecture seule. Rendez-les modifiables pour la "
     "mettre à jour, ou téléchargez la nouvelle version sur le site."},
    // Our own: the title of the folder dialog of Add folder.
    {"msg_SelectFolder", "Sélectionner un dossier d'images à traiter"},
    // Our own: brimzel-cli's "file exists" question on the terminal: the answers are
    // five groups of accepted words (yes, no, yes to all, skip all, cancel).
    {"msg_CliExistsAnswers", "o oui|n non|t tout tous|s sauter|a annuler"},
    {"msg_CliExistsNoAnswer", "Pas de réponse : le fichier est sauté."},
    {"msg_CliExistsNoTerminal", "Aucun terminal pour répondre : le fichier est sauté."},
    {"msg_CliExistsPrompt", "[o]ui, [n]on, oui pour [t]out, [s]auter tout, [a]nnuler :"},
    // Our own: what outputs were written without, after the run's counts.
    {"msg_RunWarnings", "Ecrit(s), avec des avertissements :"},
    // Our own: the watermark codes filled from the photo's EXIF (the date it
    // was taken takes a date-time format, as msg_BBCodeDateTime does).
    {"msg_BBCodePhotoTaken", "%PRISEDEVUE%"},
    {"msg_BBCodePhotoCamera", "%APPAREIL%"},
    {"msg_BBCodePhotoLens", "%OBJECTIF%"},
    {"msg_BBCodePhotoShutter", "%VITESSE%"},
    {"msg_BBCodePhotoAperture", "%OUVERTURE%"},
    {"msg_BBCodePhotoIso", "%ISO%"},
    // Our own: the results window (dry run, run report), a run that stopped or was
    // cancelled, and the warning before a run that would replace its sources.
    {"msg_ResultTitleDryRun", "Ce qui serait écrit"},
    {"msg_ResultTitleRun", "Rapport du traitement"},
    {"msg_ResultColumnsDryRun", "Fichier|Sortie|Taille en pixels|Action|Raison"},
    {"msg_ResultColumnsRun", "Fichier|Sortie|Taille en pixels|Résultat|Raison"},
    {"msg_ResultSummary", "Fichiers : %0:d. %1:s"},
    {"msg_ResultCount", "%0:s : %1:d"},
    {"msg_ResultDestination", "Dossier de destination : %s"},
    {"msg_ResultWrite", "écrire"},
    {"msg_ResultOverwrite", "écraser"},
    {"msg_ResultSkip", "ignorer (existe)"},
    {"msg_ResultSkipUpToDate", "ignorer (à jour)"},
    {"msg_ResultAsk", "demander (existe)"},
    {"msg_ResultAbandon", "arrêter le traitement (existe)"},
    {"msg_ResultNothingToRead", "rien à lire"},
    {"msg_ResultUnreadable", "illisible"},
    {"msg_ResultWritten", "écrit"},
    {"msg_ResultWrittenWarned", "écrit, avec avertissement"},
    {"msg_ResultSkipped", "ignoré (existe)"},
    {"msg_ResultSkippedUpToDate", "ignoré (à jour)"},
    {"msg_ResultSourceMissing", "source absente"},
    {"msg_ResultFailed", "en échec"},
    {"msg_ResultNotProcessed", "non traité"},
    {"msg_ResultSaveTitle", "Enregistrer la liste"},
    {"msg_ResultSaveFilter", "Texte séparé par des tabulations|*.txt|CSV|*.csv"},
    {"msg_ResultCannotSave", "Impossible d'enregistrer la liste :\r\n%s"},
    {"msg_RunStoppedFile", "Fichier : %0:s (dans %1:s)"},
    {"msg_RunStoppedCounts", "Fichiers écrits : %0:d. Fichiers non traités : %1:d."},
    {"msg_RunCancelled", "Traitement annulé. Fichiers déjà écrits : %d."},
    {"msg_ReplaceOriginals", "Le dossier de destination est celui des images et les noms ne changent pas : les originaux seront remplacés par les images redimensionnées (nombre de fichiers : %d).\r\nVoulez-vous continuer ?"},
    {"msg_MetaIccIncomplete", "le profil de couleurs est incomplet ; il n'a pas été repris"},
    {"msg_MetaIccConflicting", "le profil de couleurs est enregistré deux fois avec des contenus différents ; il n'a pas été repris"},
    {"msg_MetaIccDamaged", "le profil de couleurs est endommagé ; il n'a pas été repris"},
    {"msg_MetaIccTooLarge", "le profil de couleurs dépasse %d Mo ; il n'a pas été repris"},
    {"msg_MetaIccOtherSpace", "le profil de couleurs (%s) ne décrit pas les pixels écrits ; il n'a pas été repris"},
    {"msg_MetaIccNotHeld", "le format de sortie ne peut pas contenir le profil de couleurs ; il n'a pas été repris"},
    {"msg_MetaIccNotConverted", "le profil de couleurs (%s) ne permet pas de convertir les pixels en sRGB ; ils sont restés tels quels"},
    {"msg_MetaUnreadable", "les métadonnées %s sont illisibles ; elles n'ont pas été reprises"},
    {"msg_MetaTooLarge", "les métadonnées %s sont trop grandes pour le format de sortie ; elles n'ont pas été reprises"},
    {"msg_MetaNotWritten", "les métadonnées n'ont pas pu être ajoutées (%s) ; l'image a été écrite sans elles"},
    {"msg_NameCollision",
     "Deux fichiers de sortie auraient le même nom :\r\n%0:s\r\nà partir de %1:s et de %2:s.\r\nModifiez le modèle de "
     "nom (en y ajoutant {counter}, par exemple) ou les suffixes."},
    {"msg_NamePatternField", "Le modèle de nom contient un champ inconnu ou mal écrit : %s"},
    {"msg_NameTakesSource",
     "La sortie %0:s de %1:s remplacerait %2:s, une autre image de la liste.\r\nModifiez le modèle de nom, les "
     "suffixes ou le dossier de destination."},
    {"msg_NameTakenBy", "même nom que la sortie de %s"},
    {"msg_MaxFileSizeTooSmall",
     "La sortie ne peut pas être rendue aussi petite que %0:s octets, même en qualité %1:d et à une taille de %2:d x "
     "%3:d pixels (%4:s octets)"},
    // Our own: brimzel-cli's messages (usage, inputs, the summary line).
    {"msg_CliCannotRead", "%s : lecture impossible"},
    {"msg_CliChoice", "%0:s prend l'une des valeurs %1:s, pas « %2:s »"},
    {"msg_CliColor", "%0:s prend une couleur #RRGGBB, pas « %1:s »"},
    {"msg_CliColorOrNone", "%0:s prend une couleur #RRGGBB ou none, pas « %1:s »"},
    {"msg_CliDecimalNumber", "%0:s prend un nombre de %1:s à %2:s (avec « . » pour les décimales), pas « %3:s »"},
    {"msg_CliDidYouMean", "Vouliez-vous dire %s ?"},
    {"msg_CliEmptyFolder", "%s : aucun fichier image dans ce dossier"},
    {"msg_CliFileSize", "%0:s prend une taille en octets, ou avec K ou M (« 500K », « 1.5M »), pas « %1:s »"},
    {"msg_CliFontFace", "%0:s prend un nom de police d'au plus 100 caractères d'Europe occidentale, pas « %1:s »"},
    {"msg_CliFontStyles", "%0:s prend bold, italic, underline et strikeout séparés par des virgules, ou none, pas « %1:s »"},
    {"msg_CliNeedsValue", "%s demande une valeur"},
    {"msg_CliNeedsValueOf", "%0:s demande une valeur (%1:s)"},
    {"msg_CliNoInput", "aucune entrée : indiquez des fichiers ou des dossiers, ou une liste avec --files-from"},
    {"msg_CliNoSuchFile", "%s : fichier ou dossier introuvable"},
    {"msg_CliPercent", "%0:s prend un pourcentage de %1:s à %2:s, avec une décimale au plus, pas « %3:s »"},
    {"msg_CliShard", "%s demande K/N avec 0 <= K < N"},
    {"msg_CliSharpen", "%0:s prend AMOUNT[,RADIUS[,THRESHOLD]] : quantité en pour cent (entier de 1 à 500), rayon en "
                       "pixels (de 0.1 à 10), seuil en niveaux (entier de 0 à 255) ; pas « %1:s »"},
    {"msg_CliSizeSets", "%0:s prend des grands côtés de %1:d à %2:d séparés par des virgules, pas « %3:s »"},
    {"msg_CliSummary", "%0:d écrit(s), %1:d ignoré(s) (%2:d existant(s), %3:d manquant(s)), %4:d en échec"},
    {"msg_CliSummaryCancelled", ", annulé"},
    {"msg_CliSummaryWarned", ", %d avec avertissements"},
    {"msg_CliTakesNoValue", "%s ne prend pas de valeur"},
    {"msg_CliTryHelp", "Essayez « brimzel-cli --help » pour plus d'informations."},
    {"msg_CliUnknownOption", "option inconnue %s"},
    {"msg_CliWholeNumber", "%0:s prend un nombre entier de %1:d à %2:d, pas « %3:s »"},
};

// Gives every function below the same catalog. KeepCurrent makes the outcome depend on the
// languages applied before: if one language sets msg_About to "About" and the next has no
// msg_About, the text stays "About" and does not go back to "A propos ...". With UseBuiltIn, as
// the dialog captions have it, the second language would bring the French text back.
Catalog &messages()
{
    // Built at the first call, so a caller that runs during start-up does not depend on the order
    // in which source files are initialised. The language guarantees a single construction even
    // when threads race for it. The constructor takes the number of rows from the array type, so a
    // new message needs only a new row in kMessages. A key must differ from the others by more
    // than case: the index holds one position per lower-case key, and the later row would win.
    static Catalog catalog(kMessages, MissingKey::KeepCurrent);
    return catalog;
}

} // namespace

namespace LangConsts {

// Looks the key up in lower case, so "msg_confirmremoveone" finds the row written
// "Msg_ConfirmRemoveOne". The text comes back raw: placeholders such as %s or %0:d are still in it
// for the caller to fill, line breaks are CR LF, and a compound entry such as
// "Fichier|Sortie|Taille en pixels|Action|Raison" is one string with its bars. A translation
// therefore has to keep the placeholders and the number of parts its caller works with.
QString Text(const QString &key)
{
    // The result is the caller's own string, taken under the catalog's read lock, so a reload that
    // follows does not alter it. Two calls are two separate reads: with a reload between them, the
    // first can give the old language and the second the new one. Code that joins several texts on
    // a worker thread has to allow for that.
    return messages().text(key);
}

// Reads the table and not the current list, so the answer is the same before and after a reload
// and needs no lock. For an unknown key it differs from Text: Text("msg_Nope") gives "msg_Nope",
// while BuiltIn("msg_Nope") gives an empty string. Since every row of kMessages has a non-empty
// text, an empty result here means that the key is not in the table.
QString BuiltIn(const QString &key)
{
    return messages().builtIn(key);
}

// Returns the keys as kMessages spells them, so a few begin with "Msg_" instead of "msg_". Code
// that compares them with keys from elsewhere has to ignore case, as the catalog's own lookup
// does. The list is a new copy on each call, in the order of the rows, and a reload does not
// change it.
QStringList Keys()
{
    return messages().keys();
}

// Copies the current texts, asks the language for each key with that key's current text as the
// fallback, then swaps the whole list in at once. Worker threads can go on calling Text meanwhile:
// they get the old texts up to the swap and wait only for the swap itself. Strings fetched earlier
// stay as they were, so a window that already shows one has to fetch it again. Reloads should come
// from one thread, because each starts from its own copy and the last swap replaces the others.
void ReloadMessages(const TLanguageManager &lm)
{
    messages().reload(lm);
}

// Works on the texts held by LibraryTexts, not on the catalog above, so neither ReloadMessages nor
// ResetMessages touches them. Applying a language in full takes both reload calls; they share
// nothing but the language, so their order does not matter. Here each text is stored by a call of
// its own, without the single swap that ReloadMessages makes for its whole list.
void ReloadLibraryTexts(const TLanguageManager &lm)
{
    // The text in effect is read first and passed as the fallback, then the result is stored under
    // the same key. A key the language lacks is thus set again to the text it already had, which
    // is how an earlier language's text carries over here as well.
    for (const QString &key : LibraryTexts::keys())
        LibraryTexts::setText(key, lm.LangText(key, LibraryTexts::text(key)));
}

// Copies the table over the current texts in one swap, whatever languages came before. Called
// ahead of ReloadMessages, it makes the keys a language lacks come out in French instead of in the
// previous language: with the msg_About example above, the text would be "A propos ..." again.
// Between the two calls, other threads can read the French texts. The library texts keep their
// language, since they are not part of this catalog.
void ResetMessages()
{
    messages().reset();
}

} // namespace LangConsts
