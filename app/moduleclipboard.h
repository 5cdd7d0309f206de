#pragma once
// Modules travel through the clipboard as the XML text of their project
// element. Elements carry "moduleDepth" (1 directly below the project item,
// 2 below such a module), which decides where a module may be pasted.
#include <QDomDocument>
#include <QDomElement>
#include <QModelIndex>
#include <QString>

// A module element read from clipboard text.
struct ClipboardModule {
    QDomDocument document;
    QDomElement element;
    int depth = 0; // its "moduleDepth"; 0 when missing or not a number
};

// The project item is row 0, column 0 of the model, without parent.
bool isProjectItem(const QModelIndex &index);
// 0 for the project item, 1 for the modules directly below it and so on;
// -1 for an invalid index.
int projectItemDepth(const QModelIndex &index);

// The element with all it contains, as XML text indented by 4.
QString moduleElementText(const QDomElement &element);
// True when the text is XML whose first element is named "module" (letter
// case ignored). Text that starts like XML but is refused by the checked
// entry for outside XML (or does not parse) leaves the reason in refusal.
bool parseClipboardModule(const QString &text, ClipboardModule &out, QString *refusal = nullptr);
// Whether a module of that depth may be pasted on the target (an invalid
// target is empty space in the tree): depth 2 needs a module to go below,
// depth 1 goes below the project item and is not offered two or more
// levels down; other depths go anywhere.
bool moduleDepthFitsTarget(int depth, const QModelIndex &target);
// The parent a pasted module of that depth gets for the target; an invalid
// result means the project item.
QModelIndex pasteParentFor(int depth, const QModelIndex &target);
