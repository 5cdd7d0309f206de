/*
 * Turns a module element into text, reads such text back and works out where it may go. The depth
 * that parseClipboardModule reads is the one to pass to moduleDepthFitsTarget and then to
 * pasteParentFor, which does not repeat the check and gives a parent even for a target that does
 * not fit.
 */
#include "app/moduleclipboard.h"
#include "project/files/outsidexml.h"

bool isProjectItem(const QModelIndex &index)
{
    return index.isValid() && !index.parent().isValid() && index.row() == 0 && index.column() == 0;
}

int projectItemDepth(const QModelIndex &index)
{
    if (!index.isValid())
        return -1;
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    return depth;
}

QString moduleElementText(const QDomElement &element)
{
    // A document of its own, so the element starts the text unindented.
    QDomDocument document;
    // importNode makes a deep copy, so the element stays where it is in its own document.
    document.appendChild(document.importNode(element, true));
    return document.toString(4);
}

bool parseClipboardModule(const QString &text, ClipboardModule &out, QString *refusal)
{
    // Results of an earlier call are gone even when this one fails; after a failure the document
    // may be partly filled, so the return value decides.
    out = ClipboardModule();
    if (refusal)
        refusal->clear();
    if (text.trimmed().isEmpty())
        return false;
    QString problem;
    if (!parseOutsideXml(out.document, text, false, &problem)) {
        // Plain text on the clipboard just leaves nothing to paste; text that
        // looks like XML but is refused deserves its reason.
        if (refusal && text.trimmed().startsWith(QLatin1Char('<')))
            *refusal = problem;
        return false;
    }
    out.element = out.document.firstChildElement();
    // Well-formed XML with another root element is turned down without a refusal text.
    if (out.element.isNull() || out.element.tagName().compare(QLatin1String("module"), Qt::CaseInsensitive) != 0)
        return false;
    out.depth = out.element.attribute(QStringLiteral("moduleDepth")).toInt();
    return true;
}

bool moduleDepthFitsTarget(int depth, const QModelIndex &target)
{
    if (depth == 2)
        return target.isValid() && !isProjectItem(target);
    // Empty space (-1), the project item (0) and a module below it (1) pass; depth 2 does not.
    if (depth == 1)
        return projectItemDepth(target) < 2;
    return true;
}

QModelIndex pasteParentFor(int depth, const QModelIndex &target)
{
    const int targetDepth = projectItemDepth(target);
    // The target only supplies the model here: the parent is the project item wherever the target
    // lies.
    if (depth == 1)
        return target.isValid() ? target.model()->index(0, 0) : QModelIndex();
    if (targetDepth == 1)
        return target;
    // A target at depth 2 gives its parent at depth 1, so the pasted module becomes its sibling.
    if (targetDepth >= 2)
        return target.parent();
    return QModelIndex();
}
