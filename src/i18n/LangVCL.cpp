// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LangVCL.h"

#include "i18n/LanguageManager.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

namespace {

// An item list as the language files write it: lines separated by CR LF
// (or LF / CR); a final line break does not add an empty item.
QStringList splitLines(const QString &text)
{
    // "a\r\n\r\nb\r\n" gives "a", "" and "b": an empty line in the middle counts as an item, the
    // final break does not. An empty text gives no items.
    QStringList items;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        items.append(text.mid(pos, end - pos));
        // CR LF counts as one break; without this step the LF would start an extra empty item.
        if (end < text.size() && text.at(end) == QLatin1Char('\r') && end + 1 < text.size()
            && text.at(end + 1) == QLatin1Char('\n'))
            ++end;
        pos = end + 1;
    }
    return items;
}

// The comma form of an item list: items separated by the delimiter or by
// spaces, an item in double quotes may hold both ("" is a quote).
QStringList splitDelimited(const QString &text, QChar delimiter)
{
    QStringList items;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        // The delimiter is tested separately so that a blank one, such as a tab, would not be
        // skipped as a space.
        while (i < text.size() && text.at(i).unicode() <= 0x20 && text.at(i) != delimiter)
            ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < text.size()) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote inside quotes stands for one quote and the item goes on:
                    // "a""b" gives a"b. A single one closes the item, and a missing closing quote
                    // lets it run to the end of the text.
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        }
        // Reads an unquoted item, or whatever directly follows a closing quote, which joins the
        // same item.
        while (i < text.size() && text.at(i).unicode() > 0x20 && text.at(i) != delimiter)
            item += text.at(i++);
        items.append(item);
        skipBlanks();
        if (i < text.size() && text.at(i) == delimiter) {
            ++i;
            skipBlanks();
            // A delimiter at the very end announces one more, empty item: "a," gives "a" and "",
            // while "a" followed by a space gives only "a".
            if (i >= text.size())
                items.append(QString());
        }
    }
    return items;
}

// Both parts are filled in by one arg() call, so a "%1" or "%2" inside the entry's own text is not
// taken for a placeholder.
QString failure(const QString &entry, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(entry, reason);
}

bool setItems(QObject *target, const QStringList &items)
{
    if (auto *combo = qobject_cast<QComboBox *>(target)) {
        // Replacing the items clears the selection; the caller restores it.
        // Items the list does not reach (a language file written before the
        // box gained them) keep their own texts after the translated ones.
        QStringList all = items;
        // Has to run before clear(), which drops the old items. With 3 translated items for a box
        // of 5, items 3 and 4 are kept. Only their texts are carried over, not icons or item data.
        for (int i = int(items.size()); i < combo->count(); ++i)
            all << combo->itemText(i);
        combo->clear();
        combo->addItems(all);
        // Qt selects the first item when an empty box is filled, so the selection is cleared
        // explicitly.
        combo->setCurrentIndex(-1);
        return true;
    }
    if (auto *list = qobject_cast<QListWidget *>(target)) {
        list->clear();
        list->addItems(items);
        return true;
    }
    return false;
}

// "Caption": what the user reads as the component's title or label.
bool setCaption(QObject *target, bool isWindow, const QString &value)
{
    // The cast holds because LangVCL sets isWindow only when the target is the window it was
    // given. The typed cases that follow must stay ahead of the tab page search, since menus,
    // group boxes, buttons, labels and docks are widgets too.
    if (isWindow) {
        static_cast<QWidget *>(target)->setWindowTitle(value);
        return true;
    }
    if (auto *menu = qobject_cast<QMenu *>(target)) {
        menu->setTitle(value);
        return true;
    }
    if (auto *group = qobject_cast<QGroupBox *>(target)) {
        group->setTitle(value);
        return true;
    }
    if (auto *action = qobject_cast<QAction *>(target)) {
        action->setText(value);
        return true;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        button->setText(value);
        return true;
    }
    if (auto *label = qobject_cast<QLabel *>(target)) {
        label->setText(value);
        return true;
    }
    if (auto *dock = qobject_cast<QDockWidget *>(target)) {
        dock->setWindowTitle(value);
        return true;
    }
    // A page of a tab widget: its caption is the tab's text.
    if (auto *page = qobject_cast<QWidget *>(target)) {
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is not the
        // page's direct parent and the search has to climb.
        for (QWidget *p = page->parentWidget(); p; p = p->parentWidget()) {
            if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
                const int index = tabs->indexOf(page);
                if (index >= 0) {
                    tabs->setTabText(index, value);
                    return true;
                }
                // Stops at the nearest tab widget. A widget deeper inside a page is not a page
                // itself, and climbing on could not make it one of this tab widget's.
                break;
            }
        }
    }
    // setProperty returns true only for a declared property that takes the value, so "title" is
    // tried when "text" fails.
    return target->setProperty("text", value) || target->setProperty("title", value);
}

// "Hint": the tooltip, and the status-bar text shown while the mouse is over it.
bool setHint(QObject *target, const QString &value)
{
    // A menu is also a widget, so it has to be caught before the widget case; its hint belongs to
    // the action that stands for it in the parent menu or menu bar.
    if (auto *menu = qobject_cast<QMenu *>(target)) {
        menu->menuAction()->setToolTip(value);
        menu->menuAction()->setStatusTip(value);
        return true;
    }
    if (auto *action = qobject_cast<QAction *>(target)) {
        action->setToolTip(value);
        action->setStatusTip(value);
        return true;
    }
    if (auto *widget = qobject_cast<QWidget *>(target)) {
        widget->setToolTip(value);
        widget->setStatusTip(value);
        return true;
    }
    return false;
}

// "Text": the edit text; for a list-only combo box, selects the item with
// that text (none when no item has it).
bool setText(QObject *target, const QString &value)
{
    if (auto *combo = qobject_cast<QComboBox *>(target)) {
        if (combo->isEditable())
            combo->setEditText(value);
        else
            combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        return true;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(target)) {
        edit->setText(value);
        return true;
    }
    return target->setProperty("text", value);
}

// "Columns[n].Caption": the header text of column n of a list view.
bool setColumnCaption(QObject *target, int column, const QString &value, QString &reason)
{
    // The tree and table widgets are item views as well, so they are tested before the general
    // case. The column comes from digits only and cannot be negative, which leaves just the upper
    // bound to check: with 3 columns, 0 to 2 pass and 3 fails.
    if (auto *tree = qobject_cast<QTreeWidget *>(target)) {
        if (column >= tree->columnCount()) {
            reason = QStringLiteral("List index out of bounds (%1)").arg(column);
            return false;
        }
        tree->headerItem()->setText(column, value);
        return true;
    }
    if (auto *table = qobject_cast<QTableWidget *>(target)) {
        if (column >= table->columnCount()) {
            reason = QStringLiteral("List index out of bounds (%1)").arg(column);
            return false;
        }
        // A table has no header item for a column until one is set, and the next line needs one.
        // The table takes ownership of the new item.
        if (!table->horizontalHeaderItem(column))
            table->setHorizontalHeaderItem(column, new QTableWidgetItem);
        table->horizontalHeaderItem(column)->setText(value);
        return true;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(target); view && view->model()) {
        if (column >= view->model()->columnCount()) {
            reason = QStringLiteral("List index out of bounds (%1)").arg(column);
            return false;
        }
        return view->model()->setHeaderData(column, Qt::Horizontal, value);
    }
    reason = QStringLiteral("Property \"Columns\" does not exist");
    return false;
}

// Applies one property path to its component; on failure tells why.
bool applyPath(QObject *target, bool isWindow, const QString &path, const QString &value, QString &reason)
{
    // The lower-case copy serves only for matching; the original spelling is still needed below
    // for Qt property names and for the error text.
    const QString p = path.toLower();
    if (p == QLatin1String("caption")) {
        if (setCaption(target, isWindow, value))
            return true;
    } else if (p == QLatin1String("hint")) {
        if (setHint(target, value))
            return true;
    } else if (p == QLatin1String("text")) {
        if (setText(target, value))
            return true;
    } else if (p == QLatin1String("items.text")) {
        if (setItems(target, splitLines(value)))
            return true;
    } else if (p == QLatin1String("items.commatext") || p == QLatin1String("items.delimitedtext")) {
        if (setItems(target, splitDelimited(value, QLatin1Char(','))))
            return true;
    } else {
        static const QRegularExpression column(QStringLiteral("^columns\\[(\\d+)\\]\\.caption$"));
        const QRegularExpressionMatch m = column.match(p);
        if (m.hasMatch()) {
            bool ok = false;
            const int index = m.captured(1).toInt(&ok);
            // The pattern admits digits only, so the conversion fails just when the number is too
            // large for an int.
            if (!ok) {
                reason = QStringLiteral("List index out of bounds (%1)").arg(m.captured(1));
                return false;
            }
            return setColumnCaption(target, index, value, reason);
        }
        // Any other single property by its Qt name ("Enabled" -> "enabled").
        if (!path.contains(QLatin1Char('.')) && !path.isEmpty()) {
            // Only the first letter is lowered, because Qt property names are case-sensitive:
            // "StatusTip" becomes "statusTip".
            const QByteArray name = (path.left(1).toLower() + path.mid(1)).toLatin1();
            // The property must be declared first, as setProperty would otherwise add a dynamic
            // property under that name. Qt converts the string to the property's type, so "false"
            // for Enabled disables the widget.
            if (target->metaObject()->indexOfProperty(name.constData()) >= 0 && target->setProperty(name, value))
                return true;
        }
    }
    reason = QStringLiteral("Property \"%1\" does not exist").arg(path);
    return false;
}

} // namespace

// Applies each entry of the section on its own: a failure is recorded in the language manager and
// the rest still go ahead, so false can mean a partly translated window. Errors of an earlier call
// are cleared first.
bool LangVCL(TLanguageManager &lm, QWidget *window, const QString &section)
{
    lm.ClearError();
    if (!window)
        return false;
    QString name = section;
    if (name.isEmpty()) {
        name = QString::fromLatin1(window->metaObject()->className());
        // Drops a namespace: "ns::TForm" gives "TForm". Without a colon the search gives -1, and
        // mid(0) keeps the whole name.
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    }

    // Components by lower-case objectName; the first one found wins.
    QHash<QString, QObject *> components;
    // The search goes through all levels and includes actions, but not the window itself, which
    // entries address as "Self".
    for (QObject *child : window->findChildren<QObject *>()) {
        const QString key = child->objectName().toLower();
        if (!key.isEmpty() && !components.contains(key))
            components.insert(key, child);
    }

    bool allApplied = true;
    for (const auto &[entry, value] : lm.SectionEntries(name)) {
        const qsizetype dot = entry.indexOf(QLatin1Char('.'));
        // Rejects an entry with no dot, nothing before it or nothing after it. The first dot
        // splits, so "List.Columns[0].Caption" gives "List" and "Columns[0].Caption".
        if (dot <= 0 || dot == entry.size() - 1) {
            lm.AddError(failure(entry, QStringLiteral("Invalid property path")));
            allApplied = false;
            continue;
        }
        const QString component = entry.left(dot);
        const bool isWindow = component.compare(QLatin1String("Self"), Qt::CaseInsensitive) == 0;
        QObject *target = isWindow ? window : components.value(component.toLower());
        // An entry for a component this window does not have is passed over; it adds no error and
        // leaves the result true.
        if (!target)
            continue;
        QString reason;
        if (!applyPath(target, isWindow, entry.mid(dot + 1), value, reason)) {
            lm.AddError(failure(entry, reason));
            allApplied = false;
        }
    }
    return allApplied;
}
